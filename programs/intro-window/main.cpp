// The show in a desktop window. `intro` starts this program in its own
// place when the show is to be in a window (intro --window, or no terminal
// and a display), so that the terminal's show never loads SDL's video.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "front/window/ending_signals.h"
#include "programs/common/printable_message.h"
#include "programs/common/standard_descriptors.h"
#include "programs/intro-window/window_show.h"
#include "run/setting_grammar.h"

namespace {

// The name the program was started as, for its version, help and errors.
std::string program = "intro-window";

std::string usage() {
  return "usage: " + program + " [--input-log FILE] [--help] [--version]\n";
}

// What follows the program's name at the head of its help.
constexpr const char* kHelp =
    " - a text-mode credits show for a small music label, with its\n"
    "speaker tones, in a window as a VGA monitor showed it.\n"
    "\n"
    "  F11 or Alt-Enter  the whole screen, or back to the window\n"
    "\n"
    "  --input-log FILE  write the run's start time and keystrokes to FILE,\n"
    "                    for intro-record --replay\n"
    "  --help            print this help and exit\n"
    "  --version         print the version and exit\n";

}  // namespace

int main(int argc, char** argv) {
  programs::fillClosedStandardDescriptors();
  program = run::startedAs(argc > 0 ? argv[0] : nullptr, program);
  programs::WindowShowOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      std::fputs((usage() + program + kHelp).c_str(), stdout);
      return 0;
    }
    if (arg == "--version") {
      std::puts((program + " " SHOW_VERSION).c_str());
      return 0;
    }
    // The choice intro makes; here the window is all there is.
    if (arg == "--window") continue;
    if (arg == "--input-log" && i + 1 < argc) {
      options.inputLogPath = argv[++i];
    } else if (arg.rfind("--input-log=", 0) == 0) {
      options.inputLogPath = arg.substr(std::strlen("--input-log="));
    } else {
      std::fputs(usage().c_str(), stderr);
      return 2;
    }
    if (options.inputLogPath.empty() && arg.rfind("--input-log", 0) == 0) {
      programs::printMessage(program.c_str(), "--input-log needs a file name");
      std::fputs(usage().c_str(), stderr);
      return 2;
    }
  }
  programs::WindowShowEnd end;
  try {
    end = programs::runShowInWindow(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), e.what());
    return 2;
  }
  // Cut short by a signal: everything is put back, and the process ends as
  // the signal ends it.
  if (end.signal != 0) front::window::EndingSignals::endAs(end.signal);
  return end.status;
}
