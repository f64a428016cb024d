// The show in the user's terminal: the machine paced to the wall clock, the
// terminal's presenter and keys, and the speaker, put together around the
// program frame.
#pragma once

#include <csignal>
#include <functional>
#include <string>

#include "pixels/monitor_picture.h"
#include "platform/video_board.h"
#include "programs/common/exit_statuses.h"
#include "run/setting_grammar.h"

namespace programs {

struct HostShowHooks {
  // Called on the show's thread each time a new frame is published; a test
  // program may throw a run-time error from here to see the report.
  std::function<void(const pc::VideoFrame&)> onFrame;
  // Where to write the run's input log (empty: nowhere).
  std::string inputLogPath;
  // The speaker's sound off (--mute).
  bool muted = false;
  // The show for a screen reader (--plain): its texts and the speaker's
  // captions as lines (front/tty/plain_presenter.h).
  bool plain = false;
  // The window program is there and a display to show it on: a terminal too
  // small for the show says that --window would fit.
  bool windowFits = false;
  // Whether the terminal's show is drawn in pixels, and in which look.
  run::PixelsChoice pixels = run::PixelsChoice::kAuto;
  pixels::Look look = pixels::Look::kSharp;
  // The name the program was started as, for what it says.
  std::string program = "intro";
};

// Ctrl-C in the wait for a terminal large enough: the show did not start.
inline constexpr int kInterrupted = 128 + SIGINT;

// Runs the whole show and returns the exit status. Throws
// std::runtime_error when the input log cannot be made, before anything is
// shown. A write to it that fails during the show is told in one line on
// standard error once the terminal is given back, and the status is then
// kInputLogLost.
int runShowOnHost(const HostShowHooks& hooks = {});

}  // namespace programs
