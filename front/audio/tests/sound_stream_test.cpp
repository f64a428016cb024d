#include "front/audio/sound_stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "speaker/speaker_sound.h"
#include "speaker/tests/sound_analysis.h"

namespace front::audio {
namespace {

using pc::Clocks;
using pc::kTimerInputHz;
using pc::PortWrite;
using speaker::SpeakerSound;
using speaker::sound_analysis::peak;

constexpr double kA = SpeakerSound::kAmplitude;

// A stream on a ring, with machine time set by the test.
struct Bench {
  explicit Bench(Clocks start, SoundStream::Options options = {.delay = 20'000})
      : machine(start),
        stream(
            ring, [this] { return machine; }, options) {}
  void write(const PortWrite& w) { ASSERT_TRUE(ring.push(w)); }
  std::vector<float> pull(std::size_t count) {
    std::vector<float> block(count);
    stream.pull(block.data(), block.size());
    return block;
  }

  Clocks machine;
  WriteRing ring;
  SoundStream stream;
};

std::vector<float> render(SpeakerSound& s, std::size_t count) {
  std::vector<float> samples(count);
  s.render(samples.data(), samples.size());
  return samples;
}

TEST(SoundStream, RendersTheWritesAFixedDelayBehindMachineTime) {
  Bench b(5'000'000);
  std::vector<float> got = b.pull(256);  // the stream begins
  ASSERT_TRUE(b.stream.streamStart().has_value());
  // The delay behind machine time, at the 48 kHz grid's sample at or
  // before it (the grid every renderer shares, from machine time 0).
  const Clocks start = *b.stream.streamStart();
  EXPECT_LE(start, 5'000'000 - 20'000);
  EXPECT_GT(start, 5'000'000 - 20'000 - 25);

  // The same writes rendered directly from the stream's start.
  SpeakerSound reference(*b.stream.streamStart());
  std::vector<float> expected = render(reference, 256);
  const std::vector<PortWrite> script = {{5'001'000, 0x43, 0xB6}, {5'001'000, 0x42, 0x97},
                                         {5'001'000, 0x42, 0x0A}, {5'001'000, 0x61, 0x03},
                                         {5'030'017, 0x42, 0xAA}, {5'030'017, 0x42, 0x04},
                                         {5'090'000, 0x61, 0x00}};
  for (const auto& w : script) reference.write(w);
  // Every write is made at its own machine time, the blocks pulled as time
  // goes on; the last write is made long before its block (a machine whose
  // time runs ahead).
  std::size_t next = 0;
  for (int block = 1; block < 40; ++block) {
    b.machine += 256 * 24;  // a little less than one block of machine time
    while (next < script.size() && script[next].at <= b.machine) b.write(script[next++]);
    if (block == 5) {
      b.write(script.back());
      next = script.size();
    }
    const auto part = b.pull(256);
    got.insert(got.end(), part.begin(), part.end());
    const auto want = render(reference, 256);
    expected.insert(expected.end(), want.begin(), want.end());
  }
  EXPECT_EQ(got, expected);
  EXPECT_GT(peak(got), 0.2);
  EXPECT_EQ(b.stream.samplesRendered(), 40 * 256);
  EXPECT_TRUE(b.stream.quiet());
}

// A device that comes late: writes made before its stream begins still land
// on their own samples, if they are recent enough; older ones take effect at
// the stream's first sample.
TEST(SoundStream, WritesMadeBeforeTheStreamBeginsAreKept) {
  struct Case {
    const char* name;
    Clocks waited;  // from the first write to the first pull
    bool exact;     // the stream begins early enough for the write
  };
  const Case cases[] = {{"a device ready 100 ms late", 119'318, true},
                        {"one ready 1 s late", 1'193'180, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b(5'000'000, {.delay = 20'000, .longestHold = 300'000});
    const std::vector<PortWrite> tone = {{b.machine, 0x43, 0xB6},
                                         {b.machine, 0x42, 0x97},
                                         {b.machine, 0x42, 0x0A},
                                         {b.machine + 500, 0x61, 0x03}};
    for (const auto& w : tone) b.write(w);
    b.machine += c.waited;
    const auto got = b.pull(4800);
    ASSERT_TRUE(b.stream.streamStart().has_value());
    const Clocks start = *b.stream.streamStart();
    EXPECT_GT(peak(got), 0.2);
    if (c.exact) {
      // Rendered as if the stream had begun before the first write.
      EXPECT_LT(start, tone.front().at);
      EXPECT_GE(start, tone.front().at - 2000);
      SpeakerSound reference(start);
      for (const auto& w : tone) reference.write(w);
      EXPECT_EQ(got, render(reference, got.size()));
    } else {
      // The usual delay (to the grid's sample at or before it); the speaker
      // is on from the first sample.
      EXPECT_LE(start, b.machine - 20'000);
      EXPECT_GT(start, b.machine - 20'000 - 25);
      EXPECT_NEAR(std::fabs(got[20]), kA, 0.05);
    }
  }
}

// The device closed in a silence and opened again: the new stream begins at
// the sample its machine time stands for, and every sample from there is the
// one a renderer that never stopped would give. While it was closed, the
// samples counted on only when nothing was left to render.
TEST(SoundStream, AStreamStartedAgainAfterASilenceKeepsTheTimeline) {
  Bench b(1'000'000);
  b.pull(256);
  SpeakerSound reference(*b.stream.streamStart());
  render(reference, 256);
  // A tone, then the speaker off; the blocks go on for a while.
  const std::vector<PortWrite> first = {{1'001'000, 0x43, 0xB6},
                                        {1'001'000, 0x42, 0x00},
                                        {1'001'000, 0x42, 0x08},
                                        {1'001'000, 0x61, 0x03},
                                        {1'010'000, 0x61, 0x00}};
  for (const auto& w : first) {
    b.write(w);
    reference.write(w);
  }
  for (int k = 0; k < 40; ++k) {
    b.machine += 256 * 25;
    ASSERT_EQ(b.pull(256), render(reference, 256)) << "block " << k;
  }
  // Closed for 3 s. Catching up while a write waits does nothing (the write
  // would be lost); with none it counts on to two blocks behind the delay.
  b.stream.restart();
  const std::int64_t closedAt = b.stream.samplesRendered();
  b.machine += kTimerInputHz;
  ASSERT_TRUE(b.ring.push({b.machine - 100, 0x42, 0x00}));
  b.stream.keepUp();
  EXPECT_EQ(b.stream.samplesRendered(), closedAt);
  b.ring.pop();
  b.stream.keepUp();
  EXPECT_EQ(b.stream.samplesRendered(), reference.samplesBefore(b.machine - 20'000) - 512);
  b.machine += 2 * kTimerInputHz;
  // The next write (the gate alone: the count stays) opens it again.
  const PortWrite on{b.machine - 3000, 0x61, 0x03};
  const PortWrite off{b.machine + 9000, 0x61, 0x00};
  b.write(on);
  b.write(off);
  const auto got = b.pull(2400);
  const std::int64_t from = b.stream.segmentStart();
  EXPECT_EQ(from, reference.samplesBefore(b.machine - 20'000));
  const auto skipped =
      render(reference, static_cast<std::size_t>(from - reference.samplesRendered()));
  EXPECT_EQ(peak(skipped), 0.0);
  reference.write(on);
  reference.write(off);
  EXPECT_EQ(got, render(reference, got.size()));
  EXPECT_GT(peak(got), 0.2);
  EXPECT_EQ(b.stream.samplesRendered(), from + 2400);
}

}  // namespace
}  // namespace front::audio
