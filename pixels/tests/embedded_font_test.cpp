// The font built into a program at build time is the console font's file:
// the same height and every line of all 256 glyphs.
#include "pixels/embedded_font.h"

#include <gtest/gtest.h>

#include "pixels/font.h"

namespace pixels {
namespace {

TEST(EmbeddedFont, HoldsTheGlyphsOfTheFontFile) {
  const Font built = Font::fromPsf1(embeddedFontFile());
  const Font file = loadFont(CONSOLE_FONT);
  ASSERT_EQ(built.height(), file.height());
  EXPECT_EQ(embeddedFontFile().size(), 4u + 256u * static_cast<unsigned>(file.height()));
  for (int code = 0; code < Font::kGlyphs; ++code) {
    for (int line = 0; line < file.height(); ++line) {
      ASSERT_EQ(built.line(static_cast<std::uint8_t>(code), line),
                file.line(static_cast<std::uint8_t>(code), line))
          << "glyph " << code << ", line " << line;
    }
  }
}

}  // namespace
}  // namespace pixels
