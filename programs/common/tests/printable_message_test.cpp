// Messages as the programs print them: one line of text, whatever they
// quote.
#include "programs/common/printable_message.h"

#include <gtest/gtest.h>

#include <span>
#include <string>

namespace {

using programs::kLongestMessageBytes;
using programs::printableMessage;

// What a terminal may be given: well-formed UTF-8 with no control character,
// not too long.
void expectPrintable(const std::string& shown) {
  EXPECT_LE(shown.size(), kLongestMessageBytes);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(shown.data());
  for (std::size_t at = 0; at < shown.size();) {
    const front::keys::Utf8Step step =
        front::keys::decodeUtf8(std::span<const std::uint8_t>(bytes + at, shown.size() - at));
    // Stops at the first byte that starts no character: such a step may have length 0, and the
    // loop would then stand still. A failure here ends only this helper, not the test that called
    // it.
    ASSERT_EQ(step.kind, front::keys::Utf8Step::Kind::kCharacter) << shown << " at " << at;
    EXPECT_TRUE(step.codePoint >= 0x20 && !(step.codePoint >= 0x7F && step.codePoint < 0xA0))
        << shown << " at " << at;
    at += step.length;
  }
}

TEST(PrintableMessage, ControlsAndBrokenCharactersAreShownAsTheirBytes) {
  // The message with a zero byte is given its length, 8, since a plain literal would end at that
  // byte. The C1 literal is split because the hex escape would otherwise take in the digits 31.
  const struct {
    std::string message, shown;
  } cases[] = {
      {"cannot write out.gif: No space left on device",
       "cannot write out.gif: No space left on device"},
      {"two\nlines\r\n", "two lines"},
      {"a\ttab", "a tab"},
      {"log:2: unknown line '\x1b]0;owned\x07\x1b[2J'",
       "log:2: unknown line '\\x1b]0;owned\\x07\\x1b[2J'"},
      {std::string("nul\0del\x7f", 8), "nul\\x00del\\x7f"},
      {"c1 \xc2\x9b"
       "31m",
       "c1 \\xc2\\x9b31m"},
      {"caf\xc3\xa9 \xe2\x95\x94\xe2\x95\x90", "caf\xc3\xa9 \xe2\x95\x94\xe2\x95\x90"},
      {"stray \x80, overlong \xc0\xaf, cut \xe2\x95",
       "stray \\x80, overlong \\xc0\\xaf, cut \\xe2\\x95"},
      {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
      {"", ""},
  };
  for (const auto& c : cases) {
    const std::string shown = printableMessage(c.message);
    // A line break at the end leaves nothing: in the second case CR and LF each become a space,
    // and both are then trimmed.
    EXPECT_EQ(shown, c.shown);
    expectPrintable(shown);
  }
}

// A long message keeps its start and its end, cut between characters.
TEST(PrintableMessage, ALongMessageIsCutInTheMiddleToAFewHundredBytes) {
  std::string box;
  for (int i = 0; i < 10000; ++i) box += "\xe2\x95\x94";
  // The start gets 300 - 3 - 80 = 217 bytes as shown. With the box message that is 13 bytes of
  // text and 68 characters of 3 bytes, and its end is 20 such characters and 20 bytes of text: 300
  // in all.
  const struct {
    std::string message;
    std::string start, end;
  } cases[] = {
      {"log:2: unknown line '" + std::string(100 << 20, 'x') + "'", "log:2: unknown line 'xxx",
       "xxx'"},
      {"cannot write " + box + ": File name too long", "cannot write \xe2\x95\x94",
       "\xe2\x95\x94: File name too long"},
      {std::string(5000, '\x1b') + "!", "\\x1b\\x1b", "\\x1b!"},
      {"x" + box + "\xe2", "x\xe2\x95\x94", "\xe2\x95\x94\\xe2"},
  };
  for (const auto& c : cases) {
    const std::string shown = printableMessage(c.message);
    SCOPED_TRACE(shown);
    expectPrintable(shown);
    // Whole characters and whole \xNN groups may leave a few bytes unused: the escapes give 54 * 4
    // = 216, then 3, then 19 * 4 + 1 = 77, so 296.
    EXPECT_GT(shown.size(), kLongestMessageBytes - 10);
    EXPECT_EQ(shown.rfind(c.start, 0), 0u);
    EXPECT_NE(shown.find("..."), std::string::npos);
    EXPECT_EQ(shown.substr(shown.size() - c.end.size()), c.end);
  }
  // Up to the longest, a message is whole.
  const std::string longest(kLongestMessageBytes, 'y');
  // Exactly 300 bytes still fit, as only a piece that would pass the limit is refused.
  EXPECT_EQ(printableMessage(longest), longest);
}

}  // namespace
