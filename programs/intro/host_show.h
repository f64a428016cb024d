// The show on the host PC: the terminal, the keyboard, the timer thread and
// the speaker put together around the program frame.
#pragma once

#include <functional>

#include "platform/video_board.h"

namespace programs {

struct HostShowHooks {
  // Called on the show's thread each time a new frame is published; a test
  // program may throw a run-time error from here to see the report.
  std::function<void(const pc::VideoFrame&)> onFrame;
};

// Runs the whole show and returns the exit status.
int runShowOnHost(const HostShowHooks& hooks = {});

}  // namespace programs
