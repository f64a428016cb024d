#include "services/tone_generator.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/run_error.h"
#include "common/tests/case_names.h"
#include "platform/sim/sim_pc.h"
#include "services/time_of_day.h"

namespace services {
namespace {

using pc::Clocks;
using pc::PortWrite;
using pc::sim::SimOptions;
using pc::sim::SimPc;

constexpr Clocks kPeriod = pc::kPlayerPeriodClocks;

// A divisor written to timer channel 2, and when.
struct Pitch {
  Clocks at;
  std::uint16_t divisor;
  friend bool operator==(const Pitch&, const Pitch&) = default;
};

std::ostream& operator<<(std::ostream& os, const Pitch& p) {
  return os << "{at " << p.at << ", divisor " << p.divisor << "}";
}

// The machine as the frame leaves it before the show: the timer vector copied
// into F0h, the queue's block obtained, the player stopped.
class ToneGeneratorTest : public ::testing::Test {
 protected:
  explicit ToneGeneratorTest(SimOptions options = {}) : sim_(options), tones_(sim_.pc()) {
    cpu().setVector(pc::vec::kSavedTimer, cpu().vector(pc::vec::kTimer));
    tones_.openToneGenerator();
    tones_.stopTones();
    firstWrite_ = sim_.portWrites().size();
  }

  pc::Cpu& cpu() { return sim_.pc().cpu; }

  // Port writes since the set-up, to one port.
  std::vector<PortWrite> writesTo(std::uint16_t port, Clocks from = 0) const {
    std::vector<PortWrite> found;
    for (std::size_t i = firstWrite_; i < sim_.portWrites().size(); ++i) {
      const PortWrite& w = sim_.portWrites()[i];
      if (w.port == port && w.at >= from) found.push_back(w);
    }
    return found;
  }

  std::vector<Pitch> pitches(Clocks from = 0) const {
    const std::vector<PortWrite> bytes = writesTo(pc::port::kPitChannel2, from);
    std::vector<Pitch> found;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
      EXPECT_EQ(bytes[i].at, bytes[i + 1].at) << "a divisor's two bytes belong to one interrupt";
      found.push_back(
          {bytes[i].at, static_cast<std::uint16_t>(bytes[i].value | bytes[i + 1].value << 8)});
    }
    EXPECT_EQ(bytes.size() % 2, 0u);
    return found;
  }

  std::size_t writeCount() const { return sim_.portWrites().size(); }

  // The idle state: speaker off, timer at its normal count, vector 8 back on
  // the saved handler, nothing queued or sounding.
  void expectIdle() {
    EXPECT_EQ(sim_.speakerPort() & 0x03, 0);
    EXPECT_EQ(sim_.timerCount(), 0) << "count 65536";
    EXPECT_EQ(cpu().vector(pc::vec::kTimer), cpu().vector(pc::vec::kSavedTimer));
    EXPECT_FALSE(tones_.playerRunning());
    EXPECT_EQ(tones_.tonesWaiting(), 0);
    EXPECT_EQ(tones_.periodsLeft(), 0);
  }

  // playTone expecting a run-time error with `code`.
  void expectError(std::int16_t frequency, common::Single duration, std::uint16_t code) {
    try {
      tones_.playTone(frequency, duration);
      ADD_FAILURE() << "no error for " << frequency << " Hz, " << duration;
    } catch (const common::RunError& e) {
      EXPECT_EQ(e.code(), code) << frequency << " Hz, " << duration;
    }
  }

  SimPc sim_;
  ToneGenerator tones_;
  std::size_t firstWrite_ = 0;
};

TEST_F(ToneGeneratorTest, StartsIdleAndGivesItsBlockBackAtTheEnd) {
  expectIdle();
  EXPECT_EQ(sim_.blocksAllocated(), 1u);
  tones_.closeToneGenerator();
  EXPECT_EQ(sim_.blocksAllocated(), 0u);
  expectIdle();
}

TEST(ToneGeneratorMemory, NoMemoryForTheQueueIsError7) {
  SimOptions options;
  options.memoryBytes = 0;
  SimPc sim(options);
  ToneGenerator tones(sim.pc());
  try {
    tones.openToneGenerator();
    ADD_FAILURE() << "no error";
  } catch (const common::RunError& e) {
    EXPECT_EQ(e.code(), 7);
    EXPECT_STREQ(e.what(), "Out of memory");
  }
}

// --- The duration ---------------------------------------------------------------

struct DurationCase {
  common::Single duration;
  std::optional<std::uint16_t> error;  // the run-time error, if any
  std::uint16_t periods;               // else the tone's length; 0 for no tone
};

void PrintTo(const DurationCase& c, std::ostream* os) {
  *os << "duration " << c.duration << " (bits " << std::hex
      << std::bit_cast<std::uint32_t>(c.duration) << std::dec << ")";
}

class DurationRules : public ToneGeneratorTest,
                      public ::testing::WithParamInterface<DurationCase> {};

TEST_P(DurationRules, OnAnIdlePlayer) {
  const DurationCase& c = GetParam();
  const Clocks start = sim_.now();
  const std::size_t writesBefore = writeCount();
  if (c.error) {
    expectError(440, c.duration, *c.error);
  } else {
    tones_.playTone(440, c.duration);
  }
  EXPECT_EQ(sim_.now(), start) << "an idle player never makes the caller wait";
  if (c.error || c.periods == 0) {
    EXPECT_EQ(writeCount(), writesBefore) << "nothing at all happens";
    EXPECT_FALSE(tones_.playerRunning());
    return;
  }
  EXPECT_EQ(tones_.tonesWaiting(), 1);
  sim_.advanceTo(start + kPeriod);  // the player's first interrupt takes the tone
  EXPECT_EQ(tones_.tonesWaiting(), 0);
  EXPECT_EQ(tones_.periodsLeft(), c.periods);
}

constexpr common::Single kInf = std::numeric_limits<common::Single>::infinity();
constexpr common::Single kNaN = std::numeric_limits<common::Single>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    PlayTone, DurationRules,
    ::testing::Values(
        // The sign bit comes first: every negative value, -0 and a negative NaN.
        DurationCase{-0.0f, 5, 0}, DurationCase{-1.0f, 5, 0}, DurationCase{-kInf, 5, 0},
        DurationCase{-kNaN, 5, 0},
        // The conversion to a 32-bit integer overflows.
        DurationCase{2147483648.0f, 6, 0}, DurationCase{kInf, 6, 0}, DurationCase{kNaN, 6, 0},
        // Rounds above 65535.
        DurationCase{65535.5f, 5, 0}, DurationCase{2147483520.0f, 5, 0},
        // One unit is 33 periods: c = round(22 d), ties to even, and c + c/2 periods.
        DurationCase{1.0f, std::nullopt, 33}, DurationCase{0.5f, std::nullopt, 16},
        DurationCase{0.023f, std::nullopt, 1}, DurationCase{0.75f, std::nullopt, 24},  // 16.5 -> 16
        DurationCase{0.0227f, std::nullopt, 0},  // c = 0: no tone
        DurationCase{1000.0f, std::nullopt, 33000},
        DurationCase{2000.0f, std::nullopt, 65535},  // 66000 periods, capped
        DurationCase{65535.49f, std::nullopt, 65535}),
    [](const ::testing::TestParamInfo<DurationCase>& tested) {
      return common::tests::realName(tested.param.duration);
    });

// --- The frequency ----------------------------------------------------------------

struct DivisorCase {
  std::int16_t frequency;
  std::uint16_t divisor;
};

void PrintTo(const DivisorCase& c, std::ostream* os) {
  *os << c.frequency << " Hz";
}

class FrequencyDivisor : public ToneGeneratorTest,
                         public ::testing::WithParamInterface<DivisorCase> {};

TEST_P(FrequencyDivisor, IsWrittenToChannel2WhenTheToneStarts) {
  tones_.playTone(GetParam().frequency, 1.0f);
  sim_.advanceTo(kPeriod);
  EXPECT_EQ(pitches(), (std::vector<Pitch>{{kPeriod, GetParam().divisor}}));
}

INSTANTIATE_TEST_SUITE_P(PlayTone, FrequencyDivisor,
                         ::testing::Values(DivisorCase{0, 18},  // a pause nobody hears
                                           DivisorCase{37, 32248}, DivisorCase{440, 2711},
                                           DivisorCase{999, 1194}, DivisorCase{32767, 36}),
                         [](const ::testing::TestParamInfo<DivisorCase>& tested) {
                           return "Hz" + common::tests::integerName(tested.param.frequency);
                         });

// --- Calls while a tone sounds ------------------------------------------------------

enum class Outcome { kWaitsThenRefused, kNoEffect, kSilences };

struct SoundingCase {
  std::int16_t frequency;
  common::Single duration;
  Outcome outcome;
};

void PrintTo(const SoundingCase& c, std::ostream* os) {
  *os << c.frequency << " Hz, duration " << c.duration;
}

class WhileSounding : public ToneGeneratorTest,
                      public ::testing::WithParamInterface<SoundingCase> {};

// A 440 Hz tone of 33 periods sounds from `kPeriod` to 34 periods.
TEST_P(WhileSounding, Call) {
  const SoundingCase& c = GetParam();
  tones_.playTone(440, 1.0f);
  const Clocks called = 5 * kPeriod;
  sim_.advanceTo(called);
  const std::uint16_t leftBefore = tones_.periodsLeft();
  ASSERT_EQ(leftBefore, 29);
  const std::size_t writesBefore = writeCount();

  switch (c.outcome) {
    case Outcome::kWaitsThenRefused:
      expectError(c.frequency, c.duration, 5);
      EXPECT_EQ(sim_.now(), 33 * kPeriod) << "the error comes after the wait";
      EXPECT_EQ(tones_.tonesWaiting(), 0) << "nothing is queued";
      EXPECT_EQ(sim_.picMask() & 0x01, 0) << "the timer interrupt is let through again";
      EXPECT_TRUE(cpu().interruptsEnabled());
      sim_.advanceTo(40 * kPeriod);
      EXPECT_EQ(pitches(), (std::vector<Pitch>{{kPeriod, 2711}}));
      EXPECT_EQ(writesTo(pc::port::kSpeakerGate, called).at(0).at, 34 * kPeriod);
      expectIdle();
      break;
    case Outcome::kNoEffect:
      tones_.playTone(c.frequency, c.duration);
      EXPECT_EQ(sim_.now(), called) << "no wait";
      EXPECT_EQ(writeCount(), writesBefore);
      EXPECT_EQ(tones_.periodsLeft(), leftBefore);
      EXPECT_TRUE(tones_.playerRunning());
      break;
    case Outcome::kSilences:
      tones_.playTone(c.frequency, c.duration);
      EXPECT_EQ(sim_.now(), called) << "no wait";
      expectIdle();
      EXPECT_EQ(writesTo(pc::port::kSpeakerGate, called).at(0).at, called);
      sim_.advanceTo(40 * kPeriod);
      EXPECT_EQ(pitches(called), std::vector<Pitch>{}) << "nothing more sounds";
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    PlayTone, WhileSounding,
    ::testing::Values(
        SoundingCase{36, 1.0f, Outcome::kWaitsThenRefused},
        SoundingCase{1, 1.0f, Outcome::kWaitsThenRefused},
        SoundingCase{-1, 1.0f, Outcome::kWaitsThenRefused},
        SoundingCase{-32768, 1.0f, Outcome::kWaitsThenRefused},
        SoundingCase{5, 0.03f, Outcome::kWaitsThenRefused},
        SoundingCase{5, 0.02f, Outcome::kNoEffect},
        // 2^-133, the smallest value whose upper 16 bits are not zero.
        SoundingCase{440, std::bit_cast<common::Single>(0x0001'0000u), Outcome::kNoEffect},
        SoundingCase{440, 0.0f, Outcome::kSilences},
        SoundingCase{5, 0.0f, Outcome::kSilences},  // the frequency is not looked at
        SoundingCase{440, std::bit_cast<common::Single>(0x0000'FFFFu), Outcome::kSilences}),
    [](const ::testing::TestParamInfo<SoundingCase>& tested) {
      return "Hz" + common::tests::integerName(tested.param.frequency) + "_Duration" +
             common::tests::realName(tested.param.duration);
    });

TEST_F(ToneGeneratorTest, ClosingCutsTheSoundingToneOff) {
  tones_.playTone(440, 1.0f);
  tones_.playTone(880, 1.0f);
  sim_.advanceTo(10 * kPeriod);
  tones_.closeToneGenerator();
  expectIdle();
  EXPECT_EQ(sim_.blocksAllocated(), 0u);
  sim_.advanceTo(80 * kPeriod);
  EXPECT_EQ(pitches(), (std::vector<Pitch>{{kPeriod, 2711}}));
}

// --- Timing -------------------------------------------------------------------------

TEST_F(ToneGeneratorTest, TwoTonesFollowEachOtherWithoutAGap) {
  tones_.playTone(440, 1.0f);
  EXPECT_EQ(sim_.now(), 0) << "an idle player: at once";
  sim_.advanceTo(kPeriod);  // the first tone has begun
  tones_.playTone(880, 1.0f);
  // The first tone sounds from period 1 to 34; the call returns in its last period.
  EXPECT_EQ(sim_.now(), 33 * kPeriod);
  sim_.advanceTo(100 * kPeriod);

  EXPECT_EQ(pitches(), (std::vector<Pitch>{{kPeriod, 2711}, {34 * kPeriod, 1355}}));
  // The speaker gate goes on at the start and off 66 periods after the first tone began.
  const std::vector<PortWrite> gate = writesTo(pc::port::kSpeakerGate);
  ASSERT_EQ(gate.size(), 2u);
  EXPECT_EQ(gate[0].at, 0);
  EXPECT_EQ(gate[0].value & 0x03, 0x03);
  EXPECT_EQ(gate[1].at, 67 * kPeriod);
  EXPECT_EQ(gate[1].value & 0x03, 0);
}

TEST_F(ToneGeneratorTest, TheLastToneStopsThePlayerAtThatSameInterrupt) {
  const auto otherBits = static_cast<std::uint8_t>(sim_.speakerPort() & ~0x03);
  tones_.playTone(440, 0.5f);  // 16 periods, from period 1 to 17
  const std::vector<PortWrite> fast = writesTo(pc::port::kPitChannel0);
  ASSERT_EQ(fast.size(), 2u);
  EXPECT_EQ(fast[0].value, 0x00);
  EXPECT_EQ(fast[1].value, 0x08);  // count 2048
  EXPECT_EQ(writesTo(pc::port::kPitControl).at(0).value, 0xB6);

  sim_.advanceTo(17 * kPeriod - 1);
  EXPECT_TRUE(tones_.playerRunning());
  sim_.advanceTo(17 * kPeriod);
  expectIdle();
  const std::vector<PortWrite> normal = writesTo(pc::port::kPitChannel0, kPeriod);
  ASSERT_EQ(normal.size(), 2u);
  EXPECT_EQ(normal[0], (PortWrite{17 * kPeriod, pc::port::kPitChannel0, 0x00}));
  EXPECT_EQ(normal[1], (PortWrite{17 * kPeriod, pc::port::kPitChannel0, 0x00}));  // 65536
  const std::vector<PortWrite> gate = writesTo(pc::port::kSpeakerGate, kPeriod);
  ASSERT_EQ(gate.size(), 1u);
  EXPECT_EQ(gate[0].at, 17 * kPeriod);
  EXPECT_EQ(gate[0].value, otherBits) << "only the gate and data bits go off";
}

TEST_F(ToneGeneratorTest, RightAfterTheStartTheCallerMayBeTwoTonesAhead) {
  tones_.playTone(440, 1.0f);
  tones_.playTone(880, 1.0f);
  EXPECT_EQ(sim_.now(), 0);
  EXPECT_EQ(tones_.tonesWaiting(), 2);
  tones_.playTone(660, 1.0f);
  EXPECT_EQ(sim_.now(), 33 * kPeriod);
  sim_.advanceTo(120 * kPeriod);
  EXPECT_EQ(pitches(),
            (std::vector<Pitch>{{kPeriod, 2711}, {34 * kPeriod, 1355}, {67 * kPeriod, 1807}}));
  EXPECT_EQ(writesTo(pc::port::kSpeakerGate).back().at, 100 * kPeriod);
}

TEST_F(ToneGeneratorTest, ACallerThatComesLateRestartsThePlayerAfterAGap) {
  tones_.playTone(440, 0.023f);  // 1 period: over at period 2
  sim_.advanceTo(10 * kPeriod);
  expectIdle();
  tones_.playTone(880, 0.023f);
  EXPECT_EQ(sim_.now(), 10 * kPeriod);
  sim_.advanceTo(20 * kPeriod);
  EXPECT_EQ(pitches(), (std::vector<Pitch>{{kPeriod, 2711}, {11 * kPeriod, 1355}}));
  expectIdle();
}

TEST_F(ToneGeneratorTest, TonesKeepTheirOrderAcrossTheRingsWrap) {
  // 50 entries of 5 bytes run through the 192-byte ring more than once, and
  // some of them straddle its end.
  std::vector<Pitch> expected;
  for (int i = 0; i < 50; ++i) {
    const auto frequency = static_cast<std::int16_t>(37 + 97 * i);
    tones_.playTone(frequency, 0.023f);
    expected.push_back({(i + 1) * kPeriod, static_cast<std::uint16_t>(1193180 / frequency)});
  }
  sim_.advanceTo(60 * kPeriod);
  EXPECT_EQ(pitches(), expected);
  EXPECT_EQ(writesTo(pc::port::kSpeakerGate).back().at, 51 * kPeriod);
}

// --- The system clock while tones play ------------------------------------------------

TEST_F(ToneGeneratorTest, TheSavedTimerHandlerStillRunsOncePerClockTick) {
  // 2112 periods, 66 ClockTicks; 2113 fast interrupts with the first.
  tones_.playTone(440, 64.0f);
  std::vector<Clocks> ticked;
  std::uint32_t ticks = sim_.biosTicks();
  for (Clocks t = 0; t <= 2150 * kPeriod; t += kPeriod) {
    sim_.advanceTo(t);
    if (sim_.biosTicks() != ticks) ticked.push_back(t);
    ASSERT_LE(sim_.biosTicks() - ticks, 1u);
    ticks = sim_.biosTicks();
  }
  // Passed on at the first fast interrupt, then every 32nd, the last one at
  // the interrupt that stops the player; then the normal rate again.
  ASSERT_EQ(ticked.size(), 68u);
  for (std::size_t k = 0; k < 67; ++k) {
    EXPECT_EQ(ticked[k], kPeriod + static_cast<Clocks>(k) * pc::kClockTickClocks) << k;
  }
  EXPECT_EQ(ticked[67], 2113 * kPeriod + pc::kClockTickClocks);
}

TEST_F(ToneGeneratorTest, TheTimeOfDayKeepsPaceWhileTonesPlay) {
  SimPc quiet;  // the same machine without tones
  for (int i = 0; i < 40; ++i) tones_.playTone(440, 1.0f);
  const Clocks end = sim_.now();
  ASSERT_GT(end, 37 * pc::kClockTickClocks);
  quiet.advanceTo(end);
  // At most one ClockTick (5 or 6 hundredths) apart.
  EXPECT_NEAR(timeOfDay(sim_.pc().dos), timeOfDay(quiet.pc().dos), 0.07);
}

TEST_F(ToneGeneratorTest, TheChainPhaseGoesOnAcrossStartsAndStops) {
  tones_.playTone(440, 0.5f);  // 17 fast interrupts: passed on at the first
  sim_.advanceTo(17 * kPeriod);
  expectIdle();
  EXPECT_EQ(tones_.chainPhase(), 128);
  const std::uint32_t ticks = sim_.biosTicks();

  const Clocks restart = 20 * kPeriod;  // before the next normal tick is due
  sim_.advanceTo(restart);
  ASSERT_EQ(sim_.biosTicks(), ticks);
  tones_.playTone(440, 1.0f);
  // The 33rd fast interrupt of the process is the 16th of this run.
  sim_.advanceTo(restart + 15 * kPeriod);
  EXPECT_EQ(sim_.biosTicks(), ticks);
  sim_.advanceTo(restart + 16 * kPeriod);
  EXPECT_EQ(sim_.biosTicks(), ticks + 1);
}

}  // namespace
}  // namespace services
