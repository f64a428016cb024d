// The speaker's two sounds over whole recorded shows: the audio device's
// stream plays what the recorder writes, sample for sample, in both; the
// speaker's model keeps the sound centred; the exact sound is what it was
// before the model came.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "front/audio/sound_stream.h"
#include "front/audio/write_ring.h"
#include "recorder/show_recording.h"
#include "recorder/sound_file.h"
#include "speaker/speaker_model.h"
#include "speaker/speaker_sound.h"
#include "speaker/tests/sound_analysis.h"

namespace {

using front::audio::SoundStream;
using front::audio::WriteRing;
using pc::Clocks;
using pc::kTimerInputHz;
using speaker::SpeakerOutput;
using speaker::SpeakerSound;

// 07:30:15.25, the key 2.5 s after the prompt: other tones, a longer show.
recorder::ShowSettings otherShow() {
  recorder::ShowSettings s;
  s.startHundredths = ((7 * 60 + 30) * 60 + 15) * 100 + 25;
  s.keyAfterPrompt = kTimerInputHz * 5 / 2;
  return s;
}

// The device's side as the audio output drives it, with machine time set by
// the test: the writes reach the ring at their stamps, the device asks for
// blocks of 256 as time goes on, and may close and open again.
class DeviceRun {
 public:
  // The audio output's own: blocks of 256, writers up to 8 ms late.
  static inline const Clocks kDelay = SoundStream::smallestDelay(256, kTimerInputHz / 125);

  DeviceRun(const recorder::Recording& recording, SpeakerOutput output, Clocks opensAt)
      : recording_(recording),
        machine_(opensAt),
        stream_(
            ring_, [this] { return machine_; },
            SoundStream::Options{.delay = kDelay, .output = output}) {
    writeUpTo(machine_);
  }

  // Plays (or, closed, only lets time pass) until machine time `until`;
  // returns the grid's index of each sample played, with the sample.
  void play(Clocks until, bool open) {
    while (machine_ < until) {
      machine_ += SpeakerSound::clocksForSamples(256);
      writeUpTo(machine_);
      if (!open) {
        stream_.keepUp();
        continue;
      }
      std::vector<float> block(256);
      stream_.pull(block.data(), block.size());
      const std::int64_t first = gridIndex() + stream_.samplesRendered() - 256;
      for (std::size_t k = 0; k < block.size(); ++k) {
        played_.push_back({first + static_cast<std::int64_t>(k), block[k]});
      }
    }
  }
  void close() { stream_.restart(); }

  struct Played {
    std::int64_t at;  // the grid's sample, from machine time 0
    float value;
  };
  const std::vector<Played>& played() const { return played_; }

 private:
  void writeUpTo(Clocks t) {
    while (next_ < recording_.portWrites.size() && recording_.portWrites[next_].at <= t) {
      ASSERT_TRUE(ring_.push(recording_.portWrites[next_++]));
    }
  }
  // The grid's index of the stream's sample 0 (sample k of the grid is at
  // k * 59659 / 2400 clocks; the stream's start is that, rounded up).
  std::int64_t gridIndex() const { return *stream_.streamStart() * 2'400 / 59'659; }

  const recorder::Recording& recording_;
  Clocks machine_;
  WriteRing ring_;
  SoundStream stream_;
  std::size_t next_ = 0;
  std::vector<Played> played_;
};

Clocks firstSound(const recorder::Recording& r) {
  for (const pc::PortWrite& w : r.portWrites) {
    if (w.port == pc::port::kSpeakerGate && (w.value & 0x03) == 0x03) return w.at;
  }
  return 0;
}

// A device that opens before the tones or late for them, and one closed and
// opened again while a tone plays (the stream skips what it did not play,
// rendering it, and the model with it) or in the silence after the tones,
// while the model still rings: in each, the samples played are the
// recorder's, in both sounds.
TEST(SpeakerOutputs, TheDevicesStreamPlaysTheRecordersSamples) {
  const recorder::Recording recording = recorder::recordShow(recorder::ShowSettings{});
  const Clocks sound = firstSound(recording);
  const Clocks lastWrite = recording.portWrites.back().at;
  const Clocks delay = DeviceRun::kDelay;
  ASSERT_GT(sound, kTimerInputHz);
  struct Case {
    const char* name;
    Clocks opensAt;
    Clocks closesAt;  // 0: stays open
    Clocks closedFor;
  };
  const Case cases[] = {
      {"open from before the first tone", sound - kTimerInputHz / 2, 0, 0},
      {"open 10 ms after the first tone", sound + kTimerInputHz / 100, 0, 0},
      {"closed for 50 ms in a tone", sound - kTimerInputHz / 2, sound + kTimerInputHz / 3,
       kTimerInputHz / 20},
      {"closed as the last tone has just rung out, for 20 ms", sound - kTimerInputHz / 2,
       lastWrite + delay + kTimerInputHz / 200, kTimerInputHz / 50},
  };
  for (const SpeakerOutput output : {SpeakerOutput::exact, SpeakerOutput::speaker}) {
    const std::vector<float> file = recorder::speakerSamples(recording, output);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::string(speaker::speakerOutputName(output)));
      DeviceRun device(recording, output, c.opensAt);
      if (c.closesAt != 0) {
        device.play(c.closesAt, true);
        device.close();
        device.play(c.closesAt + c.closedFor, false);
      }
      device.play(recording.end + kTimerInputHz / 2, true);

      std::size_t compared = 0;
      double loudest = 0.0;
      for (const DeviceRun::Played& p : device.played()) {
        if (p.at >= std::ssize(file)) break;
        ASSERT_EQ(p.value, file[static_cast<std::size_t>(p.at)]) << "grid sample " << p.at;
        loudest = std::max(loudest, std::fabs(double{p.value}));
        ++compared;
      }
      EXPECT_GT(compared, 96'000u);
      EXPECT_GT(loudest, 0.2);
    }
  }
}

// The mean of the sound over each 100 ms, weighted by a Blackman-Harris
// window so that a steady tone of 40 Hz or more adds nothing to it (the
// plain mean of 100 ms holds up to a half-period of any tone, which is no
// offset): the level the sound is pushed off centre to, sliding on 10 ms at
// a time. The worst, in full scale.
double worstOffset(const std::vector<float>& s) {
  return speaker::sound_analysis::worstWindowMean(s, true);
}

// The speaker's model takes out what the exact square wave holds below its
// tones: a short low tone, or a change of tone that keeps the level, holds
// the speaker to one side for milliseconds (the exact sound's offset is
// shown for comparison: it is the square wave's own).
TEST(SpeakerOutputs, TheSpeakersSoundStaysCentredOverTheWholeShow) {
  for (const recorder::ShowSettings& settings : {recorder::ShowSettings{}, otherShow()}) {
    const recorder::Recording recording = recorder::recordShow(settings);
    const double model = worstOffset(recorder::speakerSamples(recording, SpeakerOutput::speaker));
    const double exact = worstOffset(recorder::speakerSamples(recording, SpeakerOutput::exact));
    EXPECT_LT(model, 0.001) << "the exact sound's worst offset: " << exact;
    EXPECT_GT(exact, 10 * model);
  }
}

// FNV-1a over the samples' bits.
std::uint64_t digest(const std::vector<float>& samples) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (const float v : samples) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 4; ++i) {
      h ^= (bits >> (8 * i)) & 0xFF;
      h *= 0x100000001b3ULL;
    }
  }
  return h;
}

// The exact sound is bit for bit the renderer's as it was before the
// speaker's model came: the digests of two whole shows' samples, taken then.
TEST(SpeakerOutputs, TheExactSoundIsWhatItWas) {
  const struct {
    const char* name;
    recorder::ShowSettings settings;
    std::size_t samples;
    std::uint64_t digest;
  } cases[] = {
      {"the recorder's defaults", recorder::ShowSettings{}, 237'918, 0xea455e7048bb73e6ULL},
      {"07:30:15.25, the key after 2.5 s", otherShow(), 323'512, 0x0c6ec1fddc6a5fc9ULL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> samples =
        recorder::speakerSamples(recorder::recordShow(c.settings), SpeakerOutput::exact);
    EXPECT_EQ(samples.size(), c.samples);
    EXPECT_EQ(digest(samples), c.digest);
  }
}

}  // namespace
