// Figures for the show's terminal side.
//
// In process, the presenter's renderer and ncurses on the same frames:
//   - bytes written per animation frame (the show's title animation: a
//     cleared screen and three coloured lines moving down the diagonal), in
//     each colour depth, and beside them what ncurses writes for the same
//     frames in the same 256-colour terminal (xterm-256color);
//   - bytes for an unchanged refresh and for a full repaint.
//
// Programs in an 80 x 25 pty (TERM=xterm-256color, COLORTERM=truecolor),
// measured from outside as a person at the terminal would meet them: what
// they write is read as it arrives, stamped with the steady clock, and run
// through a terminal emulator (libvterm), whose screen tells which frame of
// the title animation is shown; the processes are read in /proc. Each
// program is measured beside the ncurses peer (ncurses_peer), which draws
// the same frames and prompt with ncurses and waits for its key with getch():
//   - exec to the first frame: from just before the fork to the moment the
//     terminal shows frame 1 whole, A B A B between the program and the peer,
//     with no audio device and with SDL's disk writer;
//   - a whole run, started through rusage_launcher: the time from frame 1 to
//     the prompt, each frame's time on screen (from its first bytes to the
//     next frame's), the bytes of each frame; then, while the prompt waits 5 s
//     with nothing changing, the context switches of all threads and the CPU
//     time; the peak resident set at the prompt (VmHWM) and at the end
//     (ru_maxrss); a key, and the end: the time from the last byte written to
//     the exit, and with SDL's disk writer from the last tone's start (found in
//     the samples as they reach the writer's file) to the exit.
//
//   terminal_bench [--figures] [--skip-processes] [--runs N]
//                  [--first-frame-runs N] [--intro PATH]
//     --figures             key=value lines for scripts instead of the table
//     --skip-processes      only the in-process figures
//     --runs N              whole runs of each program (default 5)
//     --first-frame-runs N  starts of each program to its first frame (20)
//     --first-frame-only    of the programs in the pty, only the show's and
//                           the peer's exec to the first frame (no audio)
//     --intro PATH          the show's program to measure (the terminal demo
//                           program and the peer always run)
//     --before PATH         an earlier build of the show's program, started
//                           in turn with the program and the peer (A B C A B
//                           C) for exec to the first frame, no audio device
#include <curses.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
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
#include "speaker/speaker_sound.h"
#include "speaker/tests/sound_analysis.h"

namespace {

using front::terminal::ColourDepth;
using front::terminal::RenderSettings;
using front::terminal::ScreenRenderer;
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

double msBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// The number in a "Name:  value" line of a /proc status file, or -1.
long statusField(const std::filesystem::path& status, std::string_view name) {
  std::ifstream in(status);
  for (std::string line; std::getline(in, line);) {
    if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 &&
        line[name.size()] == ':') {
      return std::strtol(line.c_str() + name.size() + 1, nullptr, 10);
    }
  }
  return -1;
}

// What /proc says of a process's threads so far.
struct ProcReading {
  long switches = -1;   // voluntary + involuntary context switches of its live threads
  double statMs = -1;   // utime + stime of /proc/PID/stat (clock ticks, usually 10 ms)
  double schedMs = -1;  // the scheduler's run time of its live threads (ns)
  int threads = 0;
};

ProcReading readProc(pid_t pid) {
  ProcReading reading;
  const std::filesystem::path dir = "/proc/" + std::to_string(pid);
  std::ifstream stat(dir / "stat");
  std::string line;
  if (std::getline(stat, line) && line.rfind(')') != std::string::npos) {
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
  long switches = 0;
  double ns = 0;
  for (const auto& task : std::filesystem::directory_iterator(dir / "task", error)) {
    const long voluntary = statusField(task.path() / "status", "voluntary_ctxt_switches");
    const long involuntary = statusField(task.path() / "status", "nonvoluntary_ctxt_switches");
    if (voluntary < 0 || involuntary < 0) continue;  // the thread has just ended
    switches += voluntary + involuntary;
    std::ifstream schedstat(task.path() / "schedstat");
    double runNs = 0;
    if (schedstat >> runNs) ns += runNs;
    ++reading.threads;
  }
  if (reading.threads > 0) {
    reading.switches = switches;
    reading.schedMs = ns / 1e6;
  }
  return reading;
}

// The terminal the programs write to: an 80 x 25 terminal emulator.
class Terminal {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;

  Terminal() : vt_(vterm_new(kRows, kColumns)) {
    vterm_set_utf8(vt_, 1);
    // What the emulator answers (device attributes, mode reports) goes back
    // to the program, as a terminal's answers do.
    vterm_output_set_callback(
        vt_,
        [](const char* bytes, std::size_t size, void* self) {
          static_cast<Terminal*>(self)->answers_.append(bytes, size);
        },
        this);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
  }
  ~Terminal() { vterm_free(vt_); }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  void feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
  // The answers to what was fed since the last call.
  std::string takeAnswers() { return std::exchange(answers_, {}); }

  // The text of a row, '?' for what is not ASCII.
  std::string row(int r) const {
    std::string text(kColumns, ' ');
    for (int c = 0; c < kColumns; ++c) {
      const std::uint32_t glyph = cell(r, c).chars[0];
      if (glyph != 0)
        text[static_cast<std::size_t>(c)] = glyph < 0x80 ? static_cast<char>(glyph) : '?';
    }
    return text;
  }

  // A digest of what the screen shows: each cell's glyph and colours.
  std::uint64_t picture() const {
    std::uint64_t digest = 14695981039346656037ULL;
    const auto mix = [&digest](std::uint32_t value) {
      for (int i = 0; i < 4; ++i) {
        digest ^= (value >> (8 * i)) & 0xFFU;
        digest *= 1099511628211ULL;
      }
    };
    const auto mixColour = [&mix](const VTermColor& colour) {
      mix(colour.type);
      if (VTERM_COLOR_IS_INDEXED(&colour)) {
        mix(colour.indexed.idx);
      } else {
        mix(static_cast<std::uint32_t>(colour.rgb.red << 16 | colour.rgb.green << 8 |
                                       colour.rgb.blue));
      }
    };
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < kColumns; ++c) {
        const VTermScreenCell here = cell(r, c);
        mix(here.chars[0]);
        mixColour(here.fg);
        mixColour(here.bg);
      }
    }
    return digest;
  }

 private:
  VTermScreenCell cell(int r, int c) const {
    VTermScreenCell here{};
    vterm_screen_get_cell(screen_, VTermPos{r, c}, &here);
    return here;
  }

  VTerm* vt_;
  VTermScreen* screen_;
  std::string answers_;
};

// The stages of the show's screen, in order: 1 to 19 are the frames of the
// title animation, each shown whole (frame x: the title at row x, column x,
// the web address and the mail address each a row and a column further),
// and 20 is the prompt.
constexpr int kFrames = 19;
constexpr int kPromptStage = kFrames + 1;
// What the frames are meant to last, and a refresh of the VGA.
constexpr double kFrameMs = 100.0;
constexpr double kRefreshMs = 1000.0 / 70.0;

struct ScreenTimes {
  ScreenTimes() {
    startMs.fill(-1);
    shownMs.fill(-1);
    startByte.fill(0);
  }
  double firstBytesMs = -1;
  double lastByteMs = -1;
  std::uint64_t bytes = 0;
  // Per stage: when its first bytes came (the first bytes to change the
  // screen after the stage before it was shown), when the terminal showed
  // it whole, and the bytes that had come before its first bytes.
  std::array<double, kPromptStage + 1> startMs{};
  std::array<double, kPromptStage + 1> shownMs{};
  std::array<std::uint64_t, kPromptStage + 1> startByte{};
};

// Follows a program's output on the terminal as it arrives.
class ScreenWatch {
 public:
  ScreenWatch() : picture_(terminal_.picture()) {}

  // Bytes read from the pty at `atMs`.
  void take(std::string_view bytes, double atMs) {
    if (times_.firstBytesMs < 0) times_.firstBytesMs = atMs;
    times_.lastByteMs = atMs;
    terminal_.feed(bytes);
    const std::uint64_t picture = terminal_.picture();
    if (picture != picture_ && pendingMs_ < 0) {
      pendingMs_ = atMs;
      pendingByte_ = times_.bytes;
    }
    picture_ = picture;
    times_.bytes += bytes.size();
    if (stage_ == kPromptStage) return;
    const int shown = stageShown();
    if (shown <= stage_) return;
    stage_ = shown;
    const auto s = static_cast<std::size_t>(shown);
    times_.startMs[s] = pendingMs_ >= 0 ? pendingMs_ : atMs;
    times_.startByte[s] = pendingMs_ >= 0 ? pendingByte_ : times_.bytes - bytes.size();
    times_.shownMs[s] = atMs;
    pendingMs_ = -1;
  }

  int stage() const { return stage_; }
  const ScreenTimes& times() const { return times_; }
  // Writes the terminal's answers to what it was sent back to the program.
  void answer(int master) {
    const std::string answers = terminal_.takeAnswers();
    if (!answers.empty()) [[maybe_unused]]
      const ssize_t n = write(master, answers.data(), answers.size());
  }

 private:
  int stageShown() const {
    std::array<std::string, Terminal::kRows> rows;
    for (int r = 0; r < Terminal::kRows; ++r) rows[static_cast<std::size_t>(r)] = terminal_.row(r);
    for (const std::string& row : rows) {
      if (row.find(kPrompt) != std::string::npos) return kPromptStage;
    }
    const auto at = [&rows](int r, std::string_view text) {
      return rows[static_cast<std::size_t>(r)].compare(static_cast<std::size_t>(r), text.size(),
                                                       text) == 0;
    };
    for (int r = 0; r < kFrames; ++r) {
      if (at(r, kTitle) && at(r + 1, kWeb) && at(r + 2, kMail)) return r + 1;
    }
    return 0;
  }

  Terminal terminal_;
  ScreenTimes times_;
  std::uint64_t picture_;
  double pendingMs_ = -1;
  std::uint64_t pendingByte_ = 0;
  int stage_ = 0;
};

// SDL's disk writer's file, read as it grows: the samples as they reach it
// (48 kHz mono float, the format the show's sound asks for) and when each
// part came. The writer opens the file anew, emptying it, each time the
// device opens; each opening is a stream of its own.
class AudioFileWatch {
 public:
  struct Stream {
    std::vector<float> samples;
    // (samples in the stream so far, ms) after each read.
    std::vector<std::pair<std::size_t, double>> arrivals;
    bool wellFormed = true;  // every value a finite number of a sound's size
  };

  explicit AudioFileWatch(std::filesystem::path file)
      : file_(std::move(file)), inotify_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (inotify_ >= 0) {
      inotify_add_watch(inotify_, file_.parent_path().c_str(),
                        IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE);
    }
  }
  ~AudioFileWatch() {
    if (inotify_ >= 0) close(inotify_);
    if (fd_ >= 0) close(fd_);
  }
  AudioFileWatch(const AudioFileWatch&) = delete;
  AudioFileWatch& operator=(const AudioFileWatch&) = delete;

  int fd() const { return inotify_; }

  // Takes what has come since, after the events the watch has had.
  void update(double atMs) {
    bool closed = false;
    alignas(inotify_event) char events[4096];
    for (ssize_t n; (n = read(inotify_, events, sizeof events)) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        if ((event->mask & IN_CLOSE_WRITE) != 0 && event->len > 0 &&
            file_.filename() == event->name) {
          closed = true;
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    readNew(atMs);
    // What the writer writes after it closed the file is a new stream.
    if (closed) closed_ = true;
  }

  const std::vector<Stream>& streams() const { return streams_; }

 private:
  void readNew(double atMs) {
    struct stat st {};
    if (::stat(file_.c_str(), &st) != 0) return;
    if (fd_ < 0 || st.st_ino != inode_) {
      if (fd_ >= 0) close(fd_);
      fd_ = open(file_.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd_ < 0) return;
      inode_ = st.st_ino;
      newStream_ = true;
    }
    if (st.st_size < offset_ || (closed_ && st.st_size != offset_)) newStream_ = true;
    if (newStream_) {
      if (streams_.empty() || !streams_.back().samples.empty()) streams_.emplace_back();
      offset_ = 0;
      partial_.clear();
      newStream_ = false;
      closed_ = false;
    }
    char buffer[65536];
    std::size_t taken = 0;
    for (ssize_t n; (n = pread(fd_, buffer, sizeof buffer, offset_)) > 0;) {
      offset_ += n;
      partial_.append(buffer, static_cast<std::size_t>(n));
      taken += static_cast<std::size_t>(n);
    }
    if (taken == 0) return;
    Stream& stream = streams_.back();
    const std::size_t whole = partial_.size() / sizeof(float);
    for (std::size_t i = 0; i < whole; ++i) {
      float value = 0;
      std::memcpy(&value, partial_.data() + i * sizeof(float), sizeof value);
      if (!std::isfinite(value) || std::fabs(value) > 2.0F) stream.wellFormed = false;
      stream.samples.push_back(value);
    }
    partial_.erase(0, whole * sizeof(float));
    stream.arrivals.emplace_back(stream.samples.size(), atMs);
  }

  std::filesystem::path file_;
  int inotify_;
  int fd_ = -1;
  ino_t inode_ = 0;
  off_t offset_ = 0;
  bool newStream_ = true;
  bool closed_ = false;  // the writer has closed the file since it last opened it
  std::string partial_;
  std::vector<Stream> streams_;
};

// The last tone of a stream of the speaker's sound, in samples. The speaker
// sounds at +-A or is silent at 0, and a new tone starts a fresh half-cycle
// of its own where it is written, the level kept: so the zero crossings of
// the last tone come its half-period H apart, the interval that ends in its
// first crossing is longer (part of a half-cycle of the tone before, then
// H), and it began H before that first crossing. When the last tone is too
// short to cross zero at all, its start is known only to lie after the last
// crossing, which is taken for it.
struct LastTone {
  double startSample = -1;
  double endSample = -1;
  bool bounded = false;  // no whole half-cycle: the start is the last crossing
};

LastTone lastTone(const std::vector<float>& s) {
  LastTone tone;
  const double top = speaker::sound_analysis::peak(s);
  if (top < 0.01) return tone;
  std::size_t end = s.size();
  while (end > 0 && std::fabs(s[end - 1]) < top / 2) --end;
  const std::vector<double> c = speaker::sound_analysis::crossings(s, 0.0, 0, 0, end);
  if (c.size() < 2) return tone;
  tone.endSample = static_cast<double>(end);
  const std::size_t m = c.size() - 1;
  const double half = c[m] - c[m - 1];
  const double tolerance = 0.25 + 0.005 * half;
  if (tone.endSample - c[m] > half + tolerance + 1.0) {
    tone.startSample = c[m];
    tone.bounded = true;
    return tone;
  }
  std::size_t first = m - 1;
  while (first >= 1 && std::fabs(c[first] - c[first - 1] - half) <= tolerance) --first;
  tone.startSample = std::max(0.0, c[first] - half);
  return tone;
}

// When a sample of a stream reached the file: the read that brought it.
double arrivalOf(const AudioFileWatch::Stream& stream, double sample) {
  for (const auto& [count, atMs] : stream.arrivals) {
    if (static_cast<double>(count) > sample) return atMs;
  }
  return -1;
}

struct Program {
  std::string path;
  std::vector<std::pair<std::string, std::string>> environment;
  bool animation = true;            // shows the title animation before its prompt
  std::filesystem::path audioFile;  // SDL's disk writer's file, to follow
};

std::vector<std::pair<std::string, std::string>> diskAudio(const std::filesystem::path& file) {
  return {{"SDL_AUDIODRIVER", "disk"},
          {"SDL_DISKAUDIOFILE", file.string()},
          {"SDL_DISKAUDIODELAY", "0"}};
}

// The child's side of the fork into the pty: the terminal's environment,
// SDL's audio settings only where the program has its own, then exec.
[[noreturn]] void execInPty(const Program& program, std::vector<char*> argv) {
  setenv("TERM", "xterm-256color", 1);
  setenv("COLORTERM", "truecolor", 1);
  for (const char* name : {"SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE", "SDL_DISKAUDIODELAY"}) {
    unsetenv(name);
  }
  for (const auto& [name, value] : program.environment) setenv(name.c_str(), value.c_str(), 1);
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

winsize ptySize() {
  winsize size{};
  size.ws_col = Terminal::kColumns;
  size.ws_row = Terminal::kRows;
  return size;
}

// Ends a program in the pty with SIGTERM, reading away what it writes as it
// gives the terminal back, so that it never waits on a full pty.
void endInPty(pid_t child, int master) {
  kill(child, SIGTERM);
  const auto drainUntil = Clock::now() + std::chrono::seconds(3);
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 20) > 0) {
      char buffer[8192];
      if (read(master, buffer, sizeof buffer) <= 0) break;
    }
    if (waitpid(child, nullptr, WNOHANG) == child) {
      close(master);
      return;
    }
    if (Clock::now() > drainUntil) {
      kill(child, SIGKILL);
      break;
    }
  }
  waitpid(child, nullptr, 0);
  close(master);
}

int pollTimeoutMs(Clock::time_point due) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

struct FirstFrame {
  double bytesMs = -1;
  double frameMs = -1;
};

// Exec to the first frame: frame 1 of the title animation shown whole, or
// for a program without it, the prompt.
FirstFrame runToFirstFrame(const Program& program) {
  winsize size = ptySize();
  std::vector<char*> argv{const_cast<char*>(program.path.c_str())};
  int master = -1;
  const auto start = Clock::now();
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) return {};
  if (child == 0) execInPty(program, argv);
  ScreenWatch watch;
  const int goal = program.animation ? 1 : kPromptStage;
  const auto giveUp = start + std::chrono::seconds(10);
  while (watch.stage() < goal && Clock::now() < giveUp) {
    pollfd p{master, POLLIN, 0};
    const int ready = poll(&p, 1, pollTimeoutMs(giveUp));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[8192];
    const ssize_t n = read(master, buffer, sizeof buffer);
    const auto now = Clock::now();
    if (n <= 0) break;  // the program ended
    watch.take({buffer, static_cast<std::size_t>(n)}, msBetween(start, now));
    watch.answer(master);
  }
  const FirstFrame result{watch.times().firstBytesMs,
                          watch.times().shownMs[static_cast<std::size_t>(goal)]};
  endInPty(child, master);
  return result;
}

// A whole run: the show to its prompt, the prompt's wait, a key, the end.
struct WholeRun {
  ScreenTimes screen;
  // While the prompt waited.
  double idleWallMs = -1;
  long idleSwitches = -1;
  double idleStatMs = -1;
  double idleSchedMs = -1;
  int threads = -1;
  double idleBytes = -1;  // bytes written meanwhile
  long promptHwmKb = -1;  // VmHWM at the end of the wait
  // The end.
  long maxRssKb = -1;
  long launcherKb = -1;
  double exitMs = -1;
  double lastToneMs = -1;  // the last tone's first samples reached the audio file
  double lastToneLengthMs = -1;
  bool lastToneBounded = false;
  bool ended = false;  // ended by itself after the key, with status 0
};

// Settling after the prompt shows, before its wait is measured: the program
// goes on from its last write into its wait for a key.
constexpr auto kSettleTime = std::chrono::milliseconds(100);
constexpr auto kIdleTime = std::chrono::seconds(5);

WholeRun runWhole(const Program& program, const std::string& launcher) {
  WholeRun run;
  int report[2];
  if (pipe(report) != 0) return run;
  fcntl(report[0], F_SETFD, FD_CLOEXEC);
  std::optional<AudioFileWatch> audio;
  if (!program.audioFile.empty()) {
    std::filesystem::remove(program.audioFile);
    audio.emplace(program.audioFile);
  }
  const std::string reportFd = std::to_string(report[1]);
  std::vector<char*> argv{const_cast<char*>(launcher.c_str()), const_cast<char*>(reportFd.c_str()),
                          const_cast<char*>(program.path.c_str())};
  winsize size = ptySize();
  int master = -1;
  const auto start = Clock::now();
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) {
    close(report[0]);
    close(report[1]);
    return run;
  }
  if (child == 0) {
    close(report[0]);
    execInPty(program, argv);
  }
  close(report[1]);

  ScreenWatch watch;
  std::string reported;
  bool masterOpen = true;
  bool reportOpen = true;
  pid_t pid = -1;
  int pidfd = -1;
  int status = -1;
  enum class Phase { kShow, kSettle, kIdle, kEnd } phase = Phase::kShow;
  Clock::time_point idleFrom{};
  Clock::time_point idleUntil{};
  ProcReading before;
  std::uint64_t bytesBefore = 0;
  const auto giveUp = start + std::chrono::seconds(60);
  while ((masterOpen || reportOpen || run.exitMs < 0) && Clock::now() < giveUp) {
    Clock::time_point due = giveUp;
    if (phase == Phase::kSettle) due = idleFrom;
    if (phase == Phase::kIdle) due = idleUntil;
    std::array<pollfd, 4> fds{};
    int count = 0;
    const auto watchFd = [&](int fd) {
      if (fd < 0) return -1;
      fds[static_cast<std::size_t>(count)] = pollfd{fd, POLLIN, 0};
      return count++;
    };
    const int masterAt = watchFd(masterOpen ? master : -1);
    const int reportAt = watchFd(reportOpen ? report[0] : -1);
    const int pidAt = watchFd(run.exitMs < 0 ? pidfd : -1);
    const int audioAt = watchFd(audio ? audio->fd() : -1);
    const int ready = poll(fds.data(), static_cast<nfds_t>(count), pollTimeoutMs(due));
    if (ready < 0 && errno != EINTR) break;
    const auto now = Clock::now();
    const double atMs = msBetween(start, now);
    const auto readable = [&fds](int at) {
      return at >= 0 && (fds[static_cast<std::size_t>(at)].revents & (POLLIN | POLLHUP | POLLERR));
    };
    if (readable(masterAt)) {
      char buffer[8192];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) {
        watch.take({buffer, static_cast<std::size_t>(n)}, atMs);
        watch.answer(master);
      } else {
        masterOpen = false;
        // Without a pidfd, the end of the pty stands for the exit.
        if (pidfd < 0 && run.exitMs < 0) run.exitMs = atMs;
      }
    }
    if (readable(reportAt)) {
      char buffer[256];
      const ssize_t n = read(report[0], buffer, sizeof buffer);
      if (n > 0) {
        reported.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t eol; (eol = reported.find('\n')) != std::string::npos;) {
          const std::string line = reported.substr(0, eol);
          reported.erase(0, eol + 1);
          const std::size_t eq = line.find('=');
          if (eq == std::string::npos) continue;
          const std::string key = line.substr(0, eq);
          const long value = std::strtol(line.c_str() + eq + 1, nullptr, 10);
          if (key == "pid") {
            pid = static_cast<pid_t>(value);
            pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
          } else if (key == "launcher_rss_kb") {
            run.launcherKb = value;
          } else if (key == "maxrss_kb") {
            run.maxRssKb = value;
          } else if (key == "status") {
            status = static_cast<int>(value);
          }
        }
      } else {
        reportOpen = false;
      }
    }
    if (readable(pidAt)) run.exitMs = atMs;
    if (readable(audioAt)) audio->update(atMs);

    if (phase == Phase::kShow && watch.stage() == kPromptStage) {
      phase = Phase::kSettle;
      idleFrom = now + kSettleTime;
    }
    if (phase == Phase::kSettle && now >= idleFrom && pid > 0) {
      before = readProc(pid);
      bytesBefore = watch.times().bytes;
      idleFrom = Clock::now();
      idleUntil = idleFrom + kIdleTime;
      phase = Phase::kIdle;
    }
    if (phase == Phase::kIdle && now >= idleUntil) {
      const ProcReading after = readProc(pid);
      const auto readAt = Clock::now();
      run.promptHwmKb = statusField("/proc/" + std::to_string(pid) + "/status", "VmHWM");
      run.idleWallMs = msBetween(idleFrom, readAt);
      if (before.switches >= 0 && after.switches >= 0) {
        run.idleSwitches = after.switches - before.switches;
        run.idleStatMs = after.statMs - before.statMs;
        run.idleSchedMs = after.schedMs - before.schedMs;
      }
      run.threads = after.threads;
      run.idleBytes = static_cast<double>(watch.times().bytes - bytesBefore);
      const char key = ' ';
      if (write(master, &key, 1) != 1) break;
      phase = Phase::kEnd;
    }
  }
  if (masterOpen || reportOpen || run.exitMs < 0) {
    // Gave up: whatever is left of the run ends here.
    if (pid > 0) kill(pid, SIGKILL);
    kill(child, SIGKILL);
    run.exitMs = -1;
  }
  waitpid(child, nullptr, 0);
  if (pidfd >= 0) close(pidfd);
  close(master);
  close(report[0]);
  run.screen = watch.times();
  run.ended = phase == Phase::kEnd && run.exitMs >= 0 && status == 0;

  if (audio) {
    audio->update(msBetween(start, Clock::now()));
    const auto& streams = audio->streams();
    for (auto stream = streams.rbegin(); stream != streams.rend(); ++stream) {
      if (!stream->wellFormed) break;
      const LastTone tone = lastTone(stream->samples);
      if (tone.startSample < 0) continue;
      run.lastToneMs = arrivalOf(*stream, tone.startSample);
      run.lastToneLengthMs =
          (tone.endSample - tone.startSample) * 1000.0 / speaker::SpeakerSound::kSampleRate;
      run.lastToneBounded = tone.bounded;
      break;
    }
    std::filesystem::remove(program.audioFile);
  }
  return run;
}

struct Spread {
  double median = -1;
  double least = -1;
  double worst = -1;
  std::size_t runs = 0;
};

// The median, the least and the largest of the values measured (the
// negative ones were not).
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
  s.least = values.front();
  s.worst = values.back();
  return s;
}

void report(const std::string& key, const Spread& s) {
  figure(key + ".median", s.median);
  figure(key + ".least", s.least);
  figure(key + ".worst", s.worst);
  figure(key + ".runs", static_cast<double>(s.runs));
}

double ratio(double a, double b) {
  return a > 0 && b > 0 ? a / b : -1;
}

// Exec to the first frame for the program and the peer, A B A B, and with
// an earlier build of the program A B C A B C.
void firstFrameFigures(const std::string& key, const Program& show, const Program& peer, int runs,
                       const char* label, const Program* before = nullptr) {
  std::vector<double> showFrames, showBytes, peerFrames, peerBytes, beforeFrames;
  for (int i = 0; i < runs; ++i) {
    const FirstFrame a = runToFirstFrame(show);
    showFrames.push_back(a.frameMs);
    showBytes.push_back(a.bytesMs);
    const FirstFrame b = runToFirstFrame(peer);
    peerFrames.push_back(b.frameMs);
    peerBytes.push_back(b.bytesMs);
    if (before != nullptr) beforeFrames.push_back(runToFirstFrame(*before).frameMs);
  }
  const Spread f = spread(showFrames);
  const Spread p = spread(peerFrames);
  const double medians = ratio(f.median, p.median);
  const double worsts = ratio(f.worst, p.worst);
  human(
      "  exec to the first frame%s: %.1f ms median, %.1f ms worst of %zu; ncurses peer %.1f ms "
      "median, %.1f ms worst; ratio %.2f of the medians, %.2f of the worsts (goal: at most "
      "1.15)\n",
      label, f.median, f.worst, f.runs, p.median, p.worst, medians, worsts);
  report(key + ".first_frame_ms", f);
  report(key + ".first_bytes_ms", spread(showBytes));
  report(key + ".peer_first_frame_ms", p);
  report(key + ".peer_first_bytes_ms", spread(peerBytes));
  figure(key + ".first_frame_ratio.median", medians);
  figure(key + ".first_frame_ratio.worst", worsts);
  if (before != nullptr) {
    const Spread e = spread(beforeFrames);
    human(
        "  the earlier build, in the same turns: %.1f ms median, %.1f ms worst of %zu; ratio to "
        "the peer %.2f of the medians, %.2f of the worsts; this build against it %.2f of the "
        "medians\n",
        e.median, e.worst, e.runs, ratio(e.median, p.median), ratio(e.worst, p.worst),
        ratio(f.median, e.median));
    report(key + ".before_first_frame_ms", e);
    figure(key + ".before_first_frame_ratio.median", ratio(e.median, p.median));
    figure(key + ".before_first_frame_ratio.worst", ratio(e.worst, p.worst));
  }
}

// The figures of a program's whole runs.
void wholeFigures(const std::string& key, const std::vector<WholeRun>& runs, bool animation) {
  std::vector<double> pacing, frames, deviations, frameBytes, switches, perSecond, stat, sched,
      threads, idleBytes, hwm, maxRss, launcher, lastByte, lastTone, toneLength;
  double firstFrameBytes = -1;
  std::size_t fewestFrames = kFrames;
  std::size_t ended = 0;
  std::size_t bounded = 0;
  for (const WholeRun& run : runs) {
    const ScreenTimes& t = run.screen;
    if (run.ended) ++ended;
    if (animation) {
      if (t.shownMs[1] >= 0 && t.shownMs[kPromptStage] >= 0) {
        pacing.push_back((t.shownMs[kPromptStage] - t.shownMs[1]) / 1000.0);
      }
      std::size_t seen = 0;
      for (std::size_t x = 1; x <= kFrames; ++x) {
        if (t.startMs[x] < 0 || t.startMs[x + 1] < 0) continue;
        const double d = t.startMs[x + 1] - t.startMs[x];
        frames.push_back(d / 1000.0);
        deviations.push_back(std::fabs(d - kFrameMs));
        ++seen;
        const auto bytes = static_cast<double>(t.startByte[x + 1] - t.startByte[x]);
        if (x == 1) {
          firstFrameBytes = bytes;
        } else {
          frameBytes.push_back(bytes);
        }
      }
      fewestFrames = std::min(fewestFrames, seen);
    }
    if (run.idleSwitches >= 0 && run.idleWallMs > 0) {
      switches.push_back(static_cast<double>(run.idleSwitches));
      perSecond.push_back(static_cast<double>(run.idleSwitches) * 1000.0 / run.idleWallMs);
      stat.push_back(100.0 * run.idleStatMs / run.idleWallMs);
      sched.push_back(100.0 * run.idleSchedMs / run.idleWallMs);
      threads.push_back(run.threads);
      idleBytes.push_back(run.idleBytes);
    }
    if (run.promptHwmKb > 0) hwm.push_back(static_cast<double>(run.promptHwmKb) / 1024.0);
    if (run.maxRssKb > 0) maxRss.push_back(static_cast<double>(run.maxRssKb) / 1024.0);
    if (run.launcherKb > 0) launcher.push_back(static_cast<double>(run.launcherKb) / 1024.0);
    if (run.exitMs >= 0 && t.lastByteMs >= 0) lastByte.push_back(run.exitMs - t.lastByteMs);
    if (run.exitMs >= 0 && run.lastToneMs >= 0) {
      lastTone.push_back(run.exitMs - run.lastToneMs);
      toneLength.push_back(run.lastToneLengthMs);
      if (run.lastToneBounded) ++bounded;
    }
  }
  figure(key + ".runs", static_cast<double>(runs.size()));
  figure(key + ".ended", static_cast<double>(ended));
  if (animation) {
    const Spread p = spread(pacing);
    const Spread f = spread(frames);
    const Spread d = spread(deviations);
    const Spread b = spread(frameBytes);
    double meanBytes = 0;
    for (const double v : frameBytes) meanBytes += v;
    meanBytes = frameBytes.empty() ? -1 : meanBytes / static_cast<double>(frameBytes.size());
    human(
        "  frame 1 to the prompt: %.4f s median (%.4f to %.4f) of %zu runs (goal: 1.900 s "
        "within 1 %%)\n",
        p.median, p.least, p.worst, p.runs);
    human(
        "  each frame on screen: %.4f s median, %.2f ms median and %.2f ms worst from 0.1 s, "
        "%zu frames in all, at least %zu a run (goal: within %.2f ms)\n",
        f.median, d.median, d.worst, f.runs, fewestFrames, kRefreshMs);
    human("  bytes per frame on the pty: frame 1 %.0f, frames 2-19 %.1f, largest %.0f\n",
          firstFrameBytes, meanBytes, b.worst);
    report(key + ".pacing_s", p);
    report(key + ".frame_s", f);
    report(key + ".frame_deviation_ms", d);
    figure(key + ".frames_per_run.least", static_cast<double>(fewestFrames));
    figure(key + ".frame_bytes.first", firstFrameBytes);
    figure(key + ".frame_bytes.per_frame", meanBytes);
    figure(key + ".frame_bytes.largest", b.worst);
  }
  const Spread s = spread(switches);
  const Spread c = spread(stat);
  const Spread c2 = spread(sched);
  const Spread th = spread(threads);
  human(
      "  the prompt's 5 s wait: %.0f context switches median (%.0f worst; %.2f a second), CPU "
      "%.2f %% median (%.2f %% worst) by /proc/PID/stat, %.4f %% (%.4f %%) by schedstat, "
      "%.0f threads, %.0f bytes written, %zu runs\n",
      s.median, s.worst, spread(perSecond).median, c.median, c.worst, c2.median, c2.worst,
      th.median, spread(idleBytes).worst, s.runs);
  report(key + ".idle_switches", s);
  report(key + ".idle_switches_per_s", spread(perSecond));
  report(key + ".idle_cpu_pct", c);
  report(key + ".idle_cpu_sched_pct", c2);
  report(key + ".threads", th);
  report(key + ".idle_bytes", spread(idleBytes));
  const Spread h = spread(hwm);
  const Spread r = spread(maxRss);
  human("  peak resident set: %.2f MiB at the prompt (VmHWM), %.2f MiB at the end (ru_maxrss)\n",
        h.median, r.median);
  report(key + ".prompt_hwm_mib", h);
  report(key + ".maxrss_mib", r);
  report(key + ".launcher_rss_mib", spread(launcher));
  const Spread l = spread(lastByte);
  human("  the last byte written to the exit: %.1f ms median, %.1f ms worst\n", l.median, l.worst);
  report(key + ".last_byte_to_exit_ms", l);
  if (!lastTone.empty()) {
    const Spread t = spread(lastTone);
    human(
        "  the last tone's start (as it reached the audio file) to the exit: %.1f ms median, "
        "%.1f ms worst (the tone lasts %.1f ms median; %zu without a whole half-cycle)\n",
        t.median, t.worst, spread(toneLength).median, bounded);
    report(key + ".last_tone_to_exit_ms", t);
    report(key + ".last_tone_length_ms", spread(toneLength));
    figure(key + ".last_tone_bounded", static_cast<double>(bounded));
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
  bool firstFrameOnly = false;
  int runs = 5;
  int firstFrameRuns = 20;
  std::string introPath;
  std::string beforePath;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--figures") {
      machineReadable = true;
    } else if (arg == "--skip-processes") {
      skipProcesses = true;
    } else if (arg == "--first-frame-only") {
      firstFrameOnly = true;
    } else if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--first-frame-runs" && i + 1 < argc) {
      firstFrameRuns = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--intro" && i + 1 < argc) {
      introPath = argv[++i];
    } else if (arg == "--before" && i + 1 < argc) {
      beforePath = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: terminal_bench [--figures] [--skip-processes] [--runs N] "
                   "[--first-frame-runs N] [--first-frame-only] [--intro PATH] [--before PATH]\n");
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
  const double bytesRatio = presenterFrames(ColourDepth::kIndexed256).perFrame / curses.perFrame;
  human("  presenter / ncurses in 256 colours: %.2f (goal: at most 0.80)\n\n", bytesRatio);
  figure("frame_bytes.ratio256", bytesRatio);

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
  char scratchTemplate[] = "/tmp/terminal_bench.XXXXXX";
  const char* scratchDir = mkdtemp(scratchTemplate);
  if (scratchDir == nullptr) {
    std::perror("terminal_bench: mkdtemp");
    return 1;
  }
  const std::filesystem::path scratch = scratchDir;
  const std::filesystem::path sink = scratch / "audio.raw";

  const Program demo{TERMINAL_DEMO_PATH, {}, false, {}};
  const Program peer{NCURSES_PEER_PATH, {}, true, {}};
  const Program peerAudio{NCURSES_PEER_PATH, diskAudio(sink), true, {}};
  const Program before{beforePath, {}, true, {}};
  const Program* const earlier = beforePath.empty() ? nullptr : &before;
  if (firstFrameOnly) {
    if (!introPath.empty()) {
      human("\nThe show's program and the ncurses peer in a pty: %s\n", introPath.c_str());
      firstFrameFigures("intro", Program{introPath, {}, true, {}}, peer, firstFrameRuns, "",
                        earlier);
    }
  } else {
    human("\nThe terminal demo program in a pty (its first frame holds the prompt)\n");
    std::vector<double> frames;
    for (int i = 0; i < 10; ++i) frames.push_back(runToFirstFrame(demo).frameMs);
    const Spread f = spread(frames);
    human("  exec to the first frame: %.1f ms median, %.1f ms worst of %zu\n", f.median, f.worst,
          f.runs);
    report("demo.first_frame_ms", f);
    std::vector<WholeRun> whole;
    for (int i = 0; i < std::min(runs, 3); ++i) whole.push_back(runWhole(demo, LAUNCHER_PATH));
    wholeFigures("demo", whole, false);
  }

  if (!introPath.empty() && !firstFrameOnly) {
    // With no audio device (as the machine is; on one without a sound card
    // the show is silent), and with SDL's disk writer for a device, beside
    // the peer in the same environment.
    const Program show{introPath, {}, true, {}};
    const Program showAudio{introPath, diskAudio(sink), true, sink};
    human("\nThe show's program and the ncurses peer in a pty: %s\n", introPath.c_str());
    firstFrameFigures("intro", show, peer, firstFrameRuns, "", earlier);
    firstFrameFigures("intro_audio", showAudio, peerAudio, firstFrameRuns, " (SDL's disk writer)");
    std::vector<WholeRun> showRuns, peerRuns, audioRuns;
    for (int i = 0; i < runs; ++i) {
      showRuns.push_back(runWhole(show, LAUNCHER_PATH));
      peerRuns.push_back(runWhole(peer, LAUNCHER_PATH));
      audioRuns.push_back(runWhole(showAudio, LAUNCHER_PATH));
    }
    human("Whole runs of the show (no audio device)\n");
    wholeFigures("intro", showRuns, true);
    human("Whole runs of the ncurses peer\n");
    wholeFigures("peer", peerRuns, true);
    human("Whole runs of the show with SDL's disk writer\n");
    wholeFigures("intro_audio", audioRuns, true);
  }
  std::error_code error;
  std::filesystem::remove_all(scratch, error);
  return 0;
}
