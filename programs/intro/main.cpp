// The show in the user's terminal, or in a desktop window. The show itself
// reads nothing from the command line; the program takes a few options of
// its own.
//
// Started from a terminal, the show plays there; with no terminal on
// standard input and output (a desktop's launcher) and a display to open, it
// plays in a window. --window and --terminal choose for themselves (the
// last one given counts). The window is intro-window, beside this program,
// started in this program's place with the same settings but for the
// choice: so the terminal's show never loads SDL's video.
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "programs/common/printable_message.h"
#include "programs/common/standard_descriptors.h"
#include "programs/intro/host_show.h"
#include "run/cli_settings.h"
#include "run/setting_grammar.h"

namespace {

// The name the program was started as, for its version, help and errors.
std::string program = "intro";

constexpr const char* kExitStatus =
    "Exit status: 0 when the show came to its end; 1 when it did, but the input log could not "
    "be written in full (a full disk); 2 for a bad command line, an input log that cannot be "
    "made, a stack limit too small or a window with no display; 130 for Ctrl-C while a terminal "
    "too small for the show waited to be made larger.";

// A display is set for a window to open on.
bool displaySet() {
  const auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != 0;
  };
  return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

// What the way the program was started says: a window for a launcher's
// start, with nothing of a terminal about it and a display to show it on.
run::Front frontAsStarted() {
  return !::isatty(STDIN_FILENO) && !::isatty(STDOUT_FILENO) && displaySet()
             ? run::Front::kWindow
             : run::Front::kTerminal;
}

// intro-window in this program's folder (as /proc/self/exe names it; a
// build), or where it is installed; empty, with what went wrong in
// `problem`, when this program cannot be found.
std::string windowProgram(std::string& problem) {
  std::string self(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (length <= 0) {
    problem = std::string("cannot find this program: ") + std::strerror(errno);
    return "";
  }
  self.resize(static_cast<std::size_t>(length));
  std::string path = self.substr(0, self.rfind('/') + 1) + "intro-window";
  if (::access(path.c_str(), X_OK) != 0) path = SHOW_WINDOW_PROGRAM;
  return path;
}

// The window program, run in this process's place. Returns only when it
// could not be started, with what went wrong.
std::string startWindow(const std::vector<std::string>& arguments) {
  std::string problem;
  const std::string path = windowProgram(problem);
  if (path.empty()) return problem;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(path.c_str(), argv.data());
  return "cannot start " + path + ": " + std::strerror(errno);
}

// The smallest stack limit (ulimit -s) the show plays in, with room to
// spare: its own thread needs some 16 KB (24 KB under the address
// sanitizer).
constexpr rlim_t kSmallestStack = 32 * 1024;

// What to say when the stack limit is below that; empty otherwise.
std::string stackTooSmall() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur >= kSmallestStack) {
    return "";
  }
  return "a stack of " + std::to_string(limit.rlim_cur / 1024) +
         " KB is too small for the show; it needs " + std::to_string(kSmallestStack / 1024) +
         " KB (ulimit -s)";
}

// The threads a sound library starts get a stack of 1 MB at least. The C
// library sizes a thread's stack by the stack limit (ulimit -s), which
// binds only the main thread, where the show runs: a small limit would
// leave the library's threads too little.
void giveThreadsRoomToRun() {
  constexpr rlim_t kThreadStack = 1024 * 1024;
  rlimit limit{};
  if (::getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur >= kThreadStack) {
    return;
  }
  pthread_attr_t threads;
  if (::pthread_getattr_default_np(&threads) != 0) return;
  if (::pthread_attr_setstacksize(&threads, kThreadStack) == 0) {
    ::pthread_setattr_default_np(&threads);
  }
  ::pthread_attr_destroy(&threads);
}

}  // namespace

int main(int argc, char** argv) {
  programs::fillClosedStandardDescriptors();
  // The terminal's character set, for the keys typed (nothing else of the
  // locale is used).
  std::setlocale(LC_CTYPE, "");
  program = run::startedAs(argc > 0 ? argv[0] : nullptr, program);
  run::CommandLine commandLine(
      program, SHOW_VERSION,
      "[--window | --terminal] [--mute] [--plain] [--pixels HOW] [--look LOOK] "
      "[--input-log FILE] [--help] [--version]",
      "a text-mode credits show for a small music label, with its speaker tones, in this "
      "terminal or in a window.");
  CLI::App& app = commandLine.app();
  app.footer(kExitStatus);
  programs::HostShowHooks hooks;
  hooks.program = program;
  run::Front front = run::Front::kAsStarted;
  run::addFrontChoice(app, front);
  run::addMute(app, hooks.muted);
  app.add_flag("--plain", hooks.plain,
               "the show for a screen reader in this terminal: each text as a line when it "
               "appears and a caption line when the speaker starts and stops; no cursor "
               "movement, no colour")
      ->disable_flag_override();
  run::addPixels(app, hooks.pixels);
  // The look of the pictures: the window's, and the terminal's in pixels.
  const CLI::Option* lookOption = run::addLook(app, hooks.look);
  run::addInputLog(app, hooks.inputLogPath);
  if (const auto end = commandLine.parse(argc, argv, programs::printMessage,
                                         run::CommandLine::OnError::kOneLineAndUsage)) {
    return *end;
  }
  if (hooks.plain && front == run::Front::kWindow) {
    programs::printMessage(program.c_str(), "--plain is the terminal's show, not the window's");
    std::fputs(commandLine.usage().c_str(), stderr);
    return 2;
  }
  // For the window, all but the choice.
  std::vector<std::string> forwarded;
  if (hooks.muted) forwarded.emplace_back("--mute");
  if (lookOption->count() > 0) {
    forwarded.push_back("--look=" + std::string(pixels::lookName(hooks.look)));
  }
  if (!hooks.inputLogPath.empty()) forwarded.push_back("--input-log=" + hooks.inputLogPath);
  if (front == run::Front::kAsStarted && !hooks.plain && frontAsStarted() == run::Front::kWindow) {
    // Without a window there is still the show as the terminal's program
    // plays it with no terminal (its texts to standard output).
    startWindow(forwarded);
  } else if (front == run::Front::kWindow) {
    programs::printMessage(program.c_str(), startWindow(forwarded));
    return 2;
  }
  if (const std::string tooSmall = stackTooSmall(); !tooSmall.empty()) {
    programs::printMessage(program.c_str(), tooSmall);
    return 2;
  }
  giveThreadsRoomToRun();
  std::string noProblem;
  const std::string window = displaySet() ? windowProgram(noProblem) : "";
  hooks.windowFits = !window.empty() && ::access(window.c_str(), X_OK) == 0;
  try {
    return programs::runShowOnHost(hooks);
  } catch (const std::exception& e) {
    programs::printMessage(program.c_str(), e.what());
    return 2;
  }
}
