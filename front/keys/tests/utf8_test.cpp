/*
 * Runs decodeUtf8 over a table of byte strings, each decoded once from its start, and checks the
 * kind of step and how many bytes it covers. The rows sit on the edges of well-formed UTF-8, where
 * one changed byte turns a character into an invalid or unfinished one.
 */
#include "front/keys/utf8.h"

#include <gtest/gtest.h>

#include <string_view>

namespace front::keys {
namespace {

using Kind = Utf8Step::Kind;

Utf8Step decode(std::string_view text) {
  return decodeUtf8(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

TEST(Utf8, DecodesOneCharacterOrSaysHowManyBytesAreNone) {
  const struct {
    const char* what;
    // A hex escape runs on through every hex digit, so the letter A after \x80 is written \x41. A
    // view made from a literal ends at its first NUL, so a row with a zero byte would need an
    // explicit length.
    std::string_view bytes;
    Kind kind;
    std::size_t length;
    char32_t codePoint;
  } cases[] = {
      {"ASCII, the rest left", "ab", Kind::kCharacter, 1, U'a'},
      {"two bytes", "\xc3\xa9!", Kind::kCharacter, 2, U'\u00e9'},
      {"three bytes", "\xe2\x98\xba", Kind::kCharacter, 3, U'\u263a'},
      {"four bytes", "\xf0\x9f\x98\x80", Kind::kCharacter, 4, U'\U0001f600'},
      {"the last code point", "\xf4\x8f\xbf\xbf", Kind::kCharacter, 4, U'\U0010ffff'},
      {"a stray continuation byte", "\x80\x41", Kind::kInvalid, 1, 0},
      {"an overlong two-byte lead", "\xc0\xaf", Kind::kInvalid, 1, 0},
      {"an overlong three-byte form", "\xe0\x80\xaf", Kind::kInvalid, 1, 0},
      {"a surrogate", "\xed\xa0\x80", Kind::kInvalid, 1, 0},
      {"past U+10FFFF", "\xf4\x90\x80\x80", Kind::kInvalid, 1, 0},
      {"an overlong four-byte form", "\xf0\x8f\xbf\xbf", Kind::kInvalid, 1, 0},
      {"a lead no character has", "\xf8\x88\x80\x80\x80", Kind::kInvalid, 1, 0},
      // The byte that breaks a character is not part of it: it is read anew.
      {"broken by ASCII after two bytes", "\xe2\x98\x41", Kind::kInvalid, 2, 0},
      {"cut short after one byte", "\xe2", Kind::kIncomplete, 1, 0},
      {"cut short after three bytes", "\xf0\x9f\x98", Kind::kIncomplete, 3, 0},
      {"nothing", "", Kind::kIncomplete, 0, 0},
  };
  // For E2 98 BA the code point grows from 2h to 98h to 263Ah. With 41h as the third byte the step
  // stops at length 2, leaving the 41h for the next call.
  for (const auto& c : cases) {
    const Utf8Step step = decode(c.bytes);
    EXPECT_EQ(step.kind, c.kind) << c.what;
    EXPECT_EQ(step.length, c.length) << c.what;
    if (c.kind == Kind::kCharacter) {
      EXPECT_EQ(step.codePoint, c.codePoint) << c.what;
    }
  }
}

}  // namespace
}  // namespace front::keys
