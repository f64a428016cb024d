// The page's settings from its address: the start time and the key's delay
// as the recorder reads them, and the lines saying what is left out.
#include "front/web/page_settings.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <ostream>
#include <string>
#include <vector>

namespace front::web {
namespace {

// A text and the hundredths of a second since midnight it must be read as; an empty optional means
// the text must be refused.
struct TimeCase {
  const char* text;
  std::optional<std::uint32_t> hundredths;
};

class TimesOfDay : public ::testing::TestWithParam<TimeCase> {};

TEST_P(TimesOfDay, AreReadAsTheRecordersAt) {
  EXPECT_EQ(parseTimeOfDay(GetParam().text), GetParam().hundredths);
}

// An hour is 360000 hundredths, a minute 6000 and a second 100, so 01:02:03.04 is 360000 + 12000 +
// 300 + 4 = 372304. The fraction may be left out whole, but when present it needs exactly two
// digits, and the hour needs two as well. "+2:00:00.00" has the right width, yet it is refused
// because a sign is not a digit.
INSTANTIATE_TEST_SUITE_P(
    Times, TimesOfDay,
    ::testing::Values(TimeCase{"12:00:00.00", 12 * 360000}, TimeCase{"00:00:00.00", 0},
                      TimeCase{"23:59:59.99", 8639999}, TimeCase{"08:15:30", 2973000},
                      TimeCase{"01:02:03.04", 372304}, TimeCase{"24:00:00.00", std::nullopt},
                      TimeCase{"12:60:00.00", std::nullopt}, TimeCase{"12:00:60", std::nullopt},
                      TimeCase{"12:00:00.0", std::nullopt}, TimeCase{"12:00:00.000", std::nullopt},
                      TimeCase{"1:00:00.00", std::nullopt}, TimeCase{"12-00-00.00", std::nullopt},
                      TimeCase{"12:00:00,00", std::nullopt}, TimeCase{"", std::nullopt},
                      TimeCase{"+2:00:00.00", std::nullopt}),
    [](const ::testing::TestParamInfo<TimeCase>& param) {
      // Several texts become the same once their punctuation is replaced: "12:00:00.00" and
      // "12:00:00,00" both turn into t12_00_00_00. The index at the end keeps the names unique,
      // and the empty text still gets one, t_13.
      std::string name = "t";
      for (const char* p = param.param.text; *p != 0; ++p) {
        name += std::isdigit(static_cast<unsigned char>(*p)) ? *p : '_';
      }
      return name + "_" + std::to_string(param.index);
    });

// A delay in seconds as text, and the same delay in clocks of the PC's timer input; empty when the
// text must be refused.
struct DelayCase {
  const char* text;
  std::optional<pc::Clocks> clocks;
};

class KeyDelays : public ::testing::TestWithParam<DelayCase> {};

TEST_P(KeyDelays, AreReadAsTheRecordersKeyAfter) {
  EXPECT_EQ(parseKeyDelay(GetParam().text), GetParam().clocks);
}

// At 1193180 clocks a second, 1.0000005 s is 1193180.597 clocks and rounds up to one more than a
// second's worth. Both ends of the range, 0 and 600, are allowed. The limit applies to the value
// as written: 600.000000001 would round to the same clocks as 600, but is refused. Up to nine
// decimals are read and a tenth is refused, and the point needs digits on both sides.
INSTANTIATE_TEST_SUITE_P(
    Delays, KeyDelays,
    ::testing::Values(
        DelayCase{"1", pc::kTimerInputHz}, DelayCase{"0", 0},
        DelayCase{"600", 600 * pc::kTimerInputHz}, DelayCase{"0.5", pc::kTimerInputHz / 2},
        // 1.0000004 s is 1193180.477 clocks: the nearest.
        DelayCase{"1.0000004", pc::kTimerInputHz}, DelayCase{"1.0000005", pc::kTimerInputHz + 1},
        DelayCase{"0.123456789", 147306}, DelayCase{"600.000000001", std::nullopt},
        DelayCase{"601", std::nullopt}, DelayCase{"1.", std::nullopt},
        DelayCase{".5", std::nullopt}, DelayCase{"1.0000000001", std::nullopt},
        DelayCase{"-1", std::nullopt}, DelayCase{"1e3", std::nullopt}, DelayCase{"", std::nullopt}),
    [](const ::testing::TestParamInfo<DelayCase>& param) {
      // Named by index alone, since texts such as "1." and ".5" would leave little to tell the
      // cases apart.
      return "case_" + std::to_string(param.index);
    });

// The arguments the page makes of its address, what is read of them, and
// the lines the page shows about what it left out.
struct SettingsCase {
  // Used unchanged as the gtest name, so it may hold only letters, digits and underscores and must
  // be unique.
  const char* name;
  // Names and values in turn, as on a command line. The views point at string literals, which
  // outlive the tests.
  std::vector<std::string_view> arguments;
  // Microseconds since midnight, finer than the hundredths that parseTimeOfDay gives: 08:00:00.50
  // is 28,800,500,000.
  std::optional<std::int64_t> startMicroseconds;
  std::optional<pc::Clocks> keyAfterPrompt;
  std::optional<std::uint8_t> startBiosMode;
  // The exact lines in their exact order, since the vectors are compared element by element;
  // rewording a message means changing it here too.
  std::vector<std::string> problems;
};

// gtest finds this by argument-dependent lookup and prints a failing case by its name instead of
// dumping its bytes. It has to stay in the namespace of SettingsCase to be found.
void PrintTo(const SettingsCase& c, std::ostream* out) {
  *out << c.name;
}

// 43,200,000,000 does not fit in 32 bits, so the multiplication starts from a 64-bit value.
constexpr std::int64_t kNoon = std::int64_t{12 * 3600} * 1'000'000;
// A std::string rather than a literal, so that the rows below can join their own literals to it
// with +.
const std::string kNotATime = ": not a time of day HH:MM:SS.hh; the local time is used";

class Settings : public ::testing::TestWithParam<SettingsCase> {};

// Every row checks all three values and the lines, so a row with one bad setting also shows that
// the others are still read or stay empty. The look has a test of its own below.
TEST_P(Settings, AreReadAndWhatIsLeftOutIsSaid) {
  const SettingsCase& c = GetParam();
  const PageSettings settings = parsePageSettings(c.arguments);
  EXPECT_EQ(settings.startMicroseconds, c.startMicroseconds);
  EXPECT_EQ(settings.keyAfterPrompt, c.keyAfterPrompt);
  EXPECT_EQ(settings.startBiosMode, c.startBiosMode);
  EXPECT_EQ(settings.problems, c.problems);
}

// A bad first value is not replaced by a good repeat: "noon" then "12:00:00.00" leaves the start
// time empty and gives two lines. An unknown name does not take the word after it along, so
// --speed and 2 are each reported. The 32 counts characters, not bytes: 31 of é and one emoji, 66
// bytes in UTF-8, are shown whole before the ellipsis. In malformed UTF-8 each bad byte becomes
// its own U+FFFD, so \xe0\x80\xaf gives three, while a '|' after a lone lead byte is kept.
INSTANTIATE_TEST_SUITE_P(
    Addresses, Settings,
    ::testing::Values(
        SettingsCase{"all_three",
                     {"--at", "08:00:00.50", "--key-after", "2.5", "--start-mode", "2"},
                     std::int64_t{8 * 3600} * 1'000'000 + 500'000,
                     5 * pc::kTimerInputHz / 2,
                     2,
                     {}},
        SettingsCase{"none", {}, std::nullopt, std::nullopt, std::nullopt, {}},
        SettingsCase{"bad_values",
                     {"--at", "banana", "--key-after", "soon", "--start-mode", "7"},
                     std::nullopt,
                     std::nullopt,
                     std::nullopt,
                     {"Ignored at=banana" + kNotATime,
                      "Ignored key-after=soon: not a number of seconds from 0 to 600",
                      "Ignored start-mode=7: not a text mode 2 or 3"}},
        SettingsCase{"empty_value",
                     {"--at", ""},
                     std::nullopt,
                     std::nullopt,
                     std::nullopt,
                     {"Ignored at=" + kNotATime}},
        // A setting given again is read from its first value only, whether
        // that is good or not, and said once.
        SettingsCase{"repeated_first_read",
                     {"--at", "12:00:00.00", "--start-mode", "2", "--at", "13:00:00.00"},
                     kNoon,
                     std::nullopt,
                     2,
                     {"at= given twice; only the first is read"}},
        SettingsCase{"repeated_first_bad",
                     {"--at", "noon", "--at", "12:00:00.00"},
                     std::nullopt,
                     std::nullopt,
                     std::nullopt,
                     {"Ignored at=noon" + kNotATime, "at= given twice; only the first is read"}},
        SettingsCase{"repeated_three_times",
                     {"--key-after", "1", "--key-after", "x", "--key-after", "2", "--start-mode",
                      "3", "--start-mode", "3"},
                     std::nullopt,
                     pc::kTimerInputHz,
                     3,
                     {"key-after= given 3 times; only the first is read",
                      "start-mode= given twice; only the first is read"}},
        SettingsCase{"unknown_and_unfinished",
                     {"--speed", "2", "--at"},
                     std::nullopt,
                     std::nullopt,
                     std::nullopt,
                     {"Ignored --speed: not a setting of the page",
                      "Ignored 2: not a setting of the page", "Ignored --at: no value after it"}},
        // Quoted values: at most 32 characters, then an ellipsis; whole
        // characters; nothing that breaks the line or turns its direction.
        SettingsCase{"longest_shown",
                     {"--at", "12345678901234567890123456789012"},
                     std::nullopt,
                     std::nullopt,
                     std::nullopt,
                     {"Ignored at=12345678901234567890123456789012" + kNotATime}},
        SettingsCase{"longer_cut",
                     {"--at", "123456789012345678901234567890123<script>"},
                     std::nullopt,
                     std::nullopt,
                     std::nullopt,
                     {"Ignored at=12345678901234567890123456789012\u2026" + kNotATime}},
        SettingsCase{"cut_between_characters",
                     {"--start-mode",
                      "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"
                      "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"
                      "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\U0001F600\u00e9"},
                     std::nullopt,
                     std::nullopt,
                     std::nullopt,
                     {"Ignored start-mode="
                      "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"
                      "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"
                      "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\U0001F600\u2026: not a text "
                      "mode 2 or 3"}},
        SettingsCase{"line_breaks_and_direction",
                     {"--key-after",
                      "1\n2\r3\t4\x7f"
                      "5\u202e6\u2066"
                      "7\u2028"
                      "8\u200f"
                      "9"},
                     std::nullopt,
                     std::nullopt,
                     std::nullopt,
                     {"Ignored key-after=1\ufffd2\ufffd3\ufffd4\ufffd5\ufffd6\ufffd7\ufffd8\ufffd9"
                      ": not a number of seconds from 0 to 600"}},
        // Bytes of no character: a stray continuation, a lead with none,
        // overlong forms, a surrogate, past U+10FFFF.
        SettingsCase{
            "not_utf8",
            {"--at", "\x80|\xc3|\xc0\xaf|\xe0\x80\xaf|\xed\xa0\x80|\xf4\x90\x80\x80|\xc3\xa9"},
            std::nullopt,
            std::nullopt,
            std::nullopt,
            {"Ignored at=\ufffd|\ufffd|\ufffd\ufffd|\ufffd\ufffd\ufffd|\ufffd\ufffd\ufffd|"
             "\ufffd\ufffd\ufffd\ufffd|\u00e9" +
             kNotATime}}),
    [](const ::testing::TestParamInfo<SettingsCase>& param) { return param.param.name; });

// The look, read as the recorder's --look reads it; anything else is said
// and the picture is drawn sharp.
TEST(PageLook, IsReadAsTheRecordersLookAndWhatIsLeftOutIsSaid) {
  // Local to this test, which loops over its rows instead of using a parameterized suite.
  struct Case {
    std::vector<std::string_view> arguments;
    // Empty when no look was read, whether none was given or the value was refused; only
    // `problems` tells the two apart.
    std::optional<pixels::Look> look;
    std::vector<std::string> problems;
  };
  // Upper-case CRT is refused, so the value is matched by case. With no arguments the look stays
  // empty and nothing is reported, which leaves the default to whoever uses the settings. As with
  // the other settings, a repeat is reported but the first value stands.
  const std::vector<Case> cases = {
      {{"--look", "crt"}, pixels::Look::kCrt, {}},
      {{"--look", "sharp", "--at", "12:00:00.00"}, pixels::Look::kSharp, {}},
      {{}, std::nullopt, {}},
      {{"--look", "CRT"},
       std::nullopt,
       {"Ignored look=CRT: not a look sharp or crt; sharp is drawn"}},
      {{"--look", "crt", "--look", "sharp"},
       pixels::Look::kCrt,
       {"look= given twice; only the first is read"}},
  };
  for (const Case& c : cases) {
    const PageSettings settings = parsePageSettings(c.arguments);
    // EXPECT rather than ASSERT, so one failing row does not keep the later ones from being
    // checked.
    EXPECT_EQ(settings.look, c.look) << c.arguments.size();
    EXPECT_EQ(settings.problems, c.problems);
  }
}

}  // namespace
}  // namespace front::web
