#include "front/audio/audio_out.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "front/audio/tests/paced_script.h"
#include "speaker/speaker_sound.h"
#include "speaker/tests/sound_analysis.h"

namespace front::audio {
namespace {

using namespace std::chrono_literals;
using pc::Clocks;
using pc::kTimerInputHz;
using pc::PortWrite;
using speaker::SpeakerSound;
using speaker::sound_analysis::crossings;
using speaker::sound_analysis::peak;
using testing::playScript;
using testing::readSamples;
using testing::ScriptEntry;
using testing::SteadyMachineClock;
using testing::tempPath;

constexpr double kA = SpeakerSound::kAmplitude;
constexpr double kClocksPerSample = static_cast<double>(kTimerInputHz) / SpeakerSound::kSampleRate;

double samplesAfter(Clocks t, Clocks start) {
  return static_cast<double>(t - start) / kClocksPerSample;
}

TEST(AudioOutBuffer, AFullRingDropsWritesInsteadOfBlocking) {
  AudioOut audio([] { return Clocks{0}; }, AudioOut::Options{.device = false});
  for (std::size_t k = 0; k < AudioOut::kQueueSize + 100; ++k) {
    audio.portWrite({static_cast<Clocks>(k), 0x61, 0x00});
  }
  EXPECT_EQ(audio.writesDropped(), 100u);
}

// --- No device, and saying nothing -------------------------------------------------

// Standard error captured in a file for the life of the object.
class CapturedStderr {
 public:
  CapturedStderr() : path_(tempPath("audio_stderr")) {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  std::string finish() {
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    std::string text = testing::readText(path_);
    std::remove(path_.c_str());
    return text;
  }

 private:
  std::string path_;
  int saved_ = -1;
};

struct QuietCase {
  std::string name;
  const char* driver;
  const char* library;
  std::optional<bool> plays;  // unset: depends on the machine
  // Closing finds the device thread done. Unset for ALSA: shutting it down
  // joins its hot-plug thread, which looks every 100 ms, so on a slow build
  // that can outlast the bound and leave the thread behind.
  bool closesInTime = true;
};

void PrintTo(const QuietCase& c, std::ostream* os) {
  *os << c.name;
}

class QuietTest : public ::testing::TestWithParam<QuietCase> {};

// Whatever becomes of the device, nothing reaches the terminal, the writes
// are taken and close() has nothing to wait for.
TEST_P(QuietTest, SaysNothingWhateverBecomesOfTheDevice) {
  const QuietCase& c = GetParam();
  ::setenv("SDL_AUDIODRIVER", c.driver, 1);
  ::setenv("SDL_DISKAUDIOFILE", tempPath("audio_quiet").c_str(), 1);
  // A sound server that is not there.
  ::setenv("PULSE_SERVER", ("unix:" + tempPath("no_sound_server")).c_str(), 1);
  CapturedStderr captured;
  bool playing = false;
  AudioOut::Closed closed = AudioOut::Closed::deviceLeftBehind;
  std::uint64_t dropped = 1;
  {
    SteadyMachineClock clock;
    AudioOut audio([&] { return clock.now(); }, AudioOut::Options{.library = c.library});
    audio.portWrite({clock.now(), 0x61, 0x03});
    playing = audio.playing();
    audio.portWrite({clock.now(), 0x61, 0x00});
    dropped = audio.writesDropped();
    closed = audio.close();
  }
  const std::string said = captured.finish();
  std::remove(tempPath("audio_quiet").c_str());
  ::unsetenv("PULSE_SERVER");
  EXPECT_EQ(said, "");
  EXPECT_EQ(dropped, 0u);
  if (c.closesInTime) {
    EXPECT_EQ(closed, AudioOut::Closed::finished);
  }
  if (c.plays) {
    EXPECT_EQ(playing, *c.plays);
  }
}

INSTANTIATE_TEST_SUITE_P(AudioOut, QuietTest,
                         ::testing::Values(
                             // ALSA on a machine without a sound card prints a page of errors
                             // unless silenced; where there is a card it may play.
                             QuietCase{"Alsa", "alsa", SdlLibrary::kName, std::nullopt, false},
                             QuietCase{"UnknownDriver", "no-such-driver", SdlLibrary::kName, false},
                             QuietCase{"NoSoundServer", "pulseaudio", SdlLibrary::kName, false},
                             // The disk writer announces itself through SDL's log.
                             QuietCase{"DiskWriter", "disk", SdlLibrary::kName, true},
                             QuietCase{"NoMediaLibrary", "disk", "libno-such-media-library.so.0",
                                       false},
                             QuietCase{"ALibraryWithoutItsFunctions", "disk", "libm.so.6", false}),
                         [](const auto& p) { return p.param.name; });

// --- Through SDL's disk writer ------------------------------------------------

void useDiskWriter(const std::string& file, const char* delayMs) {
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  if (delayMs != nullptr) {
    ::setenv("SDL_DISKAUDIODELAY", delayMs, 1);
  } else {
    ::unsetenv("SDL_DISKAUDIODELAY");  // paced like a sound card
  }
}

// What a device that opened once wrote: SDL's own blocks of silence while the
// device was still paused, the stream whole, and at times one more block of
// silence SDL's thread wrote after the stream's last (whether it does is a
// race inside SDL's close). So the stream lies in the file on the grid of
// whole blocks, up to a few blocks either way; it is the one whose first
// sound is nearest `firstEdge` (the first tone's edge, in stream samples:
// the blocks lie 256 samples apart, and the edges are checked to the sample
// after this). Returns the stream.
std::vector<float> streamInFile(const std::string& file, std::int64_t streamSamples,
                                double firstEdge) {
  constexpr std::int64_t kBlock = AudioOut::Options{}.blockSamples;
  std::vector<float> samples = readSamples(file);
  std::remove(file.c_str());
  const auto spare = static_cast<std::int64_t>(samples.size()) - streamSamples;
  EXPECT_GE(spare, 0);
  if (spare < 0) return {};
  EXPECT_EQ(spare % kBlock, 0);
  const auto firstSound =
      std::find_if(samples.begin(), samples.end(), [](float v) { return v != 0; });
  if (firstSound == samples.end()) {
    ADD_FAILURE() << "the file is silent";
    return {};
  }
  // The band-limited step begins half its taps before the edge.
  const double soundAt =
      static_cast<double>(firstSound - samples.begin()) + SpeakerSound::kTaps / 2.0;
  std::int64_t leading = 0;
  for (std::int64_t l = 0; l <= spare; l += kBlock) {
    if (std::fabs(soundAt - static_cast<double>(l) - firstEdge) <
        std::fabs(soundAt - static_cast<double>(leading) - firstEdge)) {
      leading = l;
    }
  }
  // Whatever lies outside the stream is silence.
  for (std::int64_t n = 0; n < leading; ++n) {
    EXPECT_EQ(samples[static_cast<std::size_t>(n)], 0.0F) << n;
  }
  for (auto n = static_cast<std::size_t>(leading + streamSamples); n < samples.size(); ++n) {
    EXPECT_EQ(samples[n], 0.0F) << n;
  }
  samples.erase(samples.begin() + static_cast<std::ptrdiff_t>(leading + streamSamples),
                samples.end());
  samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(leading));
  return samples;
}

const std::vector<ScriptEntry> kScript = {{2711, 20}, {1194, 15}, {32'248, 60}, {0, 10},
                                          {4000, 30}, {1627, 25}, {0, 1}};

// Each entry of the script from `first` on begins on its sample (`begins`, in
// the samples' own count), within one sample, at its pitch.
void expectEntriesLand(const std::vector<float>& samples, const std::vector<double>& begins,
                       const std::vector<ScriptEntry>& script, std::size_t first) {
  EXPECT_LT(peak(samples), 1.0);
  EXPECT_LT(peak(samples), kA * 1.3);
  for (std::size_t k = first; k + 1 < script.size(); ++k) {
    const std::uint16_t d = script[k].divisor;
    const double from = begins[k];
    const double to = begins[k + 1];
    const auto a = static_cast<std::size_t>(from);
    const auto b = static_cast<std::size_t>(to);
    SCOPED_TRACE("entry " + std::to_string(k));
    ASSERT_LT(b + 20, samples.size());
    if (d == 0) {
      // Silence once the last step has rung, until the next entry's step
      // begins (16 samples before its edge).
      for (std::size_t n = a + 18; n < b - 16; ++n) ASSERT_EQ(samples[n], 0.0F) << "sample " << n;
      continue;
    }
    const bool afterSilence = k == first || script[k - 1].divisor == 0;
    if (afterSilence) {
      // The gate's step from silence passes A/2 at the boundary.
      const auto up = crossings(samples, kA / 2, +1, a - 20, a + 20);
      ASSERT_FALSE(up.empty());
      EXPECT_NEAR(up.front(), from, 1.0);
    } else {
      // The level is held at the change; a fresh half-cycle of the new
      // count ends at the first crossing.
      const auto any = crossings(samples, 0.0, 0, a, b);
      ASSERT_FALSE(any.empty());
      const bool falling = samples[static_cast<std::size_t>(any.front())] > 0;
      const double half = falling ? (d + 1) / 2 : d / 2;
      EXPECT_NEAR(any.front() - half / kClocksPerSample, from, 1.0);
    }
    if (script[k + 1].divisor == 0) {
      // The step to silence: |s| passes A/2 for the last time at the boundary.
      std::vector<float> magnitude(samples.begin() + static_cast<std::ptrdiff_t>(b - 20),
                                   samples.begin() + static_cast<std::ptrdiff_t>(b + 20));
      for (float& m : magnitude) m = std::fabs(m);
      const auto down = crossings(magnitude, kA / 2, -1);
      ASSERT_FALSE(down.empty());
      EXPECT_NEAR(down.back() + static_cast<double>(b - 20), to, 1.0);
    }
    // The pitch, from the rises inside the entry.
    const auto up = crossings(samples, 0.0, +1, a + 40, b - 20);
    ASSERT_GE(up.size(), 3u);
    const double measured =
        static_cast<double>(up.size() - 1) / (up.back() - up.front()) * SpeakerSound::kSampleRate;
    const double expected = static_cast<double>(kTimerInputHz) / d;
    EXPECT_NEAR(measured, expected, expected * 0.005);
  }
}

TEST(AudioOutDevice, AToneScriptThroughSdlLandsOnItsExactSamples) {
  const std::string file = tempPath("audio_disk");
  useDiskWriter(file, "0");
  SteadyMachineClock clock;
  testing::PlayedScript played;
  Clocks start = 0;
  std::int64_t rendered = 0;
  {
    // Room for a show's thread made late by a busy machine: the test is
    // about exact positions, not about the delay.
    AudioOut audio([&] { return clock.now(); },
                   AudioOut::Options{.writerLateness = kTimerInputHz * 30 / 1000});
    ASSERT_TRUE(audio.playing());
    played = playScript(clock, clock.now() + kTimerInputHz / 100, kScript, 0,
                        [&](const PortWrite& w) { audio.portWrite(w); });
    ASSERT_TRUE(audio.streamStart());
    start = *audio.streamStart();
    const auto lastSample = static_cast<std::int64_t>(samplesAfter(played.begins.back(), start));
    while (audio.samplesRendered() < lastSample + 4800) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(audio.writesDropped(), 0u);
    EXPECT_EQ(audio.close(), AudioOut::Closed::finished);
    rendered = audio.samplesRendered();
  }
  std::vector<double> begins;
  for (const Clocks at : played.begins) begins.push_back(samplesAfter(at, start));
  const std::vector<float> samples = streamInFile(file, rendered, begins.front());
  expectEntriesLand(samples, begins, kScript, 0);
  // Silence after the last entry turned the speaker off.
  for (auto n = static_cast<std::size_t>(begins.back()) + 18; n < samples.size(); ++n) {
    ASSERT_EQ(samples[n], 0.0F) << n;
  }
}

// The device is closed in the script's long silence and opened again by the
// next tone's first write; that tone and the next still land on their
// samples. The disk writer starts its file again when it opens.
TEST(AudioOutDevice, ToneBoundariesHoldAcrossTheDeviceClosingInASilence) {
  const std::vector<ScriptEntry> script = {
      {2711, 20}, {0, 400}, {4000, 30}, {1627, 25}, {0, 1}};  // 400 periods: 687 ms
  const std::string file = tempPath("audio_pause");
  useDiskWriter(file, "0");
  SteadyMachineClock clock;
  bool closedSeen = false;
  testing::PlayedScript played;
  Clocks start = 0;
  std::int64_t segment = 0;
  std::int64_t rendered = 0;
  Clocks delay = 0;
  {
    AudioOut audio([&] { return clock.now(); },
                   AudioOut::Options{.writerLateness = kTimerInputHz * 30 / 1000,
                                     .idleClose = kTimerInputHz / 4});
    ASSERT_TRUE(audio.playing());
    delay = audio.delay();
    played = playScript(
        clock, clock.now() + kTimerInputHz / 100, script, 0,
        [&](const PortWrite& w) { audio.portWrite(w); },
        [&] { closedSeen = closedSeen || !audio.deviceOpen(); });
    start = *audio.streamStart();
    const auto lastSample = static_cast<std::int64_t>(samplesAfter(played.begins.back(), start));
    while (audio.samplesRendered() < lastSample + 4800) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(audio.writesDropped(), 0u);
    segment = audio.segmentStart();
    audio.close();
    rendered = audio.samplesRendered();
  }
  EXPECT_TRUE(closedSeen);
  ASSERT_GT(segment, 0);
  // The file holds the stream since the device opened again.
  std::vector<double> begins;
  for (const Clocks at : played.begins) {
    begins.push_back(samplesAfter(at, start) - static_cast<double>(segment));
  }
  const std::vector<float> samples = streamInFile(file, rendered - segment, begins[2]);
  // The stream begins before the tone that opened the device, and not long
  // before: no more than the usual delay (this disk writer opens at once).
  ASSERT_GT(begins[2], 20.0);
  EXPECT_LT(begins[2], static_cast<double>(delay) / kClocksPerSample + 1);
  expectEntriesLand(samples, begins, script, 2);
}

// The show switches the speaker off and ends at once: close() lets the
// device play the tone up to that write, and the step to silence whole.
struct EndCase {
  std::string name;
  const char* diskDelayMs;  // nullptr: the disk writer paces itself like a card
  Clocks ahead;             // how far the machine runs ahead of the clock
};

void PrintTo(const EndCase& c, std::ostream* os) {
  *os << c.name;
}

class LastToneTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(LastToneTest, IsHeardUpToTheLastWrite) {
  const EndCase& c = GetParam();
  const std::vector<ScriptEntry> script = {{2711, 10}, {1627, 30}, {0, 1}};
  const std::string file = tempPath("audio_end");
  useDiskWriter(file, c.diskDelayMs);
  SteadyMachineClock clock;
  testing::PlayedScript played;
  Clocks start = 0;
  std::int64_t rendered = 0;
  {
    AudioOut audio([&] { return clock.now(); });
    ASSERT_TRUE(audio.playing());
    played = playScript(clock, clock.now() + kTimerInputHz / 100, script, c.ahead,
                        [&](const PortWrite& w) { audio.portWrite(w); });
    EXPECT_EQ(audio.close(), AudioOut::Closed::finished);
    ASSERT_TRUE(audio.streamStart());
    start = *audio.streamStart();
    rendered = audio.samplesRendered();
  }
  const std::vector<float> samples =
      streamInFile(file, rendered, samplesAfter(played.begins.front(), start));
  const Clocks off = played.begins.back();
  const double offAt = samplesAfter(off, start);
  // Up to the end of the step to silence.
  ASSERT_GE(static_cast<std::int64_t>(samples.size()), SpeakerSound::samplesToSettle(start, off));
  const auto b = static_cast<std::size_t>(offAt);
  // The last tone sounds at its pitch right up to the write...
  const auto up = crossings(samples, 0.0, +1, b - 2000, b - 20);
  ASSERT_GE(up.size(), 20u);
  const double measured =
      static_cast<double>(up.size() - 1) / (up.back() - up.front()) * SpeakerSound::kSampleRate;
  EXPECT_NEAR(measured, static_cast<double>(kTimerInputHz) / 1627, 2.0);
  // ...stops at it...
  std::vector<float> magnitude(samples.begin() + static_cast<std::ptrdiff_t>(b - 20),
                               samples.begin() + static_cast<std::ptrdiff_t>(b + 17));
  for (float& m : magnitude) m = std::fabs(m);
  const auto down = crossings(magnitude, kA / 2, -1);
  ASSERT_FALSE(down.empty());
  EXPECT_NEAR(down.back() + static_cast<double>(b - 20), offAt, 1.0);
  // ...and what follows the step is silence.
  for (auto n = static_cast<std::size_t>(SpeakerSound::samplesToSettle(start, off));
       n < samples.size(); ++n) {
    ASSERT_EQ(samples[n], 0.0F) << n;
  }
}

INSTANTIATE_TEST_SUITE_P(AudioOut, LastToneTest,
                         ::testing::Values(EndCase{"PacedLikeACard", nullptr, 0},
                                           EndCase{"UnpacedWithTheMachineAhead", "0",
                                                   kTimerInputHz * 10 / 1000}),
                         [](const auto& p) { return p.param.name; });

}  // namespace
}  // namespace front::audio
