// The font file reader: a console font file, gzip-compressed or plain, read
// into memory and handed to the PSF parser (font.cpp). Kept apart from the
// parser because it needs zlib, which the web page (its font built in) does
// not have.
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "pixels/font.h"

#ifndef PIXELS_DEFAULT_FONT
#define PIXELS_DEFAULT_FONT "/usr/share/consolefonts/default8x16.psf.gz"
#endif

namespace pixels {

namespace {

// No console font comes near this; a larger file is not a font.
constexpr std::size_t kMaxFontBytes = 1 << 20;

}  // namespace

Font loadFont(const std::string& path) {
  const auto fail = [&path](const std::string& why) {
    return FontError("font " + path + ": " + why);
  };
  errno = 0;
  std::unique_ptr<gzFile_s, decltype(&gzclose)> file(gzopen(path.c_str(), "rb"), &gzclose);
  if (!file) throw fail(errno != 0 ? std::strerror(errno) : "cannot be opened");
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[8192];
  while (true) {
    const int n = gzread(file.get(), chunk, sizeof chunk);
    if (n < 0) {
      int code = 0;
      const char* message = gzerror(file.get(), &code);
      throw fail(code == Z_ERRNO ? std::strerror(errno) : message);
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
    if (bytes.size() > kMaxFontBytes) throw fail("too large for a console font");
  }
  try {
    return Font::fromPsf1(bytes);
  } catch (const FontError& e) {
    throw fail(e.what());
  }
}

std::string defaultFontPath() {
  return PIXELS_DEFAULT_FONT;
}

}  // namespace pixels
