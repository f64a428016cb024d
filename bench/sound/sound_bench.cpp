// Figures for the speaker's sound and the audio device: tone boundary error
// over a long script, the alias floor of 37 to 999 Hz tones, the PC
// speaker's model (its response against its target, its alias floor, what
// it costs, and how far each sound is pushed off centre), what the step
// table and the audio output cost the show's thread at start, the cost of
// rendering, the time from a port write to the audio device, how long
// close() takes (also with a sound system that never answers), and, while
// the host's processor has its timer thread, that thread's lateness and the
// time from playTone to the device. Prints them; build it in the release
// preset.
//
//   sound_bench [--figures]   (--figures: key=value lines for scripts)
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/figures.h"
#include "front/audio/audio_out.h"
#include "front/audio/tests/paced_script.h"
#include "platform/machine/steady_pacer.h"
#include "platform/sim/sim_pc.h"
#include "platform/video_board.h"
#include "services/tone_generator.h"
#include "speaker/speaker_model.h"
#include "speaker/speaker_sound.h"
#include "speaker/step_table_maker.h"
#include "speaker/tests/sound_analysis.h"

namespace {

using namespace pc;
using namespace speaker;
using namespace std::chrono_literals;
using front::audio::AudioOut;
using front::audio::testing::SteadyMachineClock;
using sound_analysis::crossings;
using Steady = std::chrono::steady_clock;

constexpr double kClocksPerSample = static_cast<double>(kTimerInputHz) / SpeakerSound::kSampleRate;

using bench::figure;
using bench::human;
using bench::machineReadable;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

double microsecondsSince(Steady::time_point began) {
  return std::chrono::duration<double, std::micro>(Steady::now() - began).count();
}

void useDiskWriter(const std::string& file, const char* delayMs) {
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  if (delayMs != nullptr) {
    ::setenv("SDL_DISKAUDIODELAY", delayMs, 1);
  } else {
    ::unsetenv("SDL_DISKAUDIODELAY");
  }
}

// The band-limited step's table: what integrating it costs (each run paid
// this at its start, before the table was kept), and what making the first
// renderer of the process costs now. Runs first, so that it is the first.
void stepTableCost() {
  const auto began = Steady::now();
  const SpeakerSound first;
  const double firstUs = microsecondsSince(began);
  std::vector<double> making;
  volatile double kept = 0.0;  // the table is used, so it is made
  for (int i = 0; i < 9; ++i) {
    const auto start = Steady::now();
    kept = kept + step_table::makeTable()[7][9];
    making.push_back(microsecondsSince(start) / 1000);
  }
  human(
      "step table: integrating it costs %.2f ms (median of 9, worst %.2f ms); it is kept in the "
      "program, so making the first renderer costs %.1f us and nothing is integrated at start\n",
      median(making), *std::max_element(making.begin(), making.end()), firstUs);
  figure("step.make_ms.median", median(making));
  figure("step.first_renderer_us", firstUs);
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

// --- The PC speaker's model ----------------------------------------------------

// The level of a steady sine of `hz` in samples [from, from + count), by its
// correlation with a sine and a cosine over whole periods.
double sineLevel(const std::vector<float>& s, double hz, std::size_t from, std::size_t count) {
  const double fs = SpeakerSound::kSampleRate;
  const double periods = std::floor(static_cast<double>(count) * hz / fs);
  const auto n = static_cast<std::size_t>(periods * fs / hz);
  double re = 0.0;
  double im = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    const double t = 2.0 * std::numbers::pi * hz * static_cast<double>(from + k) / fs;
    re += s[from + k] * std::cos(t);
    im += s[from + k] * std::sin(t);
  }
  return 2.0 * std::hypot(re, im) / static_cast<double>(n);
}

// The model's response against its written target, 50 Hz to 10 kHz, two
// ways: steady sines (every 1/24 octave, each settled for 0.2 s, its level
// read over the next 0.3 s), and one exponential sweep of 20 Hz to 20 kHz
// over 5 s, whose output's spectrum over the sweep's gives the response at
// every 0.09 Hz.
void modelResponse() {
  constexpr double kFs = SpeakerSound::kSampleRate;
  double worstSteady = 0.0;
  double worstSteadyHz = 0.0;
  int tones = 0;
  for (double hz = 50.0; hz <= 10'000.0 * 1.0001; hz *= std::pow(2.0, 1.0 / 24.0)) {
    std::vector<float> s(24'000);
    for (std::size_t n = 0; n < s.size(); ++n) {
      s[n] = static_cast<float>(
          0.25 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(n) / kFs));
    }
    SpeakerModel model;
    model.process(s.data(), s.size());
    const double db = 20.0 * std::log10(sineLevel(s, hz, 9'600, 14'400) / 0.25);
    const double off = std::fabs(db - SpeakerModel::targetDb(hz));
    if (off > worstSteady) {
      worstSteady = off;
      worstSteadyHz = hz;
    }
    ++tones;
  }

  constexpr std::size_t kSize = std::size_t{1} << 19;  // 10.9 s: the sweep and its ringing
  constexpr double kFrom = 20.0;
  constexpr double kTo = 20'000.0;
  constexpr double kSweepSeconds = 5.0;
  std::vector<float> sweep(kSize, 0.0F);
  const double rate = std::log(kTo / kFrom);
  const auto sweepSamples = static_cast<std::size_t>(kSweepSeconds * kFs);
  for (std::size_t n = 0; n < sweepSamples; ++n) {
    const double t = static_cast<double>(n) / kFs;
    const double phase = 2.0 * std::numbers::pi * kFrom * kSweepSeconds / rate *
                         (std::exp(t / kSweepSeconds * rate) - 1.0);
    sweep[n] = static_cast<float>(0.25 * std::sin(phase));
  }
  std::vector<float> out = sweep;
  SpeakerModel model;
  model.process(out.data(), out.size());
  std::vector<std::complex<double>> x(kSize), y(kSize);
  for (std::size_t n = 0; n < kSize; ++n) {
    x[n] = sweep[n];
    y[n] = out[n];
  }
  sound_analysis::fft(x);
  sound_analysis::fft(y);
  double worstSweep = 0.0;
  double worstSweepHz = 0.0;
  std::size_t bins = 0;
  for (std::size_t k = 1; k < kSize / 2; ++k) {
    const double hz = static_cast<double>(k) * kFs / static_cast<double>(kSize);
    if (hz < 50.0 || hz > 10'000.0) continue;
    const double db = 20.0 * std::log10(std::abs(y[k]) / std::abs(x[k]));
    const double off = std::fabs(db - SpeakerModel::targetDb(hz));
    if (off > worstSweep) {
      worstSweep = off;
      worstSweepHz = hz;
    }
    ++bins;
  }
  double worstDesign = 0.0;
  for (double hz = 50.0; hz <= 10'000.0; hz *= 1.001) {
    worstDesign =
        std::max(worstDesign, std::fabs(SpeakerModel::responseDb(hz) - SpeakerModel::targetDb(hz)));
  }
  human(
      "speaker model against its target, 50 Hz to 10 kHz: steady sines worst %.3f dB (at %.0f Hz, "
      "%d tones); a 5 s sweep worst %.3f dB (at %.0f Hz, %zu bins); the design itself %.3f dB\n",
      worstSteady, worstSteadyHz, tones, worstSweep, worstSweepHz, bins, worstDesign);
  figure("model.response_worst_db", std::max(worstSteady, worstSweep));
  figure("model.response_steady_db", worstSteady);
  figure("model.response_steady_hz", worstSteadyHz);
  figure("model.response_tones", tones);
  figure("model.response_sweep_db", worstSweep);
  figure("model.response_sweep_hz", worstSweepHz);
  figure("model.response_design_db", worstDesign);
}

// The energy away from the harmonics of f0 relative to the energy of all
// its harmonics, in dB. Through the speaker a low tone's fundamental is some
// 40 dB down (the cone does not move at 37 Hz; its harmonics are what is
// heard), so the fundamental is no longer the tone's measure.
double nonHarmonicToToneDb(const sound_analysis::HarmonicEnergies& e) {
  return 10.0 * std::log10(std::max(e.other, 1e-300) / e.harmonics);
}

// The alias floor of the speaker's sound: aliasFloor's tones through the
// model, against the whole tone (and, as aliasFloor has it, against the
// fundamental).
void modelAliasFloor() {
  double worst = -1000.0;
  double worstToFundamental = -1000.0;
  std::string line;
  for (int f : {37, 50, 75, 110, 150, 220, 330, 440, 550, 660, 770, 880, 999}) {
    const auto d = static_cast<std::uint32_t>(kTimerInputHz / f);
    SpeakerSound s;
    s.write({0, port::kPitControl, 0xB6});
    setDivisor(s, 0, d);
    s.write({0, port::kSpeakerGate, 0x03});
    std::vector<float> samples;
    s.renderUntil(2 * kTimerInputHz, samples);
    SpeakerModel model;
    model.process(samples.data(), samples.size());
    const double f0 = static_cast<double>(kTimerInputHz) / d;
    const auto energies =
        sound_analysis::harmonicEnergies(samples, 8000, 65'536, f0, SpeakerSound::kSampleRate);
    const double db = nonHarmonicToToneDb(energies);
    const double toFundamental = sound_analysis::nonHarmonicDb(energies);
    worst = std::max(worst, db);
    worstToFundamental = std::max(worstToFundamental, toFundamental);
    figure("model.alias.hz" + std::to_string(f) + "_db", db);
    char part[40];
    std::snprintf(part, sizeof part, " %d Hz %.1f (%.1f);", f, db, toFundamental);
    line += part;
  }
  human(
      "speaker model's alias floor (energy away from the harmonics, dB below the whole tone; in "
      "brackets below its fundamental): worst %.1f dB (%.1f)\n ",
      worst, worstToFundamental);
  human("%s\n", line.c_str());
  figure("model.alias_worst_db", worst);
  figure("model.alias_to_fundamental_worst_db", worstToFundamental);
}

// Microseconds of filtering per second of sound: 60 s of the show's kind of
// tones, rendered first, filtered in blocks of 256.
void modelCost() {
  SpeakerSound s;
  Clocks end = 0;
  makeScript(s, 60.0, 3, &end);
  std::vector<float> sound;
  s.renderUntil(end, sound);
  constexpr int kRuns = 7;
  std::vector<double> runs;
  volatile float kept = 0.0F;
  for (int i = 0; i < kRuns; ++i) {
    std::vector<float> samples = sound;
    SpeakerModel model;
    const auto began = Steady::now();
    for (std::size_t n = 0; n < samples.size(); n += 256) {
      model.process(samples.data() + n, std::min<std::size_t>(256, samples.size() - n));
    }
    const double seconds = std::chrono::duration<double>(Steady::now() - began).count();
    kept = kept + samples[samples.size() / 2];
    runs.push_back(seconds / (static_cast<double>(samples.size()) / SpeakerSound::kSampleRate) *
                   1e6);
  }
  const double typical = median(runs);
  const double worst = *std::max_element(runs.begin(), runs.end());
  human(
      "speaker model: %.1f us of filtering per second of sound (%.4f %% of one core; median of %d "
      "runs over 60 s of tones, worst %.1f us), blocks of 256\n",
      typical, typical / 1e4, kRuns, worst);
  figure("model.us_per_s.median", typical);
  figure("model.us_per_s.worst", worst);
  figure("model.core_pct.median", typical / 1e4);
  figure("model.runs", kRuns);
}

// How far each sound is pushed off centre over 600 s of the show's kind of
// tones: the mean of every 100 ms (sliding on by 10 ms), plain and weighted
// by a Blackman-Harris window (which a steady tone of 40 Hz or more does not
// reach), in percent of full scale.
void offCentre() {
  SpeakerSound s;
  Clocks end = 0;
  makeScript(s, 600.0, 4, &end);
  std::vector<float> exact;
  s.renderUntil(end + kTimerInputHz / 10, exact);
  std::vector<float> speaker = exact;
  SpeakerModel model;
  model.process(speaker.data(), speaker.size());
  const auto worst = [](const std::vector<float>& x, bool weighted) {
    return sound_analysis::worstWindowMean(x, weighted) * 100.0;
  };
  const double exactPlain = worst(exact, false), exactWeighted = worst(exact, true);
  const double speakerPlain = worst(speaker, false), speakerWeighted = worst(speaker, true);
  human(
      "off centre over 600 s of tones, worst mean of 100 ms in %% of full scale: exact %.4f "
      "(weighted %.4f), speaker %.4f (weighted %.5f)\n",
      exactPlain, exactWeighted, speakerPlain, speakerWeighted);
  figure("dc.exact_plain_pct", exactPlain);
  figure("dc.exact_weighted_pct", exactWeighted);
  figure("dc.speaker_plain_pct", speakerPlain);
  figure("dc.speaker_weighted_pct", speakerWeighted);
}

// How late the paced machine lets each timer interrupt happen, against the
// wall clock: the machine sleeps until each event's moment on the show's own
// thread.
void timerLateness() {
  sim::SimPc machine;
  SteadyPacer pacer;
  machine.machine().setPacer(&pacer);
  Cpu& cpu = machine.pc().cpu;
  struct Probe {
    Cpu* cpu;
    SteadyPacer* pacer;
    std::vector<Clocks> lateness;
    static void tick(void* self) {
      auto& p = *static_cast<Probe*>(self);
      p.lateness.push_back(p.pacer->wallNow() - p.cpu->now());
      p.cpu->out(port::kPicCommand, 0x20);
    }
  } probe{&cpu, &pacer, {}};
  probe.lateness.reserve(4000);
  cpu.disableInterrupts();
  cpu.setVector(vec::kTimer, InterruptHandler{&Probe::tick, &probe});
  cpu.out(port::kPitChannel0, 0x00);
  cpu.out(port::kPitChannel0, 0x08);
  cpu.enableInterrupts();
  const Clocks end = cpu.now() + 3 * kTimerInputHz;
  while (cpu.now() < end) cpu.waitForInterrupt();
  std::vector<Clocks> late = probe.lateness;
  std::sort(late.begin(), late.end());
  const auto us = [](Clocks c) { return static_cast<double>(c) * 1e6 / kTimerInputHz; };
  human(
      "paced machine at timer count 2048: %zu interrupts in 3 s; lateness median %.1f us, "
      "99th percentile %.1f us, worst %.1f us\n",
      late.size(), us(late[late.size() / 2]), us(late[late.size() * 99 / 100]), us(late.back()));
  figure("timer.interrupts", static_cast<double>(late.size()));
  figure("timer.median_us", us(late[late.size() / 2]));
  figure("timer.p99_us", us(late[late.size() * 99 / 100]));
  figure("timer.worst_us", us(late.back()));
}

// playTone on the show's machine paced to the wall clock, the speaker going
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
  sim::SimPc machine;  // the show's machine, paced to the wall clock as on the host
  SteadyPacer pacer;
  machine.machine().setPacer(&pacer);
  front::audio::AudioOut audio([&] { return pacer.wallNow(); });
  if (!audio.playing()) {
    human("playTone to the device: SDL's disk writer did not open\n");
    return;
  }
  // The stamp of the latest divisor the player wrote; the speaker's writes
  // go on to the audio output.
  Clocks lastDivisor = -1;
  machine.onPortWrite = [&](const PortWrite& w) {
    if (w.port == port::kPitChannel2) lastDivisor = w.at;
    if (w.port == port::kPitChannel2 || w.port == port::kPitControl ||
        w.port == port::kSpeakerGate) {
      audio.portWrite(w);
    }
  };
  pc::Pc& pc = machine.pc();
  Cpu& cpu = pc.cpu;
  {
    services::ToneGenerator tones(pc);
    cpu.setVector(vec::kSavedTimer, cpu.vector(vec::kTimer));
    tones.openToneGenerator();
    tones.stopTones();
    machine.advanceTo(cpu.now() + kTimerInputHz / 20);
    std::vector<double> toWrite;
    std::vector<double> toDevice;
    for (int k = 0; k < 20; ++k) {
      // The moment the call stands for: the machine's time (the paced
      // machine may be ahead of the wall clock, where nothing needs it yet).
      const Clocks called = cpu.now();
      tones.playTone(static_cast<std::int16_t>(440 + 20 * k), 0.1f);  // 3 PlayerPeriods
      // A tone that never reaches the device within a second ends the runs.
      const auto giveUp = std::chrono::steady_clock::now() + 1s;
      const auto waiting = [&] { return std::chrono::steady_clock::now() < giveUp; };
      Clocks written = -1;
      while ((written = lastDivisor) < called && waiting()) cpu.waitForInterrupt();
      if (written < called || !audio.streamStart()) break;
      const auto sample = static_cast<std::int64_t>(
          static_cast<double>(written - *audio.streamStart()) / kClocksPerSample);
      while (audio.samplesRendered() <= sample && waiting()) std::this_thread::sleep_for(50us);
      if (audio.samplesRendered() <= sample) break;
      toDevice.push_back(static_cast<double>(pacer.wallNow() - called) * 1e3 / kTimerInputHz);
      toWrite.push_back(static_cast<double>(written - called) * 1e3 / kTimerInputHz);
      // The tone ends and the player stops before the next call.
      machine.advanceTo(cpu.now() + kTimerInputHz * (12 + k % 5) / 1000);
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

// The audio output's start, on the show's thread and on its own: making it
// (no thread, no library), the first write (which starts the device thread),
// and the time until the device is open (loading the media library the first
// time, SDL's start and the device's opening, all on the device thread).
void audioStart() {
  const std::string file = "/tmp/sound_bench_start." + std::to_string(::getpid());
  useDiskWriter(file, nullptr);
  SteadyMachineClock clock;
  std::vector<double> making;
  for (int i = 0; i < 21; ++i) {
    const auto began = Steady::now();
    auto audio = std::make_unique<AudioOut>([&] { return clock.now(); });
    making.push_back(microsecondsSince(began));
  }
  std::vector<double> firstWrite;
  std::vector<double> opened;
  for (int i = 0; i < 6; ++i) {
    AudioOut audio([&] { return clock.now(); });
    const auto began = Steady::now();
    audio.portWrite({clock.now(), port::kSpeakerGate, 0x00});
    firstWrite.push_back(microsecondsSince(began));
    const auto giveUp = Steady::now() + 2s;
    while (!audio.deviceOpen() && Steady::now() < giveUp) std::this_thread::sleep_for(50us);
    if (!audio.deviceOpen()) {
      human("audio start: SDL's disk writer did not open\n");
      return;
    }
    opened.push_back(microsecondsSince(began) / 1000);
    audio.close();
  }
  std::remove(file.c_str());
  const double loading = opened.front();
  opened.erase(opened.begin());
  human(
      "audio start on the show's thread: making the AudioOut %.1f us (median of 21), its first "
      "write %.1f us (median of 6: it starts the device thread); on the device thread, the "
      "device open %.1f ms after the first write the first time (the media library loaded), "
      "%.1f ms after (median of 5)\n",
      median(making), median(firstWrite), loading, median(opened));
  figure("start.construct_us.median", median(making));
  figure("start.construct_us.worst", *std::max_element(making.begin(), making.end()));
  figure("start.first_write_us.median", median(firstWrite));
  figure("start.device_open_ms.first", loading);
  figure("start.device_open_ms.median", median(opened));
}

void deviceLatency() {
  const std::string file = "/tmp/sound_bench_disk." + std::to_string(::getpid());
  useDiskWriter(file, "0");
  SteadyMachineClock clock;
  AudioOut audio([&] { return clock.now(); });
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

// close() right after the speaker's last write (the show switching it off as
// it ends), through SDL's disk writer paced like a sound card: the sound
// plays out to the write and its step, then the device closes. Then once
// with a disk writer stuck opening a FIFO that nobody reads: close() returns
// all the same, leaving that thread behind; after this no device opens in
// the process, so it is the last figure.
void closeCost() {
  const std::string file = "/tmp/sound_bench_close." + std::to_string(::getpid());
  useDiskWriter(file, nullptr);
  SteadyMachineClock clock;
  std::vector<double> closing;
  Clocks delay = 0;
  for (int k = 0; k < 7; ++k) {
    AudioOut audio([&] { return clock.now(); });
    if (!audio.playing()) {
      human("close: SDL's disk writer did not open\n");
      return;
    }
    delay = audio.delay();
    audio.portWrite({clock.now(), port::kPitControl, 0xB6});
    audio.portWrite({clock.now(), port::kPitChannel2, 2711 & 0xFF});
    audio.portWrite({clock.now(), port::kPitChannel2, 2711 >> 8});
    audio.portWrite({clock.now(), port::kSpeakerGate, 0x03});
    std::this_thread::sleep_for(60ms);
    audio.portWrite({clock.now(), port::kSpeakerGate, 0x00});
    const auto began = Steady::now();
    audio.close();
    closing.push_back(microsecondsSince(began) / 1000);
  }
  std::remove(file.c_str());
  const double delayMs = static_cast<double>(delay) * 1e3 / kTimerInputHz;

  const std::string fifo = "/tmp/sound_bench_fifo." + std::to_string(::getpid());
  std::remove(fifo.c_str());
  double stuckMs = -1;
  if (::mkfifo(fifo.c_str(), 0600) == 0) {
    useDiskWriter(fifo, "0");
    AudioOut audio([&] { return clock.now(); });
    audio.portWrite({clock.now(), port::kSpeakerGate, 0x03});
    std::this_thread::sleep_for(100ms);
    audio.portWrite({clock.now(), port::kSpeakerGate, 0x00});
    const auto began = Steady::now();
    const AudioOut::Closed closed = audio.close();
    stuckMs = microsecondsSince(began) / 1000;
    if (closed != AudioOut::Closed::deviceLeftBehind) stuckMs = -1;
    std::remove(fifo.c_str());
  }
  human(
      "close() right after the last write: %.1f ms (median of 7, worst %.1f ms; the delay is "
      "%.1f ms, the device's two blocks %.1f ms); with the device thread stuck in the sound "
      "library, %.1f ms (the thread left behind); the bound is the delay + 250 ms\n",
      median(closing), *std::max_element(closing.begin(), closing.end()), delayMs,
      2.0 * 256 * 1e3 / SpeakerSound::kSampleRate, stuckMs);
  figure("close.ms.median", median(closing));
  figure("close.ms.worst", *std::max_element(closing.begin(), closing.end()));
  figure("close.stuck_ms", stuckMs);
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
  stepTableCost();
  boundaryError();
  aliasFloor();
  renderingCost();
  modelResponse();
  modelAliasFloor();
  modelCost();
  offCentre();
  audioStart();
  deviceLatency();
  timerLateness();
  playToneLatency();
  closeCost();
  // closeCost leaves a device thread stuck in the sound library: exit()
  // could wait on it (see front/audio/audio_device.h).
  std::fflush(stdout);
  std::_Exit(0);
}
