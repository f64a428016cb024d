#include "services/time_of_day.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/sim/sim_pc.h"
#include "services/random_source.h"

namespace services {
namespace {

using pc::sim::SimOptions;
using pc::sim::SimPc;

struct ReadingCase {
  std::uint32_t hundredths;  // since midnight
  common::Single seconds;
};

void PrintTo(const ReadingCase& c, std::ostream* os) {
  *os << c.hundredths << " hundredths";
}

class TimeOfDayReading : public ::testing::TestWithParam<ReadingCase> {};

TEST_P(TimeOfDayReading, IsTheNearestSingleToTheHundredths) {
  SimPc sim;
  sim.holdTimeOfDay(GetParam().hundredths);
  const common::Single reading = timeOfDay(sim.pc().dos);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(reading), std::bit_cast<std::uint32_t>(GetParam().seconds))
      << reading;
}

INSTANTIATE_TEST_SUITE_P(Clock, TimeOfDayReading,
                         ::testing::Values(ReadingCase{0, 0.0f},                      // 00:00:00.00
                                           ReadingCase{4'320'000, 43200.0f},          // 12:00:00.00
                                           ReadingCase{4'320'005, 43200.05078125f},   // 12:00:00.05
                                           ReadingCase{8'639'999, 86399.9921875f},    // 23:59:59.99
                                           ReadingCase{6'000'000, 60000.0f},          // 16:40:00.00
                                           ReadingCase{3'723'456, 37234.55859375f}),  // 10:20:34.56
                         [](const ::testing::TestParamInfo<ReadingCase>& tested) {
                           // The clock reading: "At120000_05" for 12:00:00.05.
                           const std::uint32_t h = tested.param.hundredths;
                           char name[24];
                           std::snprintf(name, sizeof name, "At%02u%02u%02u_%02u", h / 360000,
                                         h / 6000 % 60, h / 100 % 60, h % 100);
                           return std::string(name);
                         });

constexpr std::int32_t kHundredthsPerDay = 8'640'000;

std::uint32_t bitsOf(common::Single value) {
  return std::bit_cast<std::uint32_t>(value);
}

// Every reading of the day against the quotient rounded first to a 64-bit
// significand and then to single, as the show's arithmetic is defined. Only
// x86-64 has that format at hand; elsewhere show_digest compares the
// readings with the ones made here.
TEST(TimeOfDay, EveryReadingOfTheDayIsTheOneA64BitSignificandGives) {
#if __LDBL_MANT_DIG__ == 64
  for (std::int32_t h = 0; h < kHundredthsPerDay; ++h) {
    const auto reference = static_cast<common::Single>(static_cast<long double>(h) / 100.0L);
    ASSERT_EQ(bitsOf(secondsSinceMidnight(h)), bitsOf(reference)) << h << " hundredths";
  }
#else
  GTEST_SKIP() << "no 64-bit significand on this processor; show_digest checks the readings";
#endif
}

// The same on any processor, in integers: each reading is the single nearest
// h / 100, and h / 100 lies at least 1/200 of a single's step away from the
// midpoints on either side, so rounding it first to any format of 31 bits or
// more (a 64-bit significand among them) could not change the reading.
TEST(TimeOfDay, EveryReadingIsTheNearestSingleAndFarFromAMidpoint) {
  // Readings from 0.01 s up are whole multiples of 2^-30 s.
  auto units = [](common::Single seconds) {
    return static_cast<std::int64_t>(std::ldexp(static_cast<double>(seconds), 30));
  };
  for (std::int32_t h = 1; h < kHundredthsPerDay; ++h) {
    const common::Single reading = secondsSinceMidnight(h);
    const std::int64_t q = units(reading);
    const std::int64_t up = units(std::nextafter(reading, 1e9f)) - q;
    const std::int64_t down = q - units(std::nextafter(reading, 0.0f));
    // 100 * 2^30 * (h / 100 - reading)
    const std::int64_t offset = (std::int64_t{h} << 30) - 100 * q;
    if (offset >= 0) {
      ASSERT_LE(2 * offset, 99 * up) << h << " hundredths";
    } else {
      ASSERT_LE(-2 * offset, 99 * down) << h << " hundredths";
    }
  }
}

TEST(TimeOfDay, StaysTheSameWithinOneClockTick) {
  SimOptions options;
  options.startHundredths = 0;  // switched on at midnight, as a tick begins
  SimPc sim(options);
  EXPECT_EQ(timeOfDay(sim.pc().dos), 0.0f);
  sim.advanceTo(pc::kClockTickClocks - 1);
  EXPECT_EQ(timeOfDay(sim.pc().dos), 0.0f);
  sim.advanceTo(pc::kClockTickClocks);
  EXPECT_EQ(timeOfDay(sim.pc().dos), 0.05f);
}

TEST(TimeOfDay, AtNoonReseedsTheGeneratorTo58E500) {
  SimPc sim;
  sim.holdTimeOfDay(12 * 360000);
  RandomSource random;
  random.reseed(static_cast<double>(timeOfDay(sim.pc().dos)));
  EXPECT_EQ(random.state(), 0x58E500u);
}

}  // namespace
}  // namespace services
