// The speaker's ports, decoded once for every user of them.
//
// The PC speaker is driven by timer channel 2 (its count through port 42h,
// its mode through the control word at 43h, both decoded by the channel's
// CountRegister) and by port 61h:
//
//   bit 0  the timer's gate to channel 2
//   bit 1  the speaker data line (the speaker sounds only while both are set)
//
// SpeakerPorts turns the machine's stamped port writes into what they do to
// the speaker: a mode set for channel 2, a count loaded into it (the divisor
// and its mode), or port 61h written (the gate and data as they now stand;
// every write to 61h gives one, whether or not a bit changed). Writes to
// other ports, and those of the control word for other channels, give none.
#pragma once

#include <cstdint>

#include "platform/pc.h"
#include "platform/pit/count_register.h"

namespace pc {

// Port 61h's speaker bits, from the byte written to it.
struct SpeakerGate {
  bool timerGate = false;    // bit 0
  bool speakerData = false;  // bit 1

  static constexpr SpeakerGate fromByte(std::uint8_t value) {
    return {(value & 0x01) != 0, (value & 0x02) != 0};
  }
  // Both set: the speaker follows channel 2's output.
  constexpr bool sounds() const { return timerGate && speakerData; }
  // Both clear: the speaker is switched off.
  constexpr bool off() const { return !timerGate && !speakerData; }
  friend constexpr bool operator==(const SpeakerGate&, const SpeakerGate&) = default;
};

// The ports that drive the speaker: 42h, 43h and 61h.
constexpr bool isSpeakerPort(std::uint16_t p) {
  return p == port::kPitChannel2 || p == port::kPitControl || p == port::kSpeakerGate;
}

// What one port write does to the speaker.
struct SpeakerEvent {
  enum class Kind {
    none,         // not the speaker's, or half a count
    modeSet,      // channel 2's mode word: `mode`
    countLoaded,  // channel 2's count: `count` (1 to 65536) in `mode`
    gateWritten,  // port 61h: `gate`
  };
  Kind kind = Kind::none;
  Clocks at = 0;
  std::uint8_t mode = 3;
  std::uint32_t count = 65536;
  SpeakerGate gate;
};

class SpeakerPorts {
 public:
  // Feeds one port write, in time order.
  constexpr SpeakerEvent decode(const PortWrite& w) {
    if (w.port == port::kSpeakerGate) {
      return {SpeakerEvent::Kind::gateWritten, w.at, register_.mode(), 0,
              SpeakerGate::fromByte(w.value)};
    }
    const CountRegisterEvent e = register_.write(w.port, w.value);
    switch (e.kind) {
      case CountRegisterEvent::Kind::modeSet:
        return {SpeakerEvent::Kind::modeSet, w.at, e.mode, 0, {}};
      case CountRegisterEvent::Kind::countLoaded:
        return {SpeakerEvent::Kind::countLoaded, w.at, e.mode, e.count, {}};
      case CountRegisterEvent::Kind::none:
        break;
    }
    return {};
  }

 private:
  CountRegister register_{2};
};

}  // namespace pc
