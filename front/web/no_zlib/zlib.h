// The web page's stand-in for zlib's file functions, which the browser
// build does not have: pixels/font.cpp, whose file reader needs them, is
// compiled against this. The page reads no files (its font is built in), so
// here a font file never opens.
#pragma once

#include <cerrno>

struct gzFile_s {};
using gzFile = gzFile_s*;

inline constexpr int Z_ERRNO = -1;

inline gzFile gzopen(const char*, const char*) {
  errno = ENOENT;
  return nullptr;
}
inline int gzread(gzFile, void*, unsigned) {
  return -1;
}
inline const char* gzerror(gzFile, int* code) {
  *code = Z_ERRNO;
  return "no files on a web page";
}
inline int gzclose(gzFile) {
  return 0;
}
