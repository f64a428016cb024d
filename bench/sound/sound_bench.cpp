// Figures for the speaker's sound and the host's timer: tone boundary error
// over a long script, the alias floor of 37 to 999 Hz tones, the time from a
// port write and from playTone to the audio device, the cost of rendering,
// and the timer thread's lateness. Prints them; build it in the release
// preset.
//
//   sound_bench [--figures]   (--figures: key=value lines for scripts)
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/figures.h"
#include "front/audio/audio_out.h"
#include "platform/host/host_cpu.h"
#include "platform/sim/sim_pc.h"
#include "speaker/speaker_sound.h"
#include "speaker/tests/sound_analysis.h"
#include "platform/video_board.h"
#include "sound/tone_generator.h"

namespace {

using namespace pc;
using namespace std::chrono_literals;
using sound_analysis::crossings;

constexpr double kClocksPerSample = static_cast<double>(kTimerInputHz) / SpeakerSound::kSampleRate;

using bench::figure;
using bench::human;
using bench::machineReadable;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

void setDivisor(SpeakerSound& s, Clocks at, std::uint32_t d) {
  s.write({at, port::kPitChannel2, static_cast<std::uint8_t>(d & 0xFF)});
  s.write({at, port::kPitChannel2, static_cast<std::uint8_t>(d >> 8)});
}

struct Tone {
  Clocks at;
  Clocks end;
  std::uint32_t divisor;
  bool afterSilence;
};

// The show's kind of tones (37 to 999 Hz, 1 to 33 PlayerPeriods, back to
// back), with a short silence every 50 tones; `seconds` of them.
std::vector<Tone> makeScript(SpeakerSound& s, double seconds, std::uint32_t seed, Clocks* end) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::uint32_t> frequency(37, 999);
  std::uniform_int_distribution<int> c(1, 22);
  std::vector<Tone> tones;
  Clocks at = 10'000;
  bool silent = true;
  s.write({at, port::kPitControl, 0xB6});
  while (static_cast<double>(at) < seconds * static_cast<double>(kTimerInputHz)) {
    if (tones.size() % 50 == 49 && !silent) {
      s.write({at, port::kSpeakerGate, 0x00});
      silent = true;
      at += 10 * kPlayerPeriodClocks;
      continue;
    }
    const std::uint32_t d = static_cast<std::uint32_t>(kTimerInputHz) / frequency(random);
    setDivisor(s, at, d);
    if (silent) s.write({at, port::kSpeakerGate, 0x03});
    const int n = c(random);
    tones.push_back({at, at + (n + n / 2) * kPlayerPeriodClocks, d, silent});
    silent = false;
    at = tones.back().end;
  }
  s.write({at, port::kSpeakerGate, 0x00});
  *end = at;
  return tones;
}

void boundaryError() {
  SpeakerSound s;
  Clocks end = 0;
  const auto tones = makeScript(s, 600.0, 1, &end);
  std::vector<float> samples;
  s.renderUntil(end + kTimerInputHz / 10, samples);
  const double a = SpeakerSound::kAmplitude;
  double worst = 0.0;
  double worstFirstTenth = 0.0;
  double worstLastTenth = 0.0;
  double worstAlone = 0.0;
  std::size_t measured = 0;
  for (std::size_t k = 0; k < tones.size(); ++k) {
    const Tone& t = tones[k];
    const double ideal = s.samplePosition(t.at);
    const auto from = static_cast<std::size_t>(ideal);
    const auto to = static_cast<std::size_t>(s.samplePosition(t.end));
    double found = 0.0;
    if (t.afterSilence) {
      const auto up = crossings(samples, a / 2, +1, from - 4, from + 4);
      if (up.empty()) continue;
      found = sound_analysis::stepPosition(samples, up.front());
    } else {
      // The level is held at the change; the new count's first half-cycle
      // ends at the first crossing.
      // Tones shorter than that half-cycle, and changes within two samples of
      // the old tone's last edge, cannot be told apart this way.
      const auto any = crossings(samples, 0.0, 0, from, to);
      if (any.empty() || any.front() < ideal + 2.0) continue;
      const bool falling = samples[static_cast<std::size_t>(any.front())] > 0;
      const double half = falling ? (t.divisor + 1) / 2 : t.divisor / 2;
      // An edge with no other within 35 samples is found exactly from its
      // step; a crowded one from its crossing.
      double edge = any.front();
      const auto before = crossings(samples, 0.0, 0, from - 40, from + 1);
      const bool alone = (before.empty() || edge - before.back() > 35) &&
                         (any.size() < 2 || any[1] - edge > 35) &&
                         static_cast<double>(to) - edge > 35;
      if (alone) edge = sound_analysis::stepPosition(samples, edge);
      found = edge - half / kClocksPerSample;
      if (alone) worstAlone = std::max(worstAlone, std::fabs(found - ideal));
    }
    const double error = std::fabs(found - ideal);
    worst = std::max(worst, error);
    if (k < tones.size() / 10) worstFirstTenth = std::max(worstFirstTenth, error);
    if (k >= tones.size() * 9 / 10) worstLastTenth = std::max(worstLastTenth, error);
    ++measured;
  }
  const double seconds = static_cast<double>(end) / kTimerInputHz;
  human(
      "tone boundaries: %zu of %zu tones over %.0f s measured; worst error %.3f samples "
      "(first tenth %.3f, last tenth %.3f; edges with no other near %.4f)\n",
      measured, tones.size(), seconds, worst, worstFirstTenth, worstLastTenth, worstAlone);
  figure("boundary.tones", static_cast<double>(tones.size()));
  figure("boundary.measured", static_cast<double>(measured));
  figure("boundary.seconds", seconds);
  figure("boundary.worst_samples", worst);
  figure("boundary.first_tenth_samples", worstFirstTenth);
  figure("boundary.last_tenth_samples", worstLastTenth);
  figure("boundary.alone_samples", worstAlone);
}

void aliasFloor() {
  double worst = -1000.0;
  std::string line;
  for (int f : {37, 50, 75, 110, 150, 220, 330, 440, 550, 660, 770, 880, 999}) {
    const auto d = static_cast<std::uint32_t>(kTimerInputHz / f);
    SpeakerSound s;
    s.write({0, port::kPitControl, 0xB6});
    setDivisor(s, 0, d);
    s.write({0, port::kSpeakerGate, 0x03});
    std::vector<float> samples;
    s.renderUntil(2 * kTimerInputHz, samples);
    const double db = sound_analysis::nonHarmonicDb(
        samples, 8000, 65'536, static_cast<double>(kTimerInputHz) / d, SpeakerSound::kSampleRate);
    worst = std::max(worst, db);
    figure("alias.hz" + std::to_string(f) + "_db", db);
    char part[32];
    std::snprintf(part, sizeof part, " %d Hz %.1f;", f, db);
    line += part;
  }
  human("alias floor (energy away from the harmonics, dB below the tone): worst %.1f dB\n ", worst);
  human("%s\n", line.c_str());
  figure("alias.worst_db", worst);
}

// Microseconds of rendering per second of sound, for one run over 60 s of
// tones.
double renderingRun() {
  SpeakerSound s;
  Clocks end = 0;
  makeScript(s, 60.0, 2, &end);
  std::vector<float> block(256);
  const auto began = std::chrono::steady_clock::now();
  const std::int64_t total = s.samplesBefore(end);
  for (std::int64_t n = 0; n < total; n += 256) s.render(block.data(), block.size());
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const double sound = static_cast<double>(total) / SpeakerSound::kSampleRate;
  return seconds / sound * 1e6;
}

void renderingCost() {
  constexpr int kRuns = 5;
  std::vector<double> runs;
  for (int i = 0; i < kRuns; ++i) runs.push_back(renderingRun());
  const double typical = median(runs);
  const double worst = *std::max_element(runs.begin(), runs.end());
  human(
      "rendering: %.1f us per second of sound (%.4f %% of one core; median of %d runs, worst "
      "%.1f us), blocks of 256\n",
      typical, typical / 1e4, kRuns, worst);
  figure("render.us_per_s.median", typical);
  figure("render.us_per_s.worst", worst);
  figure("render.runs", kRuns);
}

void timerLateness() {
  MachineMemory memory;
  host::HostClock clock;
  host::HostCpu cpu(memory, clock);
  struct Probe {
    host::HostCpu* cpu;
    std::vector<Clocks> lateness;  // the timer thread's own until the end
    std::atomic<bool> done{false};
    static void tick(void* self) {
      auto& p = *static_cast<Probe*>(self);
      if (!p.done) p.lateness.push_back(p.cpu->hostNow() - p.cpu->now());
      p.cpu->out(port::kPicCommand, 0x20);
    }
  } probe{&cpu, {}, {}};
  probe.lateness.reserve(4000);
  cpu.disableInterrupts();
  cpu.setVector(vec::kTimer, InterruptHandler{&Probe::tick, &probe});
  cpu.out(port::kPitChannel0, 0x00);
  cpu.out(port::kPitChannel0, 0x08);
  cpu.enableInterrupts();
  std::this_thread::sleep_for(3s);
  cpu.disableInterrupts();  // the handler is done with the vector after this
  probe.done = true;
  std::vector<Clocks> late = probe.lateness;
  cpu.enableInterrupts();
  std::sort(late.begin(), late.end());
  const auto us = [](Clocks c) { return static_cast<double>(c) * 1e6 / kTimerInputHz; };
  human(
      "timer thread at count 2048: %zu interrupts in 3 s; lateness median %.1f us, "
      "99th percentile %.1f us, worst %.1f us\n",
      late.size(), us(late[late.size() / 2]), us(late[late.size() * 99 / 100]), us(late.back()));
  figure("timer.interrupts", static_cast<double>(late.size()));
  figure("timer.median_us", us(late[late.size() / 2]));
  figure("timer.p99_us", us(late[late.size() * 99 / 100]));
  figure("timer.worst_us", us(late.back()));
}

void deviceLatency() {
  const std::string file = "/tmp/sound_bench_disk." + std::to_string(::getpid());
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  ::setenv("SDL_DISKAUDIODELAY", "0", 1);
  host::HostClock clock;
  host::AudioOut audio([&] { return clock.now(); });
  if (!audio.playing()) {
    human("device latency: SDL's disk writer did not open\n");
    return;
  }
  std::this_thread::sleep_for(50ms);
  std::vector<double> measured;
  for (int k = 0; k < 20; ++k) {
    const Clocks w = clock.now();
    audio.portWrite({w, port::kSpeakerGate, static_cast<std::uint8_t>(k & 1 ? 0x03 : 0x00)});
    const auto start = *audio.streamStart();
    const auto sample =
        static_cast<std::int64_t>(static_cast<double>(w - start) / kClocksPerSample);
    while (audio.samplesRendered() <= sample) std::this_thread::sleep_for(50us);
    measured.push_back(static_cast<double>(clock.now() - w) * 1e3 / kTimerInputHz);
    std::this_thread::sleep_for(7ms);
  }
  audio.close();
  std::remove(file.c_str());
  std::sort(measured.begin(), measured.end());
  const double delayMs = static_cast<double>(audio.delay()) * 1e3 / kTimerInputHz;
  const double deviceMs = 2.0 * 256 * 1e3 / SpeakerSound::kSampleRate;
  human(
      "port write to the device: rendering delay %.2f ms. SDL's disk writer (which plays what it "
      "is given at once) had the write's sample %.2f ms (median) to %.2f ms (worst) after the "
      "write; a sound card plays it after the delay plus its start, at most two blocks of 256 "
      "(%.2f ms): %.1f to %.1f ms\n",
      delayMs, measured[measured.size() / 2], measured.back(), deviceMs, delayMs,
      delayMs + deviceMs);
  figure("device.delay_ms", delayMs);
  figure("device.start_ms", deviceMs);
  figure("device.disk_ms.median", measured[measured.size() / 2]);
  figure("device.disk_ms.worst", measured.back());
  figure("device.card_ms.worst", delayMs + deviceMs);
}

// playTone on the host's processor with its timer thread, the speaker going
// to SDL's disk writer: the time from the call until the player's first
// write of the tone (the next PlayerPeriod's interrupt) and until the sample
// of that write has been handed to the device. A sound card plays that
// sample after the rendering delay plus its own start (at most two blocks)
// from the write.
void playToneLatency() {
  const std::string file = "/tmp/sound_bench_tone." + std::to_string(::getpid());
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  ::setenv("SDL_DISKAUDIODELAY", "0", 1);
  sim::SimPc machine;  // memory, BIOS and DOS; the processor is the host's
  pc::Pc& simulated = machine.pc();
  host::HostClock clock;
  host::AudioOut audio([&] { return clock.now(); });
  if (!audio.playing()) {
    human("playTone to the device: SDL's disk writer did not open\n");
    return;
  }
  // The stamp of the latest divisor the player wrote; the speaker thread's
  // writes go on to the audio output.
  std::atomic<Clocks> lastDivisor{-1};
  host::HostCpu cpu(simulated.memory, clock, [&](const PortWrite& w) {
    if (w.port == port::kPitChannel2) lastDivisor.store(w.at);
    audio.portWrite(w);
  });
  pc::Pc pc{cpu, simulated.memory, simulated.video, simulated.keyboard, simulated.dos};
  {
    sound::ToneGenerator tones(pc);
    cpu.setVector(vec::kSavedTimer, cpu.vector(vec::kTimer));
    tones.openToneGenerator();
    tones.stopTones();
    std::this_thread::sleep_for(50ms);
    std::vector<double> toWrite;
    std::vector<double> toDevice;
    for (int k = 0; k < 20; ++k) {
      const Clocks called = clock.now();
      tones.playTone(static_cast<std::int16_t>(440 + 20 * k), 0.1f);  // 3 PlayerPeriods
      // A tone that never reaches the device within a second ends the runs.
      const auto giveUp = std::chrono::steady_clock::now() + 1s;
      const auto waiting = [&] { return std::chrono::steady_clock::now() < giveUp; };
      Clocks written = -1;
      while ((written = lastDivisor.load()) < called && waiting()) {
        std::this_thread::sleep_for(20us);
      }
      if (written < called || !audio.streamStart()) break;
      const auto sample = static_cast<std::int64_t>(
          static_cast<double>(written - *audio.streamStart()) / kClocksPerSample);
      while (audio.samplesRendered() <= sample && waiting()) std::this_thread::sleep_for(50us);
      if (audio.samplesRendered() <= sample) break;
      toDevice.push_back(static_cast<double>(clock.now() - called) * 1e3 / kTimerInputHz);
      toWrite.push_back(static_cast<double>(written - called) * 1e3 / kTimerInputHz);
      // The tone ends and the player stops before the next call.
      std::this_thread::sleep_for(std::chrono::milliseconds(12 + k % 5));
    }
    tones.closeToneGenerator();
    if (toWrite.empty()) {
      human("playTone to the device: no tone reached SDL's disk writer\n");
      std::remove(file.c_str());
      return;
    }
    const double delayMs = static_cast<double>(audio.delay()) * 1e3 / kTimerInputHz;
    const double deviceMs = 2.0 * 256 * 1e3 / SpeakerSound::kSampleRate;
    const double worstWrite = *std::max_element(toWrite.begin(), toWrite.end());
    human(
        "playTone to the device: the player's first write %.2f ms (median) to %.2f ms (worst) "
        "after the call; its sample handed to SDL's disk writer %.2f ms (median) to %.2f ms "
        "(worst) after the call; on a sound card at most %.1f ms (worst write + delay + two "
        "blocks)\n",
        median(toWrite), worstWrite, median(toDevice),
        *std::max_element(toDevice.begin(), toDevice.end()), worstWrite + delayMs + deviceMs);
    figure("playtone.write_ms.median", median(toWrite));
    figure("playtone.write_ms.worst", worstWrite);
    figure("playtone.disk_ms.median", median(toDevice));
    figure("playtone.disk_ms.worst", *std::max_element(toDevice.begin(), toDevice.end()));
    figure("playtone.card_ms.worst", worstWrite + delayMs + deviceMs);
    figure("playtone.runs", static_cast<double>(toWrite.size()));
  }
  audio.close();
  std::remove(file.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--figures") {
      machineReadable = true;
    } else {
      std::fprintf(stderr, "usage: sound_bench [--figures]\n");
      return 2;
    }
  }
  boundaryError();
  aliasFloor();
  renderingCost();
  timerLateness();
  deviceLatency();
  playToneLatency();
  return 0;
}
