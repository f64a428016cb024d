// One run of the whole show on the simulated PC, kept for the recorder: the
// frames a monitor would have shown, the port writes that make the sound,
// and the moment the process ended. Deterministic: the same settings give
// the same recording.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "front/replay/input_log.h"
#include "platform/pc.h"
#include "platform/video_board.h"

namespace recorder {

struct ShowSettings {
  // Time of day when the PC is switched on, in hundredths since midnight.
  std::uint32_t startHundredths = 12 * 360000;
  // The BIOS text mode the show starts from. In mode 2 (the mode the show
  // sets itself) the credits page and the farewell line stay on the screen
  // at the end; in mode 3 the end sets the mode again and blanks it.
  std::uint8_t startBiosMode = 2;
  // The key (Enter) comes this long after the show first waits for one...
  pc::Clocks keyAfterPrompt = pc::kTimerInputHz;
  // ...or, when set, is typed at this moment, during the animation.
  bool typeAhead = false;
  pc::Clocks typeAheadAt = pc::kTimerInputHz / 2;
  // A real run played again: its start time, start mode and keystrokes at
  // their clocks replace everything above.
  std::optional<front::InputLog> replay;
};

struct Recording {
  // Every frame a monitor would have shown, in time order, starting with
  // the screen at power-on (machine time 0).
  std::vector<pc::VideoFrame> frames;
  std::vector<pc::PortWrite> portWrites;
  pc::Clocks end = 0;  // machine time at which the process ended
  int exitStatus = 0;
};

// Runs the show from power-on to its end. Throws std::runtime_error when
// the show does not come to an end (it waits for a key that never comes).
Recording recordShow(const ShowSettings& settings);

}  // namespace recorder
