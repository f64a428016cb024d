#include "services/random_source.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <limits>
#include <set>
#include <string>

namespace services {
namespace {

constexpr common::Single kTwoTo24 = 16'777'216.0f;

// The state one step before `state`: the multiplier is odd, so it has an
// inverse modulo 2^24 (Newton's iteration doubles the correct low bits).
std::uint32_t stateBefore(std::uint32_t state) {
  std::uint32_t inverse = RandomSource::kMultiplier;
  for (int i = 0; i < 5; ++i) inverse *= 2 - RandomSource::kMultiplier * inverse;
  return ((state - RandomSource::kIncrement) * inverse) & RandomSource::kStateMask;
}

// Brings the generator to where its next value comes from `target`: draws
// until the low byte is right (the low byte runs through all 256 values),
// then reseeds with a double whose bits 32 to 47 are the wanted seed.
void prepareForState(RandomSource& random, std::uint32_t target) {
  const std::uint32_t before = stateBefore(target);
  for (int i = 0; i < 256 && (random.state() & 0xFF) != (before & 0xFF); ++i) random.nextRandom();
  random.reseed(std::bit_cast<double>(static_cast<std::uint64_t>(before >> 8) << 32));
  ASSERT_EQ(random.state(), before);
}

// The frequency rule of the show's tone rounds: the product with 1000 is
// kept at extended precision before the floor.
common::Single frequencyOf(common::Single value) {
  return common::storeSingle(common::floorReal(static_cast<common::Extended>(value) * 1000.0L));
}

TEST(RandomSource, DrawsTheKnownSequenceFromTheStartState) {
  RandomSource random;
  EXPECT_EQ(random.state(), 0x050000u);
  const std::uint32_t states[] = {0xB49EC3, 0x888E7A, 0x945B55};
  const common::Single values[] = {11'837'123 / kTwoTo24, 8'949'370 / kTwoTo24,
                                   9'722'709 / kTwoTo24};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(random.nextRandom(), values[i]);
    EXPECT_EQ(random.state(), states[i]);
  }
  EXPECT_EQ(random.valuesDrawn(), 3u);
}

TEST(RandomSource, TwoRoundsAtNoonDrawDifferentTones) {
  RandomSource random;
  random.reseed(43200.0);
  EXPECT_EQ(random.state(), 0x58E500u);
  common::Single frequency = frequencyOf(random.nextRandom());
  EXPECT_EQ(random.state(), 0x8CEFC3u);
  EXPECT_EQ(frequency, 550.0f);
  EXPECT_FLOAT_EQ(random.nextRandom(), 0.5140911f);
  EXPECT_EQ(random.state(), 0x839B7Au);

  random.reseed(43200.0);  // the same reading: the same seed, the low byte goes on
  EXPECT_EQ(random.state(), 0x58E57Au);
  frequency = frequencyOf(random.nextRandom());
  EXPECT_EQ(random.state(), 0x3F5655u);
  EXPECT_EQ(frequency, 247.0f);
  EXPECT_FLOAT_EQ(random.nextRandom(), 0.9577601f);
  EXPECT_EQ(random.state(), 0xF52FC4u);
  EXPECT_EQ(random.valuesDrawn(), 4u);
}

struct SeedCase {
  double x;
  std::uint32_t seed;
};

void PrintTo(const SeedCase& c, std::ostream* os) {
  *os << "bits " << std::hex << std::bit_cast<std::uint64_t>(c.x);
}

class ReseedTest : public ::testing::TestWithParam<SeedCase> {};

TEST_P(ReseedTest, TakesTheSeedFromTheUpperHalfAndKeepsTheLowByte) {
  RandomSource random;
  random.nextRandom();  // low byte C3h
  random.reseed(GetParam().x);
  EXPECT_EQ(random.state(), GetParam().seed << 8 | 0xC3);
  EXPECT_EQ(random.valuesDrawn(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, ReseedTest,
    ::testing::Values(SeedCase{0.0, 0x0000}, SeedCase{-0.0, 0x8000}, SeedCase{43200.0, 0x58E5},
                      // Singles widened to double: the lowest fraction bits of
                      // a reading above 65536 s fall below bit 32.
                      SeedCase{static_cast<double>(70000.00f), 0x57F1},
                      SeedCase{static_cast<double>(70000.05f), 0x57F1},
                      SeedCase{std::bit_cast<double>(0x40E5'1800'FFFF'FFFFull), 0x58E5},
                      SeedCase{std::numeric_limits<double>::infinity(), 0x7FF0},
                      SeedCase{-std::numeric_limits<double>::infinity(), 0xFFF0},
                      SeedCase{std::bit_cast<double>(0x7FF8'0000'0000'0000ull), 0x7FF8}),
    // The bit pattern the seed comes from: "Bits40E5180000000000".
    [](const ::testing::TestParamInfo<SeedCase>& tested) {
      char name[24];
      std::snprintf(name, sizeof name, "Bits%016llX",
                    static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(tested.param.x)));
      return std::string(name);
    });

TEST(RandomSource, SeventyNineRoundsOnOneReadingStartFromDifferentStates) {
  // The show reseeds in every round and draws two values; when the clock has
  // not moved, only the kept low byte tells the rounds apart.
  RandomSource random;
  std::set<std::uint32_t> starts;
  std::uint32_t firstStart = 0;
  for (int round = 1; round <= 129; ++round) {
    random.reseed(43200.0);
    if (round == 1) firstStart = random.state();
    if (round <= 79) starts.insert(random.state());
    if (round == 129) {
      EXPECT_EQ(random.state(), firstStart) << "the low byte's cycle is 128 rounds";
    }
    random.nextRandom();
    random.nextRandom();
  }
  EXPECT_EQ(starts.size(), 79u);
}

TEST(RandomSource, ValuesRunFromZeroToJustBelowOne) {
  RandomSource random;
  prepareForState(random, 0xFFFFFF);
  const common::Single highest = random.nextRandom();
  EXPECT_EQ(highest, 1.0f - 1.0f / kTwoTo24);
  EXPECT_LT(highest, 1.0f);
  prepareForState(random, 0);
  EXPECT_EQ(random.nextRandom(), 0.0f);
}

TEST(RandomSource, FrequencyIsTakenBeforeRoundingTheProductToSingle) {
  RandomSource random;
  prepareForState(random, 855'638);
  const common::Single value = random.nextRandom();
  EXPECT_EQ(frequencyOf(value), 50.0f);
  // Rounded to single first, the product would reach 51.
  EXPECT_EQ(common::floorReal(common::storeSingle(static_cast<common::Extended>(value) * 1000.0L)),
            51.0L);
}

TEST(RandomSource, EveryStateGivesTheFloorOfItsExactProductWithAThousand) {
  // floor(s * 1000 / 2^24) in integers, for all 2^24 states. Rounding the
  // product to single before the floor would be off for 337 of them.
  int offWhenRoundedFirst = 0;
  for (std::uint32_t s = 0; s <= RandomSource::kStateMask; ++s) {
    const common::Single value = static_cast<common::Single>(s) / kTwoTo24;
    const auto exact = static_cast<common::Single>(std::uint64_t{s} * 1000 >> 24);
    ASSERT_EQ(frequencyOf(value), exact) << "state " << s;
    const common::Extended roundedFirst =
        common::floorReal(common::storeSingle(static_cast<common::Extended>(value) * 1000.0L));
    if (roundedFirst != exact) ++offWhenRoundedFirst;
  }
  EXPECT_EQ(offWhenRoundedFirst, 337);
}

}  // namespace
}  // namespace services
