#include "platform/pit/tones_played.h"

#include <algorithm>

#include "platform/pit/speaker_ports.h"

namespace pc {

namespace {

// The lowest frequency from 37 Hz to 32767 Hz whose divisor 1193180 / f is
// `divisor`: those frequencies form one run, from 1193180 / (divisor + 1) + 1
// up.
int frequencyFor(std::uint16_t divisor) {
  constexpr Clocks kLowest = 37, kHighest = 32767;
  const Clocks first = std::max(kLowest, kTimerInputHz / (Clocks{divisor} + 1) + 1);
  if (first > kHighest || kTimerInputHz / first != divisor) return 0;
  return static_cast<int>(first);
}

}  // namespace

std::vector<PlayedTone> tonesPlayed(const std::vector<PortWrite>& writes) {
  std::vector<PlayedTone> tones;
  auto finish = [&tones](Clocks at) {
    if (!tones.empty() && tones.back().periods == 0) {
      tones.back().periods = (at - tones.back().start) / kPlayerPeriodClocks;
    }
  };
  SpeakerPorts ports;
  for (const PortWrite& w : writes) {
    const SpeakerEvent event = ports.decode(w);
    if (event.kind == SpeakerEvent::Kind::gateWritten && event.gate.off()) finish(event.at);
    if (event.kind != SpeakerEvent::Kind::countLoaded) continue;
    finish(event.at);
    PlayedTone tone;
    tone.start = event.at;
    // A count of 65536 is written as 0.
    tone.divisor = static_cast<std::uint16_t>(event.count & 0xFFFF);
    tone.frequency = frequencyFor(tone.divisor);
    tones.push_back(tone);
  }
  return tones;
}

}  // namespace pc
