#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/audio_out.h"
#include "platform/host/host_cpu.h"
#include "speaker/speaker_sound.h"
#include "speaker/tests/sound_analysis.h"
#include "platform/video_board.h"

namespace pc::host {
namespace {

using namespace std::chrono_literals;
using sound_analysis::crossings;
using sound_analysis::peak;

constexpr double kA = SpeakerSound::kAmplitude;
constexpr double kClocksPerSample = static_cast<double>(kTimerInputHz) / SpeakerSound::kSampleRate;

std::string tempPath(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr ? dir : "/tmp") + "/" + name + "." + std::to_string(::getpid());
}

// --- The buffer mode --------------------------------------------------------------

TEST(AudioOutBuffer, RendersTheWritesAFixedDelayBehindMachineTime) {
  Clocks machine = 5'000'000;
  AudioOut audio([&] { return machine; }, AudioOut::Options{.device = false, .delay = 20'000});
  const auto write = [&](Clocks at, std::uint16_t port, std::uint8_t value) {
    audio.portWrite({at, port, value});
  };
  std::vector<float> got(256);
  audio.pull(got.data(), got.size());  // the stream begins
  ASSERT_TRUE(audio.streamStart().has_value());
  EXPECT_EQ(*audio.streamStart(), machine - 20'000);

  // The same writes rendered directly from the stream's start.
  SpeakerSound reference(*audio.streamStart());
  std::vector<float> expected(256);
  reference.render(expected.data(), expected.size());
  const std::vector<PortWrite> script = {{5'001'000, 0x43, 0xB6}, {5'001'000, 0x42, 0x97},
                                         {5'001'000, 0x42, 0x0A}, {5'001'000, 0x61, 0x03},
                                         {5'030'017, 0x42, 0xAA}, {5'030'017, 0x42, 0x04},
                                         {5'090'000, 0x61, 0x00}};
  for (const auto& w : script) reference.write(w);
  // Every write is made at its own machine time, the blocks pulled as time
  // goes on; the last write is already waiting long before its block.
  std::size_t next = 0;
  for (int block = 1; block < 40; ++block) {
    machine += 256 * 24;  // a little less than one block of machine time
    while (next < script.size() && script[next].at <= machine) {
      write(script[next].at, script[next].port, script[next].value);
      ++next;
    }
    if (block == 5) write(script.back().at, script.back().port, script.back().value);
    if (block == 5) next = script.size();
    std::vector<float> part(256);
    audio.pull(part.data(), part.size());
    got.insert(got.end(), part.begin(), part.end());
    std::vector<float> want(256);
    reference.render(want.data(), want.size());
    expected.insert(expected.end(), want.begin(), want.end());
  }
  EXPECT_EQ(got, expected);
  EXPECT_GT(peak(got), 0.2);
}

TEST(AudioOutBuffer, AFullRingDropsWritesInsteadOfBlocking) {
  AudioOut audio([] { return Clocks{0}; }, AudioOut::Options{.device = false});
  for (std::size_t k = 0; k < AudioOut::kQueueSize + 100; ++k) {
    audio.portWrite({static_cast<Clocks>(k), 0x61, 0x00});
  }
  EXPECT_EQ(audio.writesDropped(), 100u);
}

// A device that comes late: writes made before its stream begins still land
// on their own samples, if they are recent enough; older ones take effect at
// the stream's first sample.
TEST(AudioOutBuffer, WritesMadeBeforeTheStreamBeginsAreKept) {
  struct Case {
    const char* name;
    Clocks waited;  // from the first write to the first pull
    bool exact;     // the stream begins early enough for the write
  };
  const Case cases[] = {{"a device ready 100 ms late", 119'318, true},
                        {"one ready 1 s late", 1'193'180, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Clocks machine = 5'000'000;
    const AudioOut::Options options{.device = false, .delay = 20'000, .longestHold = 300'000};
    AudioOut audio([&] { return machine; }, options);
    const std::vector<PortWrite> tone = {{machine, 0x43, 0xB6},
                                         {machine, 0x42, 0x97},
                                         {machine, 0x42, 0x0A},
                                         {machine + 500, 0x61, 0x03}};
    for (const auto& w : tone) audio.portWrite(w);
    machine += c.waited;
    std::vector<float> got(4800);
    audio.pull(got.data(), got.size());
    ASSERT_TRUE(audio.streamStart().has_value());
    const Clocks start = *audio.streamStart();
    EXPECT_GT(peak(got), 0.2);
    if (c.exact) {
      // Rendered as if the stream had begun before the first write.
      EXPECT_LT(start, tone.front().at);
      EXPECT_GE(start, tone.front().at - 2000);
      SpeakerSound reference(start);
      for (const auto& w : tone) reference.write(w);
      std::vector<float> want(got.size());
      reference.render(want.data(), want.size());
      EXPECT_EQ(got, want);
    } else {
      // The usual delay; the speaker is on from the first sample.
      EXPECT_EQ(start, machine - 20'000);
      EXPECT_NEAR(std::fabs(got[20]), kA, 0.05);
    }
  }
}

// The device closed in a silence and opened again: the new stream begins at
// the sample its machine time stands for, and every sample from there is the
// one a renderer that never stopped would give.
TEST(AudioOutBuffer, AStreamStartedAgainAfterASilenceKeepsTheTimeline) {
  Clocks machine = 1'000'000;
  AudioOut audio([&] { return machine; }, AudioOut::Options{.device = false, .delay = 20'000});
  std::vector<float> block(256);
  audio.pull(block.data(), block.size());
  SpeakerSound reference(*audio.streamStart());
  std::vector<float> want(256);
  reference.render(want.data(), want.size());
  // A tone, then the speaker off; the blocks go on for a while.
  const std::vector<PortWrite> first = {{1'001'000, 0x43, 0xB6},
                                        {1'001'000, 0x42, 0x00},
                                        {1'001'000, 0x42, 0x08},
                                        {1'001'000, 0x61, 0x03},
                                        {1'010'000, 0x61, 0x00}};
  for (const auto& w : first) {
    audio.portWrite(w);
    reference.write(w);
  }
  for (int k = 0; k < 40; ++k) {
    machine += 256 * 25;
    audio.pull(block.data(), block.size());
    reference.render(want.data(), want.size());
    ASSERT_EQ(block, want) << "block " << k;
  }
  // Closed for 3 s; the next write (the gate alone: the count stays) opens it.
  audio.restartStream();
  machine += 3 * kTimerInputHz;
  const PortWrite on{machine - 3000, 0x61, 0x03};
  const PortWrite off{machine + 9000, 0x61, 0x00};
  audio.portWrite(on);
  audio.portWrite(off);
  std::vector<float> got(2400);
  audio.pull(got.data(), got.size());
  const std::int64_t from = audio.segmentStart();
  EXPECT_EQ(from, reference.samplesBefore(machine - 20'000));
  std::vector<float> skipped(static_cast<std::size_t>(from - reference.samplesRendered()));
  reference.render(skipped.data(), skipped.size());
  EXPECT_EQ(peak(skipped), 0.0);
  reference.write(on);
  reference.write(off);
  std::vector<float> expected(got.size());
  reference.render(expected.data(), expected.size());
  EXPECT_EQ(got, expected);
  EXPECT_GT(peak(got), 0.2);
  EXPECT_EQ(audio.samplesRendered(), from + 2400);
}

// --- No device --------------------------------------------------------------------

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
    std::ifstream in(path_);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path_.c_str());
    return text;
  }

 private:
  std::string path_;
  int saved_ = -1;
};

class NoDeviceTest : public ::testing::TestWithParam<const char*> {};

TEST_P(NoDeviceTest, StaysSilentAndSaysNothing) {
  ::setenv("SDL_AUDIODRIVER", GetParam(), 1);
  CapturedStderr captured;
  bool playing = true;
  {
    HostClock clock;
    AudioOut audio([&] { return clock.now(); });
    playing = audio.playing();
    audio.portWrite({clock.now(), 0x61, 0x03});
    EXPECT_EQ(audio.writesDropped(), 0u);
  }
  const std::string said = captured.finish();
  EXPECT_EQ(said, "");
  // On this kind of machine (no sound card) nothing opens; where one does,
  // it must still have said nothing.
  if (std::string(GetParam()) == "no-such-driver") {
    EXPECT_FALSE(playing);
  }
}

// ALSA on a machine without a sound card prints a page of errors unless
// silenced.
INSTANTIATE_TEST_SUITE_P(AudioOut, NoDeviceTest, ::testing::Values("alsa", "no-such-driver"),
                         [](const auto& p) {
                           return std::string(p.param) == "alsa" ? "Alsa" : "UnknownDriver";
                         });

// --- Through SDL's disk writer ------------------------------------------------

// A tone script played by a handler on the timer thread, the way the tone
// player does it: the timer at 2048, a divisor per entry, the gate.
struct ScriptEntry {
  std::uint16_t divisor;  // 0: the speaker off
  int periods;
};
const std::vector<ScriptEntry> kScript = {{2711, 20}, {1194, 15}, {32'248, 60}, {0, 10},
                                          {4000, 30}, {1627, 25}, {0, 1}};

struct ScriptPlayer {
  HostCpu* cpu = nullptr;
  const std::vector<ScriptEntry>* script = &kScript;
  std::size_t entry = 0;  // the timer thread's own
  int left = 0;
  bool sounding = false;
  std::atomic<bool> done{false};

  static void tick(void* self) {
    auto& p = *static_cast<ScriptPlayer*>(self);
    Cpu& cpu = *p.cpu;
    if (p.entry == 0 && p.left == 0 && !p.sounding) {
      cpu.out(port::kPitChannel0, 0x00);  // the timer at 2048 from here
      cpu.out(port::kPitChannel0, 0x08);
    }
    const auto& script = *p.script;
    if (p.left == 0 && p.entry < script.size()) {
      const auto& e = script[p.entry++];
      p.left = e.periods;
      if (e.divisor == 0) {
        cpu.out(port::kSpeakerGate, static_cast<std::uint8_t>(cpu.in(port::kSpeakerGate) & ~3));
        p.sounding = false;
      } else {
        if (!p.sounding) cpu.out(port::kPitControl, 0xB6);
        cpu.out(port::kPitChannel2, static_cast<std::uint8_t>(e.divisor & 0xFF));
        cpu.out(port::kPitChannel2, static_cast<std::uint8_t>(e.divisor >> 8));
        if (!p.sounding) {
          cpu.out(port::kSpeakerGate, static_cast<std::uint8_t>(cpu.in(port::kSpeakerGate) | 3));
        }
        p.sounding = true;
      }
      if (p.entry == script.size()) p.done = true;
    }
    --p.left;
    cpu.out(port::kPicCommand, 0x20);
  }
};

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
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  ::setenv("SDL_DISKAUDIODELAY", "0", 1);

  MachineMemory memory;
  HostClock clock;
  std::mutex mutex;
  std::vector<PortWrite> writes;
  Clocks start = 0;
  std::int64_t lastSample = 0;
  std::int64_t rendered = 0;
  {
    // Room for a timer thread made late by a busy machine: the test is about
    // exact positions, not about the delay.
    AudioOut audio([&] { return clock.now(); },
                   AudioOut::Options{.writerLateness = kTimerInputHz * 30 / 1000});
    ASSERT_TRUE(audio.playing());
    HostCpu cpu(memory, clock, [&](const PortWrite& w) {
      {
        const std::lock_guard lock(mutex);
        writes.push_back(w);
      }
      audio.portWrite(w);
    });
    ScriptPlayer player;
    player.cpu = &cpu;
    cpu.setVector(vec::kTimer, InterruptHandler{&ScriptPlayer::tick, &player});
    while (!player.done) cpu.waitForInterrupt();
    const Clocks last = cpu.now();
    while (!audio.streamStart()) std::this_thread::sleep_for(1ms);
    start = *audio.streamStart();
    lastSample = static_cast<std::int64_t>(static_cast<double>(last - start) / kClocksPerSample);
    while (audio.samplesRendered() < lastSample + 4800) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(audio.writesDropped(), 0u);
    audio.close();
    rendered = audio.samplesRendered();
  }
  std::ifstream in(file, std::ios::binary);
  std::vector<float> samples;
  float value = 0;
  while (in.read(reinterpret_cast<char*>(&value), sizeof value)) samples.push_back(value);
  std::remove(file.c_str());
  // SDL writes blocks of silence of its own while the device is still paused,
  // before the stream begins.
  const auto leading = static_cast<std::int64_t>(samples.size()) - rendered;
  ASSERT_GE(leading, 0);
  ASSERT_EQ(leading % 256, 0);
  for (std::int64_t n = 0; n < leading; ++n) ASSERT_EQ(samples[static_cast<std::size_t>(n)], 0.0F);
  samples.erase(samples.begin(), samples.begin() + leading);
  ASSERT_GE(static_cast<std::int64_t>(samples.size()), lastSample + 2400);

  // Where each entry should begin: N PlayerPeriods after the first.
  const Clocks first = writes.front().at;
  std::vector<double> begins;
  int periods = 0;
  for (const auto& e : kScript) {
    const Clocks at = first + periods * Clocks{2048};
    begins.push_back(static_cast<double>(at - start) / kClocksPerSample);
    periods += e.periods;
  }
  // The handler's writes carry exactly those clocks.
  for (const auto& w : writes) {
    ASSERT_EQ((w.at - first) % 2048, 0) << "write to " << w.port << " at " << w.at;
  }

  expectEntriesLand(samples, begins, kScript, 0);
  // Silence after the last entry turned the speaker off.
  const auto off = static_cast<std::size_t>(begins.back());
  for (std::size_t n = off + 18; n < samples.size(); ++n) ASSERT_EQ(samples[n], 0.0F) << n;
}

// The device is closed in the script's long silence and opened again by the
// next tone's first write; that tone and the next still land on their
// samples. The disk writer starts its file again when it opens.
TEST(AudioOutDevice, ToneBoundariesHoldAcrossTheDeviceClosingInASilence) {
  const std::vector<ScriptEntry> script = {
      {2711, 20}, {0, 400}, {4000, 30}, {1627, 25}, {0, 1}};  // 400 periods: 687 ms
  const std::string file = tempPath("audio_pause");
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  ::setenv("SDL_DISKAUDIODELAY", "0", 1);

  MachineMemory memory;
  HostClock clock;
  std::atomic<Clocks> firstWrite{-1};
  bool closedSeen = false;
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
    HostCpu cpu(memory, clock, [&](const PortWrite& w) {
      Clocks none = -1;
      firstWrite.compare_exchange_strong(none, w.at);
      audio.portWrite(w);
    });
    ScriptPlayer player;
    player.cpu = &cpu;
    player.script = &script;
    cpu.setVector(vec::kTimer, InterruptHandler{&ScriptPlayer::tick, &player});
    while (!player.done) {
      cpu.waitForInterrupt();
      if (!audio.deviceOpen()) closedSeen = true;
    }
    const Clocks last = cpu.now();
    start = *audio.streamStart();
    const auto lastSample =
        static_cast<std::int64_t>(static_cast<double>(last - start) / kClocksPerSample);
    while (audio.samplesRendered() < lastSample + 4800) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(audio.writesDropped(), 0u);
    segment = audio.segmentStart();
    audio.close();
    rendered = audio.samplesRendered();
  }
  EXPECT_TRUE(closedSeen);
  ASSERT_GT(segment, 0);
  std::ifstream in(file, std::ios::binary);
  std::vector<float> samples;
  float value = 0;
  while (in.read(reinterpret_cast<char*>(&value), sizeof value)) samples.push_back(value);
  std::remove(file.c_str());
  // The file holds the stream since the device opened again, after the
  // writer's own blocks of silence.
  const auto leading = static_cast<std::int64_t>(samples.size()) - (rendered - segment);
  ASSERT_GE(leading, 0);
  samples.erase(samples.begin(), samples.begin() + leading);

  std::vector<double> begins;
  int periods = 0;
  for (const auto& e : script) {
    const Clocks at = firstWrite.load() + periods * Clocks{2048};
    begins.push_back(static_cast<double>(at - start) / kClocksPerSample -
                     static_cast<double>(segment));
    periods += e.periods;
  }
  // The stream begins before the tone that opened the device, and not long
  // before: no more than the usual delay (this disk writer opens at once).
  ASSERT_GT(begins[2], 20.0);
  EXPECT_LT(begins[2], static_cast<double>(delay) / kClocksPerSample + 1);
  expectEntriesLand(samples, begins, script, 2);
}

}  // namespace
}  // namespace pc::host
