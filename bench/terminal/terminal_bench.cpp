// Figures for the host PC's terminal side, printed as a table:
//   - bytes written per animation frame (a cleared screen and three
//     coloured lines moving down the diagonal), in each colour depth, and
//     beside them what ncurses writes for the same frames in the same
//     256-colour terminal (xterm-256color);
//   - bytes for an unchanged refresh and for a full repaint;
//   - CPU time the demo program uses while it waits 5 s for a key (in a pty);
//   - time from exec of the demo to its first frame on the terminal.
//
//   terminal_bench [--skip-processes]
#include <curses.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/screen_renderer.h"
#include "platform/video_board.h"

namespace {

using pc::host::ColourDepth;
using pc::host::RenderSettings;
using pc::host::ScreenRenderer;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kTitle = "DJ TYRN HARDCORE RECORDS";
constexpr std::string_view kWeb = "http://www.example-label.invalid/";
constexpr std::string_view kMail = "mail@example.inv";

struct Screen {
  Screen() { board.setVideoMode(2); }
  void put(int row, int column, std::string_view text, std::uint8_t attribute) {
    for (const char c : text) {
      const auto offset = static_cast<std::uint16_t>((row * 80 + column++) * 2);
      memory.write(pc::seg::kColourText, offset, static_cast<std::uint8_t>(c));
      memory.write(pc::seg::kColourText, static_cast<std::uint16_t>(offset + 1), attribute);
    }
  }
  void clear(std::uint8_t attribute) {
    for (int row = 0; row < 25; ++row) put(row, 0, std::string(80, ' '), attribute);
  }
  void animationFrame(int x) {
    clear(0x0E);
    put(x - 1, x - 1, kTitle, 0x09);
    put(x, x, kWeb, 0x02);
    put(x + 1, x + 1, kMail, 0x0E);
  }
  pc::MachineMemory memory;
  pc::VideoBoard board{memory};
};

struct FrameBytes {
  std::size_t first = 0;  // frame 1, onto the blank screen
  double perFrame = 0;    // frames 2 to 19
  std::size_t largest = 0;
};

FrameBytes presenterFrames(ColourDepth depth) {
  Screen screen;
  ScreenRenderer renderer;
  RenderSettings settings;
  settings.depth = depth;
  std::string out;
  screen.clear(0x07);
  renderer.render(screen.board.currentFrame(0), settings, out);
  FrameBytes result;
  std::size_t total = 0;
  for (int x = 1; x <= 19; ++x) {
    screen.animationFrame(x);
    renderer.render(screen.board.currentFrame(0), settings, out);
    if (x == 1) {
      result.first = out.size();
    } else {
      total += out.size();
      result.largest = std::max(result.largest, out.size());
    }
  }
  result.perFrame = static_cast<double>(total) / 18.0;
  return result;
}

// ncurses drawing the same frames into a file, as for an xterm-256color.
FrameBytes ncursesFrames() {
  FILE* out = std::tmpfile();
  FILE* in = std::fopen("/dev/null", "r");
  setenv("LINES", "25", 1);
  setenv("COLUMNS", "80", 1);
  use_env(TRUE);
  SCREEN* screen = newterm("xterm-256color", out, in);
  set_term(screen);
  start_color();
  // The same 256-colour entries the presenter picks: 63, 34, 227 on 16.
  init_pair(1, 63, 16);
  init_pair(2, 34, 16);
  init_pair(3, 227, 16);
  bkgdset(static_cast<chtype>(COLOR_PAIR(3)));
  auto size = [&] {
    std::fflush(out);
    struct stat st {};
    fstat(fileno(out), &st);
    return static_cast<std::size_t>(st.st_size);
  };
  erase();
  refresh();
  FrameBytes result;
  std::size_t total = 0;
  for (int x = 1; x <= 19; ++x) {
    const std::size_t before = size();
    erase();
    attrset(static_cast<attr_t>(COLOR_PAIR(1)));
    mvaddstr(x - 1, x - 1, kTitle.data());
    attrset(static_cast<attr_t>(COLOR_PAIR(2)));
    mvaddstr(x, x, kWeb.data());
    attrset(static_cast<attr_t>(COLOR_PAIR(3)));
    mvaddstr(x + 1, x + 1, kMail.data());
    refresh();
    const std::size_t bytes = size() - before;
    if (x == 1) {
      result.first = bytes;
    } else {
      total += bytes;
      result.largest = std::max(result.largest, bytes);
    }
  }
  endwin();
  delscreen(screen);
  std::fclose(out);
  std::fclose(in);
  result.perFrame = static_cast<double>(total) / 18.0;
  return result;
}

std::size_t unchangedRefreshBytes(ColourDepth depth) {
  Screen screen;
  ScreenRenderer renderer;
  RenderSettings settings;
  settings.depth = depth;
  std::string out;
  screen.animationFrame(19);
  screen.put(22, 0, "Press a key...", 0x0F);
  renderer.render(screen.board.currentFrame(0), settings, out);
  renderer.render(screen.board.currentFrame(0), settings, out);
  return out.size();
}

std::size_t fullRepaintBytes(ColourDepth depth, bool random) {
  Screen screen;
  if (random) {
    std::mt19937 generator(1);
    for (int row = 0; row < 25; ++row) {
      for (int column = 0; column < 80; ++column) {
        screen.put(row, column, std::string(1, static_cast<char>(generator())),
                   static_cast<std::uint8_t>(generator() & 0x7F));
      }
    }
  } else {
    screen.animationFrame(19);
    screen.put(22, 0, "Press a key...", 0x0F);
  }
  ScreenRenderer renderer;
  RenderSettings settings;
  settings.depth = depth;
  std::string out;
  renderer.render(screen.board.currentFrame(0), settings, out);
  return out.size();
}

// --- The demo program in a pty --------------------------------------------

struct DemoRun {
  double firstFrameMs = -1;
  double cpuMs = 0;
  double wallMs = 0;
};

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

DemoRun runDemo(std::chrono::milliseconds waitBeforeKey) {
  DemoRun run;
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 25;
  int master = -1;
  const auto start = Clock::now();
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child == 0) {
    setenv("TERM", "xterm-256color", 1);
    setenv("COLORTERM", "truecolor", 1);
    execl(TERMINAL_DEMO_PATH, TERMINAL_DEMO_PATH, static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string seen;
  const auto deadline = start + std::chrono::seconds(5) + waitBeforeKey;
  bool keySent = false;
  Clock::time_point firstFrame{};
  while (Clock::now() < deadline + std::chrono::seconds(2)) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 5) > 0) {
      char buffer[8192];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;  // the demo ended
      seen.append(buffer, static_cast<std::size_t>(n));
      if (run.firstFrameMs < 0 && seen.find("Press a key...") != std::string::npos &&
          seen.find("\x1b[?2026l", seen.find("Press a key...")) != std::string::npos) {
        firstFrame = Clock::now();
        run.firstFrameMs = ms(firstFrame - start);
      }
    }
    if (!keySent && run.firstFrameMs >= 0 && Clock::now() - firstFrame >= waitBeforeKey) {
      [[maybe_unused]] const ssize_t w = write(master, "x", 1);
      keySent = true;
    }
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  run.wallMs = ms(Clock::now() - start);
  run.cpuMs = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
              static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
  close(master);
  return run;
}

const char* name(ColourDepth depth) {
  switch (depth) {
    case ColourDepth::kTrueColour:
      return "24-bit";
    case ColourDepth::kIndexed256:
      return "256";
    case ColourDepth::kAnsi16:
      return "16";
  }
  return "?";
}

}  // namespace

int main(int argc, char** argv) {
  const bool skipProcesses = argc > 1 && std::strcmp(argv[1], "--skip-processes") == 0;

  std::printf("Bytes per animation frame (80 x 25, frames 2-19 of the title animation)\n");
  std::printf("  %-22s %10s %12s %10s\n", "writer", "frame 1", "per frame", "largest");
  const FrameBytes curses = ncursesFrames();
  for (const ColourDepth depth :
       {ColourDepth::kTrueColour, ColourDepth::kIndexed256, ColourDepth::kAnsi16}) {
    const FrameBytes f = presenterFrames(depth);
    std::printf("  presenter, %-11s %10zu %12.1f %10zu\n", name(depth), f.first, f.perFrame,
                f.largest);
  }
  std::printf("  %-22s %10zu %12.1f %10zu\n", "ncurses, 256", curses.first, curses.perFrame,
              curses.largest);
  const double ratio = presenterFrames(ColourDepth::kIndexed256).perFrame / curses.perFrame;
  std::printf("  presenter / ncurses in 256 colours: %.2f (goal: at most 0.80)\n\n", ratio);

  std::printf("Other refreshes (bytes)\n");
  for (const ColourDepth depth :
       {ColourDepth::kTrueColour, ColourDepth::kIndexed256, ColourDepth::kAnsi16}) {
    std::printf(
        "  %-7s unchanged %zu, full repaint of the prompt screen %zu, "
        "of a random screen %zu\n",
        name(depth), unchangedRefreshBytes(depth), fullRepaintBytes(depth, false),
        fullRepaintBytes(depth, true));
  }

  if (skipProcesses) return 0;
  std::printf("\nThe demo program in a pty (24-bit colour)\n");
  std::vector<double> starts;
  for (int i = 0; i < 10; ++i) starts.push_back(runDemo(std::chrono::milliseconds(0)).firstFrameMs);
  std::sort(starts.begin(), starts.end());
  std::printf("  exec to first frame: median %.1f ms, worst %.1f ms of 10 (goal: under 50 ms)\n",
              starts[starts.size() / 2], starts.back());
  const DemoRun idle = runDemo(std::chrono::seconds(5));
  std::printf(
      "  waiting 5 s for a key: %.1f ms CPU in %.0f ms, %.2f %% of a core "
      "(goal: under 1 %%)\n",
      idle.cpuMs, idle.wallMs, 100.0 * idle.cpuMs / idle.wallMs);
  return 0;
}
