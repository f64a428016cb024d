// The show in a desktop window: the machine paced to the wall clock, the
// window's picture and keys, and the speaker, put together around the
// program frame.
#pragma once

#include <string>

#include "pixels/monitor_picture.h"

namespace programs {

struct WindowShowOptions {
  // Where to write the run's input log (empty: nowhere).
  std::string inputLogPath;
  // The speaker's sound off (--mute).
  bool muted = false;
  // How the picture is drawn (--look).
  pixels::Look look = pixels::Look::kSharp;
  // The name the program was started as, for what it says.
  std::string program = "intro-window";
};

struct WindowShowEnd {
  int status = 0;  // the exit status
  int signal = 0;  // the ending signal that cut the show short, 0 for none
};

// Runs the whole show in a window and tells how it ended. Throws
// std::runtime_error (one line) when the window, the font or the input log
// cannot be had, before anything is shown.
WindowShowEnd runShowInWindow(const WindowShowOptions& options);

}  // namespace programs
