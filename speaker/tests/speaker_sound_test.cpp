#include "speaker/speaker_sound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "speaker/tests/sound_analysis.h"

namespace speaker {
namespace {

using sound_analysis::crossings;
using sound_analysis::peak;

constexpr double kFs = SpeakerSound::kSampleRate;
constexpr double kA = SpeakerSound::kAmplitude;

void out(SpeakerSound& s, pc::Clocks at, std::uint16_t port, std::uint8_t value) {
  s.write(pc::PortWrite{at, port, value});
}

// The tone player's way: mode word, divisor low then high.
void divisor(SpeakerSound& s, pc::Clocks at, std::uint32_t d) {
  out(s, at, pc::port::kPitChannel2, static_cast<std::uint8_t>(d & 0xFF));
  out(s, at, pc::port::kPitChannel2, static_cast<std::uint8_t>(d >> 8));
}
void startTone(SpeakerSound& s, pc::Clocks at, std::uint32_t d) {
  out(s, at, pc::port::kPitControl, 0xB6);
  divisor(s, at, d);
  out(s, at, pc::port::kSpeakerGate, 0x33);
}

std::vector<float> renderSeconds(SpeakerSound& s, double seconds) {
  std::vector<float> samples;
  s.renderUntil(s.start() + static_cast<pc::Clocks>(seconds * pc::kTimerInputHz), samples);
  return samples;
}

// --- Silence ----------------------------------------------------------------

struct SilentCase {
  std::string name;
  std::vector<pc::PortWrite> writes;
};

class SilentTest : public ::testing::TestWithParam<SilentCase> {};

TEST_P(SilentTest, EverySampleIsZero) {
  SpeakerSound s;
  for (const auto& w : GetParam().writes) s.write(w);
  const auto samples = renderSeconds(s, 0.2);
  ASSERT_EQ(samples.size(), 9600u);
  for (std::size_t n = 0; n < samples.size(); ++n) ASSERT_EQ(samples[n], 0.0F) << "sample " << n;
  EXPECT_TRUE(s.quiet());
}

INSTANTIATE_TEST_SUITE_P(
    Speaker, SilentTest,
    ::testing::Values(
        SilentCase{"PowerOn", {}},
        SilentCase{"CountButGateOff",
                   {{100, 0x43, 0xB6}, {100, 0x42, 0x97}, {100, 0x42, 0x0A}, {100, 0x61, 0x32}}},
        SilentCase{"GateOnDataOff",
                   {{100, 0x43, 0xB6}, {100, 0x42, 0x97}, {100, 0x42, 0x0A}, {100, 0x61, 0x31}}},
        // The tone player switches the speaker on before the first count.
        SilentCase{"ModeWordWithoutCount", {{100, 0x43, 0xB6}, {100, 0x61, 0x33}}},
        SilentCase{"UltrasonicPause",  // divisor 18, about 66 kHz
                   {{100, 0x43, 0xB6}, {100, 0x42, 18}, {100, 0x42, 0}, {100, 0x61, 0x03}}},
        SilentCase{"RateGeneratorMode",  // mode 2 is not the square wave
                   {{100, 0x43, 0xB4}, {100, 0x42, 0x97}, {100, 0x42, 0x0A}, {100, 0x61, 0x03}}},
        SilentCase{"OtherPortsIgnored",
                   {{100, 0x40, 0x00}, {100, 0x40, 0x08}, {100, 0x20, 0x20}, {100, 0x21, 0xB8}}}),
    [](const auto& p) { return p.param.name; });

TEST(SpeakerSound, SilenceAfterTheGateGoesOffOnceTheLastStepHasRung) {
  SpeakerSound s;
  startTone(s, 0, 2711);
  const pc::Clocks off = 11'931;  // 10 ms
  out(s, off, pc::port::kSpeakerGate, 0x30);
  const auto samples = renderSeconds(s, 0.05);
  const auto offAt = static_cast<std::size_t>(s.samplePosition(off));
  EXPECT_GT(peak(samples, offAt - 40, offAt), 0.2);
  // The step's taps reach 16 samples past its edge, then exact silence.
  for (std::size_t n = offAt + 18; n < samples.size(); ++n) ASSERT_EQ(samples[n], 0.0F) << n;
  EXPECT_TRUE(s.quiet());
}

// --- Pitch and level ----------------------------------------------------------

struct PitchCase {
  std::uint32_t divisor;
  std::uint8_t modeWord = 0xB6;  // low byte then high byte
};

class PitchTest : public ::testing::TestWithParam<PitchCase> {};

TEST_P(PitchTest, ZeroCrossingsGiveTheDivisorsFrequencyAtAFixedLevel) {
  const auto [d, modeWord] = GetParam();
  SpeakerSound s;
  out(s, 0, pc::port::kPitControl, modeWord);
  if (modeWord == 0xB6) {
    divisor(s, 0, d);
  } else {
    out(s, 0, pc::port::kPitChannel2, static_cast<std::uint8_t>(d));  // low byte only
  }
  out(s, 0, pc::port::kSpeakerGate, 0x03);
  const auto samples = renderSeconds(s, 1.0);
  const auto up = crossings(samples, 0.0, +1, 100);
  ASSERT_GE(up.size(), 20u);
  const double measured = static_cast<double>(up.size() - 1) / (up.back() - up.front()) * kFs;
  const double expected = static_cast<double>(pc::kTimerInputHz) / d;
  EXPECT_NEAR(measured, expected, expected * 0.005);
  // A fixed level below full scale. Band-limited edges overshoot a little;
  // at 11.8 kHz only the fundamental is left, 4/pi of the square's level.
  const double top = peak(samples);
  EXPECT_GT(top, kA * 0.95);
  EXPECT_LT(top, kA * 1.35);
}

INSTANTIATE_TEST_SUITE_P(Speaker, PitchTest,
                         ::testing::Values(PitchCase{32248}, PitchCase{2711}, PitchCase{1194},
                                           PitchCase{2001}, PitchCase{101}, PitchCase{200, 0x96}),
                         [](const auto& p) { return "Divisor" + std::to_string(p.param.divisor); });

TEST(SpeakerSound, NoSampleAboveFullScaleOverEveryDivisorAndChange) {
  // A tone per divisor, 40 us each, from the highest audible one down: edges
  // as dense as the renderer ever sees, every change mid-cycle.
  SpeakerSound s;
  startTone(s, 0, SpeakerSound::kLowestAudibleDivisor);
  pc::Clocks at = 0;
  for (std::uint32_t d = SpeakerSound::kLowestAudibleDivisor; d < 4000; d += 7) {
    divisor(s, at, d);
    at += 48 + d % 13;
  }
  std::vector<float> samples;
  s.renderUntil(at + 5000, samples);
  EXPECT_LT(peak(samples), 1.0);
  EXPECT_LT(peak(samples), kA * 1.5);
}

// --- Exact positions ------------------------------------------------------------

// Clocks across one whole sample (24.86 clocks), so every fraction is met.
class PositionTest : public ::testing::TestWithParam<pc::Clocks> {};

constexpr double kPositionTolerance = 0.001;  // samples

// Where the steps found by level crossings lie exactly.
std::vector<double> steps(const std::vector<float>& samples, double level, int direction,
                          std::size_t begin = 0) {
  auto found = crossings(samples, level, direction, begin);
  for (double& p : found) p = sound_analysis::stepPosition(samples, p);
  return found;
}

TEST_P(PositionTest, GateOnLandsAtItsFractionalSamplePosition) {
  const pc::Clocks on = 50'000 + GetParam();
  SpeakerSound s;
  out(s, 0, pc::port::kPitControl, 0xB6);
  divisor(s, 0, 4000);
  out(s, on, pc::port::kSpeakerGate, 0x03);
  const auto samples = renderSeconds(s, 0.1);
  // The step from silence to +A passes A/2 near its edge.
  const auto up = steps(samples, kA / 2, +1);
  ASSERT_FALSE(up.empty());
  EXPECT_NEAR(up.front(), s.samplePosition(on), kPositionTolerance);
  // The wave starts high: its first fall is half a period later.
  const auto down = steps(samples, 0.0, -1, static_cast<std::size_t>(up.front()));
  ASSERT_FALSE(down.empty());
  EXPECT_NEAR(down.front(), s.samplePosition(on + 2000), kPositionTolerance);
}

TEST_P(PositionTest, GateOffLandsAtItsFractionalSamplePosition) {
  const pc::Clocks off = 51'000 + GetParam();
  SpeakerSound s;
  startTone(s, 0, 4000);  // edges at whole multiples of 2000 clocks
  out(s, off, pc::port::kSpeakerGate, 0x00);
  const auto samples = renderSeconds(s, 0.1);
  // From 50000 to 52000 the wave is low (-A): the step to silence passes -A/2.
  const auto up = steps(samples, -kA / 2, +1, 100);
  ASSERT_FALSE(up.empty());
  EXPECT_NEAR(up.back(), s.samplePosition(off), kPositionTolerance);
}

// What a recorder or a closing device renders up to: the step to silence is
// still ringing two samples before, and every sample from there is silent.
TEST_P(PositionTest, TheStepToSilenceHasRungOutAtSamplesToSettle) {
  const pc::Clocks off = 51'000 + GetParam();
  SpeakerSound s(1'000);
  startTone(s, 1'000, 4000);
  out(s, off, pc::port::kSpeakerGate, 0x00);
  const auto settled = static_cast<std::size_t>(s.samplesToSettle(off));
  EXPECT_EQ(s.samplesToSettle(off), SpeakerSound::samplesToSettle(1'000, off));
  const auto samples = renderSeconds(s, 0.1);
  ASSERT_GT(samples.size(), settled + 100);
  EXPECT_NE(samples[settled - 2], 0.0F);
  for (std::size_t n = settled; n < samples.size(); ++n) ASSERT_EQ(samples[n], 0.0F) << n;
}

TEST_P(PositionTest, ANewCountTakesEffectAtOnceKeepingTheLevel) {
  const pc::Clocks change = 51'000 + GetParam();  // the wave is low from 50000 to 52000
  SpeakerSound s;
  startTone(s, 0, 4000);
  divisor(s, change, 3001);  // odd: high 1501 clocks, low 1500
  const auto samples = renderSeconds(s, 0.1);
  const auto begin = static_cast<std::size_t>(s.samplePosition(change)) - 80;
  const auto up = steps(samples, 0.0, +1, begin);
  const auto down = steps(samples, 0.0, -1, begin);
  ASSERT_GE(up.size(), 2u);
  ASSERT_GE(down.size(), 2u);
  // The old tone's last fall, then the low level held from the change: a
  // fresh low half-cycle of the new count, then a high one.
  EXPECT_NEAR(down[0], s.samplePosition(50'000), kPositionTolerance);
  EXPECT_NEAR(up[0], s.samplePosition(change + 1500), kPositionTolerance);
  EXPECT_NEAR(down[1], s.samplePosition(change + 1500 + 1501), kPositionTolerance);
  EXPECT_NEAR(up[1], s.samplePosition(change + 3001 + 1500), kPositionTolerance);
}

INSTANTIATE_TEST_SUITE_P(Speaker, PositionTest, ::testing::Range<pc::Clocks>(0, 25, 3));

TEST(SpeakerSound, PositionsDoNotDriftOverTenMinutes) {
  // Sample n stands for n * 1193180 / 48000 clocks exactly.
  const pc::Clocks minutes = 600 * pc::kTimerInputHz;
  SpeakerSound s(minutes * 7);
  EXPECT_EQ(s.samplesBefore(minutes * 8), 600 * 48'000);
  EXPECT_EQ(s.samplePosition(minutes * 8 + 59'659), 600.0 * 48'000 + 2400);
  // A tone ten minutes in lands where it should.
  SpeakerSound t(0);
  startTone(t, minutes + 10, 2000);
  std::vector<float> skip(4096);
  std::int64_t skipped = 0;
  const std::int64_t before = t.samplesBefore(minutes) - 100;
  while (skipped < before) {
    const auto n = std::min<std::int64_t>(4096, before - skipped);
    t.render(skip.data(), static_cast<std::size_t>(n));
    skipped += n;
  }
  std::vector<float> samples(400);
  t.render(samples.data(), samples.size());
  const auto up = steps(samples, kA / 2, +1);
  ASSERT_FALSE(up.empty());
  EXPECT_NEAR(up.front() + static_cast<double>(skipped), t.samplePosition(minutes + 10),
              kPositionTolerance);
}

TEST(SpeakerSound, AWriteTooLateLandsAtTheFirstMomentStillOpen) {
  SpeakerSound s;
  out(s, 0, pc::port::kPitControl, 0xB6);
  divisor(s, 0, 4000);
  std::vector<float> first(1000);
  s.render(first.data(), first.size());
  out(s, 100, pc::port::kSpeakerGate, 0x03);  // long past
  std::vector<float> rest(1000);
  s.render(rest.data(), rest.size());
  const auto up = steps(rest, kA / 2, +1);
  ASSERT_FALSE(up.empty());
  EXPECT_NEAR(up.front() + 1000, s.samplePosition(s.writesNeededBefore(1000)), kPositionTolerance);
  EXPECT_EQ(peak(first), 0.0);
}

TEST(SpeakerSound, SameWritesSameSamplesWhateverTheBlockSize) {
  auto script = [](SpeakerSound& s) {
    startTone(s, 1234, 2711);
    divisor(s, 40'000, 1194);
    out(s, 61'111, pc::port::kSpeakerGate, 0x01);
    out(s, 70'001, pc::port::kSpeakerGate, 0x03);
    divisor(s, 90'000, 32'248);
    out(s, 150'000, pc::port::kSpeakerGate, 0x00);
  };
  SpeakerSound whole;
  script(whole);
  std::vector<float> expected(10'000);
  whole.render(expected.data(), expected.size());
  for (std::size_t block : {1u, 7u, 256u, 513u}) {
    SpeakerSound pieces;
    script(pieces);
    std::vector<float> got(expected.size());
    for (std::size_t n = 0; n < got.size(); n += block) {
      pieces.render(got.data() + n, std::min(block, got.size() - n));
    }
    EXPECT_EQ(got, expected) << "blocks of " << block;
  }
}

// --- Aliasing ---------------------------------------------------------------------

class AliasTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(AliasTest, EnergyAwayFromTheHarmonicsIs60dBBelowTheTone) {
  const std::uint32_t d = GetParam();
  SpeakerSound s;
  startTone(s, 0, d);
  const auto samples = renderSeconds(s, 1.5);
  const double f0 = static_cast<double>(pc::kTimerInputHz) / d;
  EXPECT_LT(sound_analysis::nonHarmonicDb(samples, 4000, 65'536, f0, kFs), -60.0);
}

// 37, 123, 440, 733 and 999 Hz, and an odd divisor near the top.
INSTANTIATE_TEST_SUITE_P(Speaker, AliasTest,
                         ::testing::Values(32'248u, 9'700u, 2'711u, 1'627u, 1'194u, 1'195u));

}  // namespace
}  // namespace speaker

namespace speaker {
namespace {

// The audio device's stream begins wherever the device opened; the
// recorder's file at machine time 0. Both give the very same samples where
// both render, so a run and its replay can be compared sample by sample.
TEST(SpeakerSoundGrid, RenderersStartedAnywhereGiveTheSameSamples) {
  const std::vector<pc::PortWrite> writes = {
      {30'000, 0x43, 0xB6}, {30'000, 0x42, 0x97}, {30'000, 0x42, 0x0A}, {30'001, 0x61, 0x03},
      {41'117, 0x42, 0x55}, {41'117, 0x42, 0x03}, {60'001, 0x61, 0x00}};
  SpeakerSound file(0);
  for (const auto& w : writes) file.write(w);
  std::vector<float> whole(4'000);
  file.render(whole.data(), whole.size());
  for (const pc::Clocks start :
       {pc::Clocks{1}, pc::Clocks{24}, pc::Clocks{25}, pc::Clocks{7'777}, pc::Clocks{29'000}}) {
    SCOPED_TRACE(start);
    SpeakerSound stream(start);
    for (const auto& w : writes) stream.write(w);
    std::vector<float> part(2'000);
    stream.render(part.data(), part.size());
    // The stream's sample 0 is the grid's sample at or before its start
    // (sample k at k * 59659 / 2400 clocks).
    const std::int64_t first = start * 2'400 / 59'659;
    for (std::size_t n = 0; n < part.size(); ++n) {
      ASSERT_EQ(part[n], whole[static_cast<std::size_t>(first) + n]) << n;
    }
  }
}

}  // namespace
}  // namespace speaker
