#include "speaker/speaker_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "speaker/speaker_sound.h"
#include "speaker/tests/sound_analysis.h"

namespace speaker {
namespace {

constexpr double kFs = SpeakerSound::kSampleRate;

std::vector<float> sine(double hz, double amplitude, std::size_t count) {
  std::vector<float> s(count);
  for (std::size_t n = 0; n < count; ++n) {
    s[n] = static_cast<float>(amplitude *
                              std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(n) / kFs));
  }
  return s;
}

// The level of a steady sine of `hz` in samples [from, from + count), by
// its correlation with a sine and a cosine over whole periods.
double sineLevel(const std::vector<float>& s, double hz, std::size_t from, std::size_t count) {
  const double periods = std::floor(static_cast<double>(count) * hz / kFs);
  const auto n = static_cast<std::size_t>(periods * kFs / hz);
  double re = 0.0;
  double im = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    const double t = 2.0 * std::numbers::pi * hz * static_cast<double>(from + k) / kFs;
    re += s[from + k] * std::cos(t);
    im += s[from + k] * std::sin(t);
  }
  return 2.0 * std::hypot(re, im) / static_cast<double>(n);
}

// The show's kind of tones: 37 to 999 Hz, back to back, the speaker
// switched off now and then, from the exact renderer.
std::vector<float> toneScript(std::uint32_t seed, double seconds) {
  SpeakerSound s;
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::uint32_t> hz(37, 999);
  std::uniform_int_distribution<int> periods(1, 33);
  pc::Clocks at = 5'000;
  s.write({at, pc::port::kPitControl, 0xB6});
  bool on = false;
  const auto end = static_cast<pc::Clocks>(seconds * pc::kTimerInputHz);
  for (int k = 0; at < end; ++k) {
    if (k % 17 == 16 && on) {
      s.write({at, pc::port::kSpeakerGate, 0x00});
      on = false;
      at += 40 * pc::kPlayerPeriodClocks;
      continue;
    }
    const std::uint32_t d = static_cast<std::uint32_t>(pc::kTimerInputHz) / hz(random);
    s.write({at, pc::port::kPitChannel2, static_cast<std::uint8_t>(d & 0xFF)});
    s.write({at, pc::port::kPitChannel2, static_cast<std::uint8_t>(d >> 8)});
    if (!on) s.write({at, pc::port::kSpeakerGate, 0x03});
    on = true;
    at += periods(random) * pc::kPlayerPeriodClocks;
  }
  s.write({at, pc::port::kSpeakerGate, 0x00});
  std::vector<float> samples;
  s.renderUntil(at + pc::kTimerInputHz / 5, samples);
  return samples;
}

TEST(SpeakerOutput, NamesAreExactAndSpeakerAndNothingElse) {
  for (const SpeakerOutput o : {SpeakerOutput::exact, SpeakerOutput::speaker}) {
    EXPECT_EQ(speakerOutputNamed(speakerOutputName(o)), o);
  }
  EXPECT_EQ(speakerOutputName(SpeakerOutput::exact), "exact");
  EXPECT_EQ(speakerOutputName(SpeakerOutput::speaker), "speaker");
  for (const char* name : {"", "Exact", "SPEAKER", "speaker ", " exact", "ideal", "cone"}) {
    EXPECT_FALSE(speakerOutputNamed(name).has_value()) << "'" << name << "'";
  }
}

// The design meets its written target, and the filtering is that design: a
// steady sine comes out at the level the coefficients say, over the band
// and beyond it.
TEST(SpeakerModel, ASteadySineComesOutAtTheTargetsLevel) {
  double worstDesign = 0.0;
  for (double hz = 50.0; hz <= 10'000.0; hz *= 1.01) {
    worstDesign =
        std::max(worstDesign, std::fabs(SpeakerModel::responseDb(hz) - SpeakerModel::targetDb(hz)));
  }
  EXPECT_LT(worstDesign, 1.0);

  for (const double hz : {37.0, 60.0, 250.0, 410.0, 1000.0, 2800.0, 4000.0, 9000.0, 15'000.0}) {
    SCOPED_TRACE(hz);
    SpeakerModel model;
    std::vector<float> s = sine(hz, 0.25, 48'000);
    model.process(s.data(), s.size());
    // After 0.25 s the sections have settled; the level is read over the
    // rest.
    const double db = 20.0 * std::log10(sineLevel(s, hz, 12'000, 36'000) / 0.25);
    EXPECT_NEAR(db, SpeakerModel::responseDb(hz), 0.02);
  }
  EXPECT_NEAR(SpeakerModel::targetDb(420.0), 5.0, 1e-12);
  EXPECT_NEAR(SpeakerModel::targetDb(std::sqrt(1000.0 * 1400.0)), 0.5, 1e-12);
}

// The speaker switched on and left on (a level held for a long tone's
// half-cycle, or the gate's step): the output comes back to the centre and
// its mean is nothing.
TEST(SpeakerModel, AHeldLevelGivesNoOffset) {
  SpeakerModel model;
  std::vector<float> s(48'000, static_cast<float>(SpeakerSound::kAmplitude));
  model.process(s.data(), s.size());
  double sum = 0.0;
  for (const float v : s) sum += v;
  EXPECT_LT(std::fabs(sum / static_cast<double>(s.size())), 1e-6);
  for (std::size_t n = 4'800; n < s.size(); ++n) ASSERT_LT(std::fabs(s[n]), 1e-7F) << n;
  const SpeakerModel::Section& first = SpeakerModel::cascade().front();
  EXPECT_EQ(first.b0 + first.b1 + first.b2, 0.0);
}

// The stream and the recorder cut the same sound into different blocks, and
// the stream skips silences at rest: none of that may change a sample.
TEST(SpeakerModel, TheSamplesDoNotDependOnTheBlocks) {
  const std::vector<float> input = toneScript(7, 1.0);
  SpeakerModel whole;
  std::vector<float> expected = input;
  whole.process(expected.data(), expected.size());
  for (const std::size_t block :
       {std::size_t{1}, std::size_t{7}, std::size_t{256}, std::size_t{4'097}}) {
    SpeakerModel pieces;
    std::vector<float> got = input;
    for (std::size_t n = 0; n < got.size(); n += block) {
      pieces.process(got.data() + n, std::min(block, got.size() - n));
    }
    EXPECT_EQ(got, expected) << "blocks of " << block;
  }
}

// A model that has rung out after a sound is the model at rest, exactly: the
// next sound comes out as from a new one. So a stream that begins in a
// silence, or skips one, gives the samples of a model that saw it all.
TEST(SpeakerModel, ASoundRingsOutToRestExactly) {
  SpeakerModel silent;
  std::vector<float> nothing(4'800, 0.0F);
  silent.process(nothing.data(), nothing.size());
  EXPECT_TRUE(silent.atRest());
  for (const float v : nothing) ASSERT_EQ(v, 0.0F);

  // The script's last write switches the speaker off 0.2 s before its end.
  const std::vector<float> tone = toneScript(3, 0.3);
  const std::size_t off = tone.size() - 9'600 + 20;
  for (const double loudness : {1.0, 0.001}) {
    SCOPED_TRACE(loudness);
    SpeakerModel used;
    std::vector<float> first = tone;
    for (float& v : first) v = static_cast<float>(v * loudness);
    used.process(first.data(), off);
    EXPECT_FALSE(used.atRest());
    // It rings on after the speaker goes off, and is at rest well within
    // the 0.2 s.
    used.process(first.data() + off, first.size() - off);
    EXPECT_TRUE(used.atRest());
    EXPECT_NE(first[off + 10], 0.0F);
    std::vector<float> more(4'800, 0.0F);
    used.process(more.data(), more.size());
    for (const float v : more) ASSERT_EQ(v, 0.0F);

    SpeakerModel fresh;
    std::vector<float> again = tone;
    std::vector<float> expected = tone;
    used.process(again.data(), again.size());
    fresh.process(expected.data(), expected.size());
    EXPECT_EQ(again, expected);
  }
}

// Full scale is 1: the resonance lifts the tones near it, and a 16-bit file
// must not clip them. Every tone of the show's range, switched on at every
// moment of its cycle and changed back to back.
TEST(SpeakerModel, NoSampleReachesFullScale) {
  double loudest = 0.0;
  for (const std::uint32_t seed : {1u, 2u, 3u, 4u}) {
    std::vector<float> s = toneScript(seed, 3.0);
    SpeakerModel model;
    model.process(s.data(), s.size());
    loudest = std::max(loudest, sound_analysis::peak(s));
  }
  for (std::uint32_t hz = 300; hz <= 520; hz += 4) {
    SpeakerSound s;
    const std::uint32_t d = static_cast<std::uint32_t>(pc::kTimerInputHz) / hz;
    s.write({0, pc::port::kPitControl, 0xB6});
    s.write({0, pc::port::kPitChannel2, static_cast<std::uint8_t>(d & 0xFF)});
    s.write({0, pc::port::kPitChannel2, static_cast<std::uint8_t>(d >> 8)});
    s.write({100, pc::port::kSpeakerGate, 0x03});
    std::vector<float> samples;
    s.renderUntil(pc::kTimerInputHz / 5, samples);
    SpeakerModel model;
    model.process(samples.data(), samples.size());
    loudest = std::max(loudest, sound_analysis::peak(samples));
  }
  EXPECT_LT(loudest, 0.95);
  EXPECT_GT(loudest, 0.5);  // the model is not silent
}

}  // namespace
}  // namespace speaker
