/*
 * Turns a console font file into a Font. loadFont unpacks the file into memory and hands the bytes
 * to Font::fromPsf1, which checks the header and size before copying any glyphs. Failures in
 * either are thrown as FontError, and loadFont puts the path in front of the reason.
 */
#include "pixels/font.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <memory>

#ifndef PIXELS_DEFAULT_FONT
#define PIXELS_DEFAULT_FONT "/usr/share/consolefonts/default8x16.psf.gz"
#endif

namespace pixels {

namespace {

constexpr std::uint8_t kPsf1Magic0 = 0x36;
constexpr std::uint8_t kPsf1Magic1 = 0x04;
constexpr std::uint8_t kPsf1Mode512 = 0x01;
// No console font comes near this; a larger file is not a font.
constexpr std::size_t kMaxFontBytes = 1 << 20;

}  // namespace

Font Font::fromPsf1(std::span<const std::uint8_t> bytes) {
  // The size is tested first, so the four header bytes can be read without running past the end.
  if (bytes.size() < 4 || bytes[0] != kPsf1Magic0 || bytes[1] != kPsf1Magic1) {
    throw FontError("not a PSF1 console font");
  }
  const int height = bytes[3];
  if (height == 0 || height > 32) {
    throw FontError("glyphs of " + std::to_string(height) + " lines are not supported");
  }
  const std::size_t glyphs = (bytes[2] & kPsf1Mode512) != 0 ? 512 : 256;
  const std::size_t glyphBytes = static_cast<std::size_t>(height);
  // Checked against the number of glyphs announced, although only 256 are kept: a 512-glyph font
  // of 16 lines needs 8192 bytes after the header.
  if (bytes.size() - 4 < glyphs * glyphBytes) throw FontError("the font file is cut short");
  Font font;
  font.height_ = height;
  const auto first = bytes.begin() + 4;
  font.bits_.assign(first, first + static_cast<std::ptrdiff_t>(kGlyphs * glyphBytes));
  return font;
}

Font loadFont(const std::string& path) {
  const auto fail = [&path](const std::string& why) {
    return FontError("font " + path + ": " + why);
  };
  // Cleared so that a nonzero value after a failed gzopen comes from that call and not from an
  // earlier one.
  errno = 0;
  std::unique_ptr<gzFile_s, decltype(&gzclose)> file(gzopen(path.c_str(), "rb"), &gzclose);
  if (!file) throw fail(errno != 0 ? std::strerror(errno) : "cannot be opened");
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[8192];
  while (true) {
    // gzread passes a file without a gzip header through unchanged, so one loop serves both kinds.
    const int n = gzread(file.get(), chunk, sizeof chunk);
    if (n < 0) {
      int code = 0;
      const char* message = gzerror(file.get(), &code);
      throw fail(code == Z_ERRNO ? std::strerror(errno) : message);
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
    // Counts unpacked bytes, so a small file that expands enormously is stopped here as well.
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
