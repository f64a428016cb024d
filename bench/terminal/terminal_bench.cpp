// Figures for the host PC's terminal side:
//   - bytes written per animation frame (the show's title animation: a
//     cleared screen and three coloured lines moving down the diagonal), in
//     each colour depth, and beside them what ncurses writes for the same
//     frames in the same 256-colour terminal (xterm-256color);
//   - bytes for an unchanged refresh and for a full repaint;
//   - programs in a pty (80 x 25, 24-bit colour): the time from exec to the
//     first bytes and to the first frame on the terminal, the CPU time used
//     while the prompt waits 5 s for a key, and, for the show, the bytes of
//     each animation frame as the program itself writes them.
//
//   terminal_bench [--figures] [--skip-processes] [--runs N] [--intro PATH]
//     --figures         key=value lines for scripts instead of the table
//     --skip-processes  only the presenter's own figures
//     --runs N          runs of each 5 s wait at the prompt (default 3)
//     --intro PATH      also measure the show's program at PATH (the demo
//                       program, which shows its prompt at once, always runs)
#include <curses.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/figures.h"
#include "front/terminal/screen_renderer.h"
#include "intro/texts.h"
#include "platform/video_board.h"

namespace {

using pc::host::ColourDepth;
using pc::host::RenderSettings;
using pc::host::ScreenRenderer;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kTitle = intro::texts::titleLabel;
constexpr std::string_view kWeb = intro::texts::webAddress;
constexpr std::string_view kMail = intro::texts::mailAddress;
constexpr std::string_view kPrompt = intro::texts::promptText;

// --- Output: the table for a person, or key=value lines for a script -------

using bench::figure;
using bench::human;
using bench::machineReadable;

// --- The presenter and ncurses on the same frames ------------------------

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
    mvaddnstr(x - 1, x - 1, kTitle.data(), static_cast<int>(kTitle.size()));
    attrset(static_cast<attr_t>(COLOR_PAIR(2)));
    mvaddnstr(x, x, kWeb.data(), static_cast<int>(kWeb.size()));
    attrset(static_cast<attr_t>(COLOR_PAIR(3)));
    mvaddnstr(x + 1, x + 1, kMail.data(), static_cast<int>(kMail.size()));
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
  screen.put(22, 0, kPrompt, 0x0F);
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
    screen.put(22, 0, kPrompt, 0x0F);
  }
  ScreenRenderer renderer;
  RenderSettings settings;
  settings.depth = depth;
  std::string out;
  renderer.render(screen.board.currentFrame(0), settings, out);
  return out.size();
}

// --- Programs in a pty ----------------------------------------------------

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// CPU time of every thread of a process so far, in ms: utime + stime of
// /proc/PID/stat (in clock ticks, usually 10 ms), and the scheduler's own
// run time of each live thread (/proc/PID/task/*/schedstat, in ns).
struct CpuReading {
  double statMs = -1;
  double schedMs = -1;
};

CpuReading cpuOf(pid_t pid) {
  CpuReading reading;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (std::getline(stat, line)) {
    // The fields after the command name, which is in parentheses and may
    // hold spaces: state is field 3, utime 14, stime 15.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::vector<std::string> field;
    for (std::string f; fields >> f;) field.push_back(f);
    if (field.size() > 12) {
      const double ticks = std::stod(field[11]) + std::stod(field[12]);
      reading.statMs = ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
  }
  std::error_code error;
  double ns = 0;
  bool any = false;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream schedstat(task.path() / "schedstat");
    double runNs = 0;
    if (schedstat >> runNs) {
      ns += runNs;
      any = true;
    }
  }
  if (any) reading.schedMs = ns / 1e6;
  return reading;
}

struct PtyProgram {
  std::string path;
  std::string_view firstFrameText;  // a text the first frame shows
  std::vector<std::pair<std::string, std::string>> environment;
};

struct PtyRun {
  double firstBytesMs = -1;
  double firstFrameMs = -1;
  // Each synchronized refresh from the first frame up to the one that shows
  // the prompt: its bytes, and whether it shows the first frame's text.
  std::vector<std::pair<std::size_t, bool>> refreshes;
  bool sawPrompt = false;
  double idleStatMs = -1;  // CPU while the prompt waits
  double idleSchedMs = -1;
  double idleWallMs = -1;
};

// Runs the program in an 80 x 25 pty until its first frame (idleWait zero)
// or until the prompt has waited idleWait, then ends it with SIGTERM.
PtyRun runInPty(const PtyProgram& program, std::chrono::milliseconds idleWait) {
  constexpr std::string_view kBegin = "\x1b[?2026h";
  constexpr std::string_view kEnd = "\x1b[?2026l";
  PtyRun run;
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 25;
  int master = -1;
  const auto start = Clock::now();
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) return run;
  if (child == 0) {
    setenv("TERM", "xterm-256color", 1);
    setenv("COLORTERM", "truecolor", 1);
    for (const auto& [name, value] : program.environment) setenv(name.c_str(), value.c_str(), 1);
    execl(program.path.c_str(), program.path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string seen;
  std::size_t parsed = 0;  // refreshes before this have been looked at
  Clock::time_point promptAt{};
  CpuReading atPrompt;
  const auto giveUp = start + std::chrono::seconds(15) + idleWait;
  bool done = false;
  while (!done && Clock::now() < giveUp) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 5) > 0) {
      char buffer[8192];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;  // the program ended
      if (run.firstBytesMs < 0) run.firstBytesMs = ms(Clock::now() - start);
      seen.append(buffer, static_cast<std::size_t>(n));
    }
    // Each complete refresh, as it arrives.
    while (!run.sawPrompt) {
      const std::size_t begin = seen.find(kBegin, parsed);
      if (begin == std::string::npos) break;
      const std::size_t end = seen.find(kEnd, begin);
      if (end == std::string::npos) break;
      parsed = end + kEnd.size();
      const std::string_view refresh(seen.data() + begin, parsed - begin);
      const bool first = refresh.find(program.firstFrameText) != std::string_view::npos;
      if (run.firstFrameMs < 0 && first) run.firstFrameMs = ms(Clock::now() - start);
      if (run.firstFrameMs < 0) continue;
      if (refresh.find(kPrompt) != std::string_view::npos) {
        run.sawPrompt = true;
        promptAt = Clock::now();
        atPrompt = cpuOf(child);
      } else {
        run.refreshes.emplace_back(refresh.size(), first);
      }
    }
    if (idleWait.count() == 0 && run.firstFrameMs >= 0) done = true;
    if (idleWait.count() > 0 && run.sawPrompt && Clock::now() - promptAt >= idleWait) {
      const CpuReading now = cpuOf(child);
      run.idleWallMs = ms(Clock::now() - promptAt);
      run.idleStatMs = now.statMs - atPrompt.statMs;
      run.idleSchedMs = now.schedMs - atPrompt.schedMs;
      done = true;
    }
  }
  kill(child, SIGTERM);
  // What the program writes as it gives the terminal back is read away, so
  // that it never waits on a full pty.
  const auto drainUntil = Clock::now() + std::chrono::seconds(3);
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 20) > 0) {
      char buffer[8192];
      if (read(master, buffer, sizeof buffer) <= 0) break;
    }
    if (waitpid(child, nullptr, WNOHANG) == child) {
      close(master);
      return run;
    }
    if (Clock::now() > drainUntil) {
      kill(child, SIGKILL);
      break;
    }
  }
  waitpid(child, nullptr, 0);
  close(master);
  return run;
}

struct Spread {
  double median = -1;
  double worst = -1;
  std::size_t runs = 0;
};

// The median and the largest of the values measured (the negative ones
// were not).
Spread spread(std::vector<double> values) {
  values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return v < 0; }),
               values.end());
  Spread s;
  s.runs = values.size();
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  s.median = values.size() % 2 == 1
                 ? values[values.size() / 2]
                 : (values[values.size() / 2 - 1] + values[values.size() / 2]) / 2.0;
  s.worst = values.back();
  return s;
}

void report(const std::string& key, const Spread& s) {
  figure(key + ".median", s.median);
  figure(key + ".worst", s.worst);
  figure(key + ".runs", static_cast<double>(s.runs));
}

void startFigures(const std::string& key, const PtyProgram& program, int runs) {
  std::vector<double> bytes;
  std::vector<double> frames;
  for (int i = 0; i < runs; ++i) {
    const PtyRun run = runInPty(program, std::chrono::milliseconds(0));
    bytes.push_back(run.firstBytesMs);
    frames.push_back(run.firstFrameMs);
  }
  const Spread b = spread(bytes);
  const Spread f = spread(frames);
  human("  exec to the first bytes: median %.1f ms, worst %.1f ms of %zu\n", b.median, b.worst,
        b.runs);
  human("  exec to the first frame: median %.1f ms, worst %.1f ms of %zu (goal: under 50 ms)\n",
        f.median, f.worst, f.runs);
  report(key + ".first_bytes_ms", b);
  report(key + ".first_frame_ms", f);
}

// The prompt's wait, `runs` times; returns the runs for their refreshes.
std::vector<PtyRun> idleFigures(const std::string& key, const PtyProgram& program, int runs,
                                const char* label) {
  std::vector<PtyRun> all;
  std::vector<double> stat;
  std::vector<double> sched;
  std::vector<double> wall;
  for (int i = 0; i < runs; ++i) {
    all.push_back(runInPty(program, std::chrono::seconds(5)));
    const PtyRun& r = all.back();
    if (r.idleWallMs <= 0) continue;
    stat.push_back(100.0 * r.idleStatMs / r.idleWallMs);
    sched.push_back(100.0 * r.idleSchedMs / r.idleWallMs);
    wall.push_back(r.idleWallMs);
  }
  const Spread s = spread(stat);
  const Spread t = spread(sched);
  human(
      "  waiting 5 s at the prompt%s: %.2f %% of a core (median; worst %.2f %%) by "
      "/proc/PID/stat, %.3f %% (worst %.3f %%) by schedstat, %zu runs (goal: under 1 %%)\n",
      label, s.median, s.worst, t.median, t.worst, s.runs);
  report(key + ".prompt_cpu_pct", s);
  report(key + ".prompt_cpu_sched_pct", t);
  report(key + ".prompt_wall_ms", spread(wall));
  return all;
}

// The show's animation frames as the program wrote them: frames 2 to 19.
void animationFigures(const std::string& key, const std::vector<PtyRun>& runs) {
  for (const PtyRun& run : runs) {
    if (!run.sawPrompt || run.refreshes.size() < 2) continue;
    std::size_t total = 0;
    std::size_t largest = 0;
    std::size_t frames = 0;
    std::size_t others = 0;
    for (std::size_t i = 1; i < run.refreshes.size(); ++i) {
      const auto [bytes, title] = run.refreshes[i];
      if (!title) {
        ++others;
        continue;
      }
      total += bytes;
      largest = std::max(largest, bytes);
      ++frames;
    }
    if (frames == 0) continue;
    const double perFrame = static_cast<double>(total) / static_cast<double>(frames);
    human(
        "  animation frames as the program wrote them (24-bit): first %zu, then %.1f per frame, "
        "largest %zu, over %zu frames (%zu other refreshes)\n",
        run.refreshes[0].first, perFrame, largest, frames, others);
    figure(key + ".frame_bytes.first", static_cast<double>(run.refreshes[0].first));
    figure(key + ".frame_bytes.per_frame", perFrame);
    figure(key + ".frame_bytes.largest", static_cast<double>(largest));
    figure(key + ".frame_bytes.frames", static_cast<double>(frames));
    figure(key + ".frame_bytes.other_refreshes", static_cast<double>(others));
    return;
  }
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

const char* keyOf(ColourDepth depth) {
  switch (depth) {
    case ColourDepth::kTrueColour:
      return "24bit";
    case ColourDepth::kIndexed256:
      return "256";
    case ColourDepth::kAnsi16:
      return "16";
  }
  return "?";
}

}  // namespace

int main(int argc, char** argv) {
  bool skipProcesses = false;
  int runs = 3;
  std::string introPath;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--figures") {
      machineReadable = true;
    } else if (arg == "--skip-processes") {
      skipProcesses = true;
    } else if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--intro" && i + 1 < argc) {
      introPath = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: terminal_bench [--figures] [--skip-processes] [--runs N] "
                   "[--intro PATH]\n");
      return 2;
    }
  }
  constexpr ColourDepth kDepths[] = {ColourDepth::kTrueColour, ColourDepth::kIndexed256,
                                     ColourDepth::kAnsi16};

  human("Bytes per animation frame (80 x 25, frames 2-19 of the title animation)\n");
  human("  %-22s %10s %12s %10s\n", "writer", "frame 1", "per frame", "largest");
  const FrameBytes curses = ncursesFrames();
  for (const ColourDepth depth : kDepths) {
    const FrameBytes f = presenterFrames(depth);
    human("  presenter, %-11s %10zu %12.1f %10zu\n", name(depth), f.first, f.perFrame, f.largest);
    const std::string key = std::string("frame_bytes.") + keyOf(depth);
    figure(key + ".first", static_cast<double>(f.first));
    figure(key + ".per_frame", f.perFrame);
    figure(key + ".largest", static_cast<double>(f.largest));
  }
  human("  %-22s %10zu %12.1f %10zu\n", "ncurses, 256", curses.first, curses.perFrame,
        curses.largest);
  figure("frame_bytes.ncurses256.first", static_cast<double>(curses.first));
  figure("frame_bytes.ncurses256.per_frame", curses.perFrame);
  figure("frame_bytes.ncurses256.largest", static_cast<double>(curses.largest));
  const double ratio = presenterFrames(ColourDepth::kIndexed256).perFrame / curses.perFrame;
  human("  presenter / ncurses in 256 colours: %.2f (goal: at most 0.80)\n\n", ratio);
  figure("frame_bytes.ratio256", ratio);

  human("Other refreshes (bytes)\n");
  for (const ColourDepth depth : kDepths) {
    const std::size_t unchanged = unchangedRefreshBytes(depth);
    const std::size_t prompt = fullRepaintBytes(depth, false);
    const std::size_t random = fullRepaintBytes(depth, true);
    human(
        "  %-7s unchanged %zu, full repaint of the prompt screen %zu, "
        "of a random screen %zu\n",
        name(depth), unchanged, prompt, random);
    figure(std::string("unchanged.") + keyOf(depth), static_cast<double>(unchanged));
    figure(std::string("repaint_prompt.") + keyOf(depth), static_cast<double>(prompt));
    figure(std::string("repaint_random.") + keyOf(depth), static_cast<double>(random));
  }

  if (skipProcesses) return 0;
  const PtyProgram demo{TERMINAL_DEMO_PATH, kPrompt, {}};
  human("\nThe demo program in a pty (24-bit colour; its first frame holds the prompt)\n");
  startFigures("demo", demo, 10);
  idleFigures("demo", demo, runs, "");

  if (introPath.empty()) return 0;
  // As the machine is (on one without a sound card the show is silent), and
  // with SDL's disk writer, which takes the sound at a device's pace, for the
  // cost of an open audio device.
  const std::string sink = "/tmp/terminal_bench_audio." + std::to_string(getpid());
  const PtyProgram show{introPath, kTitle, {}};
  const PtyProgram withAudio{
      introPath, kTitle, {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", sink}}};
  human("\nThe show's program in a pty (24-bit colour): %s\n", introPath.c_str());
  startFigures("intro", show, 10);
  const std::vector<PtyRun> showRuns = idleFigures("intro", show, runs, "");
  animationFigures("intro", showRuns);
  human("With SDL's disk writer as the audio device\n");
  startFigures("intro_audio", withAudio, 10);
  idleFigures("intro_audio", withAudio, runs, "");
  std::remove(sink.c_str());
  return 0;
}
