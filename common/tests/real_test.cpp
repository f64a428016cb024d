/*
 * Pins down the numeric rules of the real helpers and the texts for error codes. Inputs sit on or
 * just beside the points where a result changes, so a slip in tie handling, range checks or
 * intermediate precision shows. Accepted and rejected roundings are tested apart, because one
 * returns a value and the other throws.
 */
#include "common/real.h"

#include <gtest/gtest.h>

#include <limits>

#include "common/run_error.h"
#include "common/tests/case_names.h"

namespace common {
namespace {

struct RoundCase {
  Extended input;
  std::int16_t expected;
};

class RoundToInt16Test : public ::testing::TestWithParam<RoundCase> {};

TEST_P(RoundToInt16Test, RoundsToNearestTiesToEven) {
  EXPECT_EQ(roundToInt16(GetParam().input), GetParam().expected);
}

// At the low end -32768.5 is accepted, since the tie goes to the even -32768; its counterpart
// 32767.5 ties to 32768 and so belongs to the overflow test.
INSTANTIATE_TEST_SUITE_P(Cases, RoundToInt16Test,
                         ::testing::Values(RoundCase{2.5L, 2}, RoundCase{3.5L, 4},
                                           RoundCase{-2.5L, -2}, RoundCase{-3.5L, -4},
                                           RoundCase{2.4999L, 2}, RoundCase{-0.5L, 0},
                                           RoundCase{32767.49L, 32767},
                                           RoundCase{-32768.5L, -32768},
                                           RoundCase{-32767.5L, -32768}, RoundCase{19.0L, 19}),
                         [](const ::testing::TestParamInfo<RoundCase>& tested) {
                           return tests::realName(static_cast<double>(tested.param.input));
                         });

TEST(RoundToInt16, RaisesOverflowOutsideSixteenBits) {
  // The range applies to the rounded value: -32768.51 becomes -32769 and fails. NaN compares false
  // with both bounds, so a check that only asks for too small or too large would miss it.
  for (Extended r :
       {32767.5L, 32768.0L, -32768.51L, -32769.0L, 1e30L, std::numeric_limits<Extended>::infinity(),
        std::numeric_limits<Extended>::quiet_NaN()}) {
    try {
      roundToInt16(r);
      ADD_FAILURE() << "no error for " << static_cast<double>(r);
    } catch (const RunError& e) {
      EXPECT_EQ(e.code(), 6);
      EXPECT_STREQ(e.what(), "Overflow");
    }
  }
}

TEST(FloorReal, RoundsTowardMinusInfinityAtExtendedPrecision) {
  EXPECT_EQ(floorReal(999.9999L), 999.0L);
  EXPECT_EQ(floorReal(-0.5L), -1.0L);
  EXPECT_EQ(floorReal(50.0L), 50.0L);
  // A product that a single could not hold: the floor must see the extended value.
  // 855638 / 2^24 * 1000 = 50.99997..., which rounds up to 51 as a single.
  const Extended product = static_cast<Extended>(855638.0f / 16777216.0f) * 1000.0L;
  // The product is 2^-20 below 51, while singles there are 2^-18 apart, so the nearest single is
  // 51 itself.
  EXPECT_EQ(floorReal(product), 50.0L);
  EXPECT_EQ(floorReal(storeSingle(product)), 51.0L);
}

TEST(CompareReals, IsExactWithoutTolerance) {
  EXPECT_EQ(compareReals(20.0L, 20.0L), std::partial_ordering::equivalent);
  EXPECT_EQ(compareReals(10000.0L, 10001.0L), std::partial_ordering::less);
  const Extended justAbove = 1.0L + std::numeric_limits<Extended>::epsilon();
  EXPECT_EQ(compareReals(justAbove, 1.0L), std::partial_ordering::greater);
}

TEST(ErrorMessage, NamesTheKnownErrors) {
  EXPECT_EQ(errorMessage(5), "Illegal function call");
  EXPECT_EQ(errorMessage(6), "Overflow");
  EXPECT_EQ(errorMessage(7), "Out of memory");
  EXPECT_EQ(errorMessage(99), "Unprintable error");
}

}  // namespace
}  // namespace common
