/*
 * Checks SpeakerChain by feeding one short tone through it and through a separately driven
 * SpeakerSound and SpeakerModel, which serve as the reference. Writes go in first, in clock order,
 * and samples are then drawn by render or finish. The exact output must equal the renderer's
 * samples, while the speaker output also passes through the model, whose ringing outlasts the last
 * write.
 */
#include "speaker/speaker_chain.h"

#include <gtest/gtest.h>

#include <vector>

namespace speaker {
namespace {

// A 440 Hz tone from `on` to `off`.
std::vector<pc::PortWrite> tone(pc::Clocks on, pc::Clocks off) {
  // The divisor goes low byte first after the mode word: 0x0A97 is 2711, and 1193180 / 2711 is
  // about 440.1 Hz.
  return {{on, pc::port::kPitControl, 0xB6},
          {on, pc::port::kPitChannel2, 0x97},
          {on, pc::port::kPitChannel2, 0x0A},
          {on, pc::port::kSpeakerGate, 0x03},
          {off, pc::port::kSpeakerGate, 0x00}};
}

TEST(SpeakerChain, GivesTheRenderersSamplesThroughTheModelForTheSpeakersOutput) {
  const std::vector<pc::PortWrite> writes = tone(1000, 30'000);
  for (const SpeakerOutput output : {SpeakerOutput::exact, SpeakerOutput::speaker}) {
    SpeakerSound sound;
    SpeakerModel model;
    SpeakerChain chain(output);
    for (const pc::PortWrite& w : writes) {
      sound.write(w);
      chain.write(w);
    }
    std::vector<float> expected(3000), got(3000);
    sound.render(expected.data(), expected.size());
    if (output == SpeakerOutput::speaker) model.process(expected.data(), expected.size());
    // In uneven blocks: the same samples.
    for (std::size_t at = 0, block = 1; at < got.size(); at += block, block = block * 3 + 1) {
      // Blocks grow 1, 4, 13, 40 and so on; the min trims the last one to the samples left.
      chain.render(got.data() + at, std::min(block, got.size() - at));
    }
    EXPECT_EQ(got, expected) << speakerOutputName(output);
    // The gate closes near sample 1207, so by 3000 the step has rung out but the model has not.
    EXPECT_EQ(chain.silent(), output == SpeakerOutput::exact) << speakerOutputName(output);
  }
}

TEST(SpeakerChain, FinishesAtTheEndOrWhenTheLastWritesStepAndTheModelHaveRungOut) {
  const SpeakerSound grid;
  const pc::Clocks off = 30'000;
  const std::int64_t settled = grid.samplesToSettle(off);
  struct Case {
    pc::Clocks end;
    std::int64_t samples;
  };
  // The later of the two limits wins: settling when the end is the last write, the end itself when
  // it is 100'000 clocks on.
  for (const Case& c :
       {Case{off, settled}, Case{off + 100'000, grid.samplesBefore(off + 100'000)}}) {
    SpeakerChain exact;
    for (const pc::PortWrite& w : tone(1000, off)) exact.write(w);
    EXPECT_EQ(exact.samplesToEnd(c.end), c.samples);
    std::vector<float> samples(7, 0.5F);  // appended to what is there
    exact.finish(c.end, samples);
    EXPECT_EQ(std::ssize(samples), 7 + c.samples);
    EXPECT_EQ(samples[6], 0.5F);

    SpeakerChain speaker(SpeakerOutput::speaker);
    for (const pc::PortWrite& w : tone(1000, off)) speaker.write(w);
    std::vector<float> rung;
    speaker.finish(c.end, rung);
    EXPECT_TRUE(speaker.silent());
    EXPECT_GE(std::ssize(rung), c.samples);
    if (c.end == off) {
      EXPECT_GT(std::ssize(rung), c.samples);  // the cone rang on
    }
    // The model's tail is added in whole blocks of 480 samples, 10 ms each, possibly none.
    EXPECT_EQ((std::ssize(rung) - c.samples) % 480, 0);
  }
}

TEST(SpeakerChain, AResetForgetsTheWritesAndTheirTail) {
  SpeakerChain chain(SpeakerOutput::speaker);
  for (const pc::PortWrite& w : tone(1000, 30'000)) chain.write(w);
  std::vector<float> samples(500);
  // 500 samples reach about clock 12'400, so the gate-off at 30'000 is still pending when the
  // reset comes.
  chain.render(samples.data(), samples.size());
  ASSERT_FALSE(chain.silent());
  chain.reset(0);
  EXPECT_TRUE(chain.silent());
  EXPECT_FALSE(chain.lastWrite());
  EXPECT_EQ(chain.samplesToEnd(10'000), chain.sound().samplesBefore(10'000));
  chain.render(samples.data(), samples.size());
  for (const float v : samples) ASSERT_EQ(v, 0.0F);
}

}  // namespace
}  // namespace speaker
