/*
 * Sets a simulated PC's clock, reads it back through timeOfDay and compares the single exactly.
 * Each test builds its own SimPc, so no clock setting carries over between them.
 */
#include "sound/time_of_day.h"

#include <gtest/gtest.h>

#include <bit>

#include "platform/sim/sim_pc.h"
#include "sound/random_source.h"

namespace sound {
namespace {

using pc::sim::SimOptions;
using pc::sim::SimPc;

struct ReadingCase {
  std::uint32_t hundredths;  // since midnight
  common::Single seconds;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in ReadingCase's namespace.
void PrintTo(const ReadingCase& c, std::ostream* os) {
  *os << c.hundredths << " hundredths";
}

class TimeOfDayReading : public ::testing::TestWithParam<ReadingCase> {};

TEST_P(TimeOfDayReading, IsTheNearestSingleToTheHundredths) {
  SimPc sim;
  sim.holdTimeOfDay(GetParam().hundredths);
  const common::Single reading = timeOfDay(sim.pc().dos);
  // Comparing bits also tells -0 from 0, which == would not.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(reading), std::bit_cast<std::uint32_t>(GetParam().seconds))
      << reading;
}

// Singles from 32768 to 65536 lie 1/256 apart: 43200.05 is 12.8 steps above 43200, so it rounds to
// 13/256, 0.05078125.
INSTANTIATE_TEST_SUITE_P(Clock, TimeOfDayReading,
                         ::testing::Values(ReadingCase{0, 0.0f},                     // 00:00:00.00
                                           ReadingCase{4'320'000, 43200.0f},         // 12:00:00.00
                                           ReadingCase{4'320'005, 43200.05078125f},  // 12:00:00.05
                                           ReadingCase{8'639'999, 86399.9921875f},   // 23:59:59.99
                                           ReadingCase{6'000'000, 60000.0f},         // 16:40:00.00
                                           ReadingCase{3'723'456,
                                                       37234.55859375f}));  // 10:20:34.56

TEST(TimeOfDay, StaysTheSameWithinOneClockTick) {
  SimOptions options;
  options.startHundredths = 0;  // switched on at midnight, as a tick begins
  SimPc sim(options);
  EXPECT_EQ(timeOfDay(sim.pc().dos), 0.0f);
  sim.advanceTo(pc::kClockTickClocks - 1);
  EXPECT_EQ(timeOfDay(sim.pc().dos), 0.0f);
  sim.advanceTo(pc::kClockTickClocks);
  // One tick is 65536 / 1193180 s, about 0.0549 s, which reads as 5 whole hundredths.
  EXPECT_EQ(timeOfDay(sim.pc().dos), 0.05f);
}

TEST(TimeOfDay, AtNoonReseedsTheGeneratorTo58E500) {
  SimPc sim;
  // An hour is 360000 hundredths, so the seed is exactly 43200.
  sim.holdTimeOfDay(12 * 360000);
  RandomSource random;
  random.reseed(static_cast<double>(timeOfDay(sim.pc().dos)));
  EXPECT_EQ(random.state(), 0x58E500u);
}

}  // namespace
}  // namespace sound
