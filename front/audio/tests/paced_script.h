// The show's thread as the paced machine runs it, for the audio device's
// tests: machine time from a steady clock, and a script of tones whose
// writes are made on this one thread, stamped with their exact clocks, each
// when the wall clock reaches its stamp (or a little before: the machine
// may run ahead of the clock between its events).
#pragma once

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/pc.h"

namespace front::audio::testing {

using pc::Clocks;

// Machine time: timer clocks since the clock was made.
class SteadyMachineClock {
 public:
  using Steady = std::chrono::steady_clock;

  Clocks now() const {
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now() - start_).count();
    return ns * pc::kTimerInputHz / 1'000'000'000;  // exact for some two hours
  }
  Steady::time_point timeOf(Clocks t) const {
    return start_ + std::chrono::nanoseconds(t * 1'000'000'000 / pc::kTimerInputHz);
  }

 private:
  Steady::time_point start_ = Steady::now();
};

struct ScriptEntry {
  std::uint16_t divisor;  // 0: the speaker off
  int periods;            // of 2048 clocks, the tone player's period
};

struct PlayedScript {
  std::vector<pc::PortWrite> writes;
  std::vector<Clocks> begins;  // each entry's stamp
};

// Plays `script` from machine time `first` through `write`, the way the
// tone player does it (a mode word after silence, the divisor low then high,
// the gate), each entry's writes made `ahead` clocks before their stamp.
// `whileWaiting` is called every millisecond or so between entries. Returns
// right after the last entry's writes.
inline PlayedScript playScript(const SteadyMachineClock& clock, Clocks first,
                               const std::vector<ScriptEntry>& script, Clocks ahead,
                               const std::function<void(const pc::PortWrite&)>& write,
                               const std::function<void()>& whileWaiting = {}) {
  PlayedScript played;
  bool sounding = false;
  Clocks at = first;
  for (const ScriptEntry& e : script) {
    const auto due = clock.timeOf(at - ahead);
    while (std::chrono::steady_clock::now() < due) {
      if (whileWaiting) whileWaiting();
      std::this_thread::sleep_until(
          std::min(due, std::chrono::steady_clock::now() + std::chrono::milliseconds(1)));
    }
    const auto out = [&](std::uint16_t port, std::uint8_t value) {
      played.writes.push_back({at, port, value});
      write(played.writes.back());
    };
    played.begins.push_back(at);
    if (e.divisor == 0) {
      out(pc::port::kSpeakerGate, 0x30);
      sounding = false;
    } else {
      if (!sounding) out(pc::port::kPitControl, 0xB6);
      out(pc::port::kPitChannel2, static_cast<std::uint8_t>(e.divisor & 0xFF));
      out(pc::port::kPitChannel2, static_cast<std::uint8_t>(e.divisor >> 8));
      if (!sounding) out(pc::port::kSpeakerGate, 0x33);
      sounding = true;
    }
    at += e.periods * pc::kPlayerPeriodClocks;
  }
  return played;
}

// The samples SDL's disk writer wrote.
inline std::vector<float> readSamples(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<float> samples;
  float value = 0;
  while (in.read(reinterpret_cast<char*>(&value), sizeof value)) samples.push_back(value);
  return samples;
}

inline std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::string tempPath(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr ? dir : "/tmp") + "/" + name + "." + std::to_string(::getpid());
}

}  // namespace front::audio::testing
