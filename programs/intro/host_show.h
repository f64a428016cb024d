// The show in the user's terminal: the machine paced to the wall clock, the
// terminal's presenter and keys, and the speaker, put together around the
// program frame.
#pragma once

#include <functional>
#include <string>

#include "platform/video_board.h"
#include "programs/common/exit_statuses.h"

namespace programs {

struct HostShowHooks {
  // Called on the show's thread each time a new frame is published; a test
  // program may throw a run-time error from here to see the report.
  std::function<void(const pc::VideoFrame&)> onFrame;
  // Where to write the run's input log (empty: nowhere).
  std::string inputLogPath;
  // The speaker's sound off (--mute).
  bool muted = false;
  // The name the program was started as, for what it says.
  std::string program = "intro";
};

// Runs the whole show and returns the exit status. Throws
// std::runtime_error when the input log cannot be made, before anything is
// shown. A write to it that fails during the show is told in one line on
// standard error once the terminal is given back, and the status is then
// kInputLogLost.
int runShowOnHost(const HostShowHooks& hooks = {});

}  // namespace programs
