/*
 * Replays recorded port writes in order, joining the low and high bytes sent to timer channel 2
 * into divisors. Each completed pair closes the tone before it and opens a new one, and a write
 * that shuts the speaker gate closes the current one.
 */
#include "platform/sim/tones_played.h"

#include <algorithm>

namespace pc::sim {

namespace {

// The lowest frequency from 37 Hz to 32767 Hz whose divisor 1193180 / f is
// `divisor`: those frequencies form one run, from 1193180 / (divisor + 1) + 1
// up.
int frequencyFor(std::uint16_t divisor) {
  constexpr Clocks kLowest = 37, kHighest = 32767;
  const Clocks first = std::max(kLowest, kTimerInputHz / (Clocks{divisor} + 1) + 1);
  // Some divisors have no whole frequency. 1193 gives 999 + 1 = 1000, and 1193180 / 1000 is 1193
  // again; 2048 gives 583, whose divisor is 2046, so the result is 0.
  if (first > kHighest || kTimerInputHz / first != divisor) return 0;
  return static_cast<int>(first);
}

}  // namespace

std::vector<PlayedTone> tonesPlayed(const std::vector<PortWrite>& writes) {
  std::vector<PlayedTone> tones;
  bool lowByte = true;
  std::uint8_t low = 0;
  auto finish = [&tones](Clocks at) {
    // A length already counted stays as it is, so the silence after the speaker went off is not
    // added when the next divisor arrives. A tone that nothing ends keeps 0 periods.
    if (!tones.empty() && tones.back().periods == 0) {
      tones.back().periods = (at - tones.back().start) / kPlayerPeriodClocks;
    }
  };
  for (const PortWrite& w : writes) {
    if (w.port == port::kPitControl && (w.value >> 6) == 2) lowByte = true;
    if (w.port == port::kSpeakerGate && (w.value & 0x03) == 0) finish(w.at);
    if (w.port != port::kPitChannel2) continue;
    if (lowByte) {
      low = w.value;
      lowByte = false;
      continue;
    }
    lowByte = true;
    finish(w.at);
    PlayedTone tone;
    tone.start = w.at;
    tone.divisor = static_cast<std::uint16_t>(low | w.value << 8);
    tone.frequency = frequencyFor(tone.divisor);
    tones.push_back(tone);
  }
  return tones;
}

}  // namespace pc::sim
