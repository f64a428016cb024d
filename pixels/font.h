// The PC's text font: 256 glyphs of 8 dots by `height` lines, in code page
// 437 order, loaded from a PSF (version 1) console font, gzip-compressed or
// not, such as the 8 x 16 font of the Linux console.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace pixels {

// A font that cannot be read; what() is one line naming the file and why.
class FontError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Font {
 public:
  static constexpr int kGlyphs = 256;
  static constexpr int kWidth = 8;

  // A PSF1 font from its (uncompressed) bytes: the 4-byte header (36h 04h,
  // mode, bytes per glyph), then the glyphs; only the first 256 are kept and
  // a Unicode table after them is ignored. Throws FontError.
  static Font fromPsf1(std::span<const std::uint8_t> bytes);

  int height() const { return height_; }
  // The dots of one line of a glyph, bit 7 the leftmost.
  std::uint8_t line(std::uint8_t code, int line) const {
    return bits_[static_cast<std::size_t>(code) * static_cast<std::size_t>(height_) +
                 static_cast<std::size_t>(line)];
  }
  bool dot(std::uint8_t code, int line, int x) const {
    return (this->line(code, line) >> (7 - x) & 1) != 0;
  }

 private:
  int height_ = 0;
  std::vector<std::uint8_t> bits_;
};

// The font file reader (font_file.cpp, with zlib; the web page, whose font
// is built in, has neither).
// Reads a font file (gzip or plain). Throws FontError("font PATH: reason").
Font loadFont(const std::string& path);

// Where the console font is installed (default8x16.psf.gz of the console
// fonts).
std::string defaultFontPath();

}  // namespace pixels
