// The show in the user's terminal: the machine paced to the wall clock, the
// terminal's presenter and keys, and the speaker, put together around the
// program frame.
#pragma once

#include <functional>
#include <string>

#include "platform/video_board.h"

namespace programs {

struct HostShowHooks {
  // Called on the show's thread each time a new frame is published; a test
  // program may throw a run-time error from here to see the report.
  std::function<void(const pc::VideoFrame&)> onFrame;
  // Where to write the run's input log (empty: nowhere).
  std::string inputLogPath;
};

// Runs the whole show and returns the exit status. Throws
// std::runtime_error when the input log cannot be written, before anything
// is shown.
int runShowOnHost(const HostShowHooks& hooks = {});

}  // namespace programs
