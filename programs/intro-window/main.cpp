// The show in a desktop window. `intro` starts this program in its own
// place when the show is to be in a window (intro --window, or no terminal
// and a display), so that the terminal's show never loads SDL's video.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <string>

#include "front/window/ending_signals.h"
#include "programs/common/printable_message.h"
#include "programs/common/standard_descriptors.h"
#include "programs/intro-window/window_show.h"
#include "run/cli_settings.h"
#include "run/setting_grammar.h"

namespace {

// The name the program was started as, for its version, help and errors.
std::string program = "intro-window";

constexpr const char* kKeys =
    "F11 or Alt-Enter: the whole screen, or back to the window.\n\nExit status: 0 when the show "
    "came to its end; 1 when it did, but the input log could not be written in full; 2 for a "
    "bad command line, an input log that cannot be made or no display.";

}  // namespace

int main(int argc, char** argv) {
  programs::fillClosedStandardDescriptors();
  program = run::startedAs(argc > 0 ? argv[0] : nullptr, program);
  run::CommandLine commandLine(
      program, SHOW_VERSION, "[--look LOOK] [--mute] [--input-log FILE] [--help] [--version]",
      "a text-mode credits show for a small music label, with its speaker tones, in a window "
      "as a VGA monitor showed it.");
  CLI::App& app = commandLine.app();
  app.footer(kKeys);
  programs::WindowShowOptions options;
  options.program = program;
  run::addWindowOnly(app);
  run::addLook(app, options.look);
  run::addMute(app, options.muted);
  run::addInputLog(app, options.inputLogPath);
  if (const auto end = commandLine.parse(argc, argv, programs::printMessage,
                                         run::CommandLine::OnError::kOneLineAndUsage)) {
    return *end;
  }
  programs::WindowShowEnd end;
  try {
    end = programs::runShowInWindow(options);
  } catch (const std::exception& e) {
    // As one safe line: it may quote the input log's name.
    programs::printMessage(program.c_str(), e.what());
    return 2;
  }
  // Cut short by a signal: everything is put back, and the process ends as
  // the signal ends it.
  if (end.signal != 0) front::window::EndingSignals::endAs(end.signal);
  return end.status;
}
