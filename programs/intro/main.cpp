// The show in the user's terminal. The show itself reads nothing from the
// command line; the program takes a few options of its own.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "programs/intro/host_show.h"

namespace {

constexpr const char* kUsage = "usage: intro [--input-log FILE] [--help] [--version]\n";

constexpr const char* kHelp =
    "intro - a text-mode credits show for a small music label, with its\n"
    "speaker tones, in this terminal.\n"
    "\n"
    "  --input-log FILE  write the run's start time and keystrokes to FILE,\n"
    "                    for intro-record --replay\n"
    "  --help            print this help and exit\n"
    "  --version         print the version and exit\n";

// A standard descriptor that was closed at start gets /dev/null, so that no
// file the program opens later takes its number (a terminal or a sound
// library's file written to as if it were standard error).
void fillClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      const int null = ::open("/dev/null", O_RDWR);
      if (null >= 0 && null != fd) ::close(null);  // a lower one was free: not ours to fill
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  fillClosedStandardDescriptors();
  // The terminal's character set, for the keys typed (nothing else of the
  // locale is used).
  std::setlocale(LC_CTYPE, "");
  programs::HostShowHooks hooks;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::puts("intro " SHOW_VERSION);
      return 0;
    }
    if (arg == "--input-log" && i + 1 < argc) {
      hooks.inputLogPath = argv[++i];
    } else if (arg.rfind("--input-log=", 0) == 0) {
      hooks.inputLogPath = arg.substr(std::strlen("--input-log="));
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  try {
    return programs::runShowOnHost(hooks);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "intro: %s\n", e.what());
    return 2;
  }
}
