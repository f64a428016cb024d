// Code page 437 both ways: the glyphs the PC shows for its codes, and the
// code of each glyph back.
#include "front/keys/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace front::keys {
namespace {

TEST(CodePage437, ShowsTheControlCodesAsTheirGlyphs) {
  const std::u32string glyphs = U"☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";
  ASSERT_EQ(glyphs.size(), 31u);
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    EXPECT_EQ(cp437ToUnicode(static_cast<std::uint8_t>(i + 1)), glyphs[i]) << i + 1;
  }
  EXPECT_EQ(cp437ToUnicode(0x7F), U'⌂');
  EXPECT_EQ(cp437ToUnicode(0x00), U' ');
  EXPECT_EQ(cp437ToUnicode(0xB0), U'░');
  EXPECT_EQ(cp437ToUnicode(0xE1), U'ß');
  EXPECT_EQ(cp437ToUnicode(0xFF), U'\u00A0');
  EXPECT_EQ(cp437ToUtf8(0x01), "\xE2\x98\xBA");
  EXPECT_EQ(cp437ToUtf8('A'), "A");
}

TEST(CodePage437, EveryGlyphMapsBackToItsCode) {
  for (int code = 1; code < 256; ++code) {
    const auto back = unicodeToCp437(cp437ToUnicode(static_cast<std::uint8_t>(code)));
    ASSERT_TRUE(back) << code;
    EXPECT_EQ(*back, code);
  }
  EXPECT_EQ(unicodeToCp437(U'€'), std::nullopt);
  EXPECT_EQ(unicodeToCp437(U'μ'), 0xE6);  // Greek mu shows as the micro sign
}

}  // namespace
}  // namespace front::keys
