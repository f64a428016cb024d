/*
 * Checks a font file's header and length before copying its glyph bits, so that line() finds a
 * byte for each of the 256 codes at every height accepted.
 */
#include "pixels/font.h"

namespace pixels {

namespace {

constexpr std::uint8_t kPsf1Magic0 = 0x36;
constexpr std::uint8_t kPsf1Magic1 = 0x04;
constexpr std::uint8_t kPsf1Mode512 = 0x01;

}  // namespace

Font Font::fromPsf1(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4 || bytes[0] != kPsf1Magic0 || bytes[1] != kPsf1Magic1) {
    throw FontError("not a PSF1 console font");
  }
  const int height = bytes[3];
  if (height == 0 || height > 32) {
    throw FontError("glyphs of " + std::to_string(height) + " lines are not supported");
  }
  const std::size_t glyphs = (bytes[2] & kPsf1Mode512) != 0 ? 512 : 256;
  const std::size_t glyphBytes = static_cast<std::size_t>(height);
  // A 512-glyph file must be whole although half of it is dropped: at 16 lines it needs 8192 bytes
  // after the header, and 4096 are kept.
  if (bytes.size() - 4 < glyphs * glyphBytes) throw FontError("the font file is cut short");
  Font font;
  font.height_ = height;
  const auto first = bytes.begin() + 4;
  font.bits_.assign(first, first + static_cast<std::ptrdiff_t>(kGlyphs * glyphBytes));
  return font;
}

}  // namespace pixels
