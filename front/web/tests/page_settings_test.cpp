// The page's settings from its address: the start time and the key's delay
// as the recorder reads them, and what is left out with a line.
#include "front/web/page_settings.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <string>

namespace front::web {
namespace {

// Checks the parsers that turn settings text into numbers: two tables feed single values to the
// time and delay parsers, and a last test passes whole argument lists to parsePageSettings. Each
// table row pairs a text with its expected result, where nullopt means the text must be refused.
// The rows run independently and share no state.
struct TimeCase {
  const char* text;
  std::optional<std::uint32_t> hundredths;
};

class TimesOfDay : public ::testing::TestWithParam<TimeCase> {};

TEST_P(TimesOfDay, AreReadAsTheRecordersAt) {
  EXPECT_EQ(parseTimeOfDay(GetParam().text), GetParam().hundredths);
}

// 08:15:30 is 29730 seconds, so 2973000 hundredths. The fraction may be missing, but if present it
// needs exactly two digits.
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
      // Test names take only letters, digits and underscores. Different texts can map alike, as
      // 12:00:00.00 and 12-00-00.00 do, so the index keeps names unique.
      std::string name = "t";
      for (const char* p = param.param.text; *p != 0; ++p) {
        name += std::isdigit(static_cast<unsigned char>(*p)) ? *p : '_';
      }
      return name + "_" + std::to_string(param.index);
    });

struct DelayCase {
  const char* text;
  std::optional<pc::Clocks> clocks;
};

class KeyDelays : public ::testing::TestWithParam<DelayCase> {};

TEST_P(KeyDelays, AreReadAsTheRecordersKeyAfter) {
  EXPECT_EQ(parseKeyDelay(GetParam().text), GetParam().clocks);
}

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
      return "case_" + std::to_string(param.index);
    });

TEST(PageSettings, TakeTheAddressesSettingsAndLeaveOutWhatIsNotUnderstood) {
  const std::array<std::string_view, 6> good = {"--at", "08:00:00.50",  "--key-after",
                                                "2.5",  "--start-mode", "2"};
  const PageSettings settings = parsePageSettings(good);
  // The 64-bit start matters: 28,800 seconds in microseconds overflows a 32-bit int.
  EXPECT_EQ(settings.startMicroseconds, std::int64_t{8 * 3600} * 1'000'000 + 500'000);
  EXPECT_EQ(settings.keyAfterPrompt, 5 * pc::kTimerInputHz / 2);
  EXPECT_EQ(settings.startBiosMode, 2);
  EXPECT_TRUE(settings.problems.empty());

  // The list has odd length on purpose: the final --at has no value.
  const std::array<std::string_view, 7> bad = {"--at",         "noon", "--key-after", "soon",
                                               "--start-mode", "7",    "--at"};
  const PageSettings left = parsePageSettings(bad);
  EXPECT_FALSE(left.startMicroseconds);
  EXPECT_FALSE(left.keyAfterPrompt);
  EXPECT_FALSE(left.startBiosMode);
  // Three refused values plus the lone --at make four problems. This must be an ASSERT, since the
  // lines below index the list.
  ASSERT_EQ(left.problems.size(), 4u);
  EXPECT_NE(left.problems[0].find("at=noon"), std::string::npos);
  EXPECT_NE(left.problems[1].find("key-after=soon"), std::string::npos);
  EXPECT_NE(left.problems[2].find("start-mode=7"), std::string::npos);
}

}  // namespace
}  // namespace front::web
