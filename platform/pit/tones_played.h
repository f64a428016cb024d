// The tones the speaker played, read back from the port writes.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/pc.h"

namespace pc {

// One tone as the speaker played it.
struct PlayedTone {
  Clocks start = 0;
  int frequency = 0;  // the lowest frequency from 37 Hz up that gives this divisor; 0 if none
  std::uint16_t divisor = 0;
  Clocks periods = 0;  // whole player periods until the next tone or the speaker off
  friend bool operator==(const PlayedTone&, const PlayedTone&) = default;
};

// A divisor loaded into timer channel 2 (decoded by the speaker's port
// decoder, platform/pit/speaker_ports.h) starts a tone; the next divisor or
// the speaker switched off (port 61h, bits 0 and 1 clear) ends it.
std::vector<PlayedTone> tonesPlayed(const std::vector<PortWrite>& writes);

}  // namespace pc
