// Figures for the show drawn in pixels in the terminal, beside the text show.
//
// In process, on every frame the show's refreshes show (a recording of the
// whole show): the bytes each changed frame costs and the CPU time it takes
// to paint, scale and encode it, for the kitty graphics picture, the sixel
// picture of our encoder and the same picture by libsixel (its palette set
// to the same 16 colours, no dithering), and the text show's renderer; at
// two cell sizes (9 x 16 and 12 x 24 pixels).
//
// In a pty: the show's program started as in a terminal that answers the
// question burst as kitty (or as xterm as a VT340) does; once its prompt is
// up (its output quiet for 1.5 s), 5 s of it waiting there: the bytes it
// writes, its threads' context switches and its CPU time.
//
//   pixels_bench [--figures] [--intro PATH]
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sixel.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/figures.h"
#include "front/terminal/screen_renderer.h"
#include "front/terminal/sixel_image.h"
#include "front/tty/pixel_presenter.h"
#include "pixels/font.h"
#include "pixels/monitor_picture.h"
#include "pixels/text_painter.h"
#include "recorder/show_recording.h"

namespace {

using front::tty::PictureArea;
using front::tty::PixelPresenter;
using front::tty::PixelProtocol;

// CPU time is read for the calling thread only, so waiting and other threads' work stay out of the
// figures. Seconds and nanoseconds both become milliseconds: 2 s and 500000 ns give 2000.5.
double threadCpuMs() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Two parallel lists, one entry in each for every measured frame. add() is the only member that
// fills them, which keeps their lengths equal; the statistics return 0 for an empty list.
struct Tally {
  std::vector<double> bytes;
  std::vector<double> ms;
  void add(std::size_t b, double m) {
    bytes.push_back(static_cast<double>(b));
    ms.push_back(m);
  }
  static double mean(const std::vector<double>& v) {
    double sum = 0;
    for (const double x : v) sum += x;
    return v.empty() ? 0 : sum / static_cast<double>(v.size());
  }
  // Takes its list by value, because sorting the tally's own would break the pairing of bytes with
  // times. With an even count it gives the upper of the two middle values: 1, 2, 3, 4 gives
  // element 2, which is 3.
  static double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  }
  static double max(const std::vector<double>& v) {
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
  }
};

// Prints one table row in the column order of the heading in inProcess, then the same tally as
// figures under the key, such as kitty_9x16_bytes_mean. The median goes into the row only.
void report(const std::string& key, const std::string& label, const Tally& t) {
  bench::human("%-34s %8zu %10.0f %10.0f %10.0f %8.3f %8.3f\n", label.c_str(), t.bytes.size(),
               Tally::mean(t.bytes), Tally::median(t.bytes), Tally::max(t.bytes), Tally::mean(t.ms),
               Tally::max(t.ms));
  bench::figure(key + "_frames", static_cast<double>(t.bytes.size()));
  bench::figure(key + "_bytes_mean", Tally::mean(t.bytes));
  bench::figure(key + "_bytes_max", Tally::max(t.bytes));
  bench::figure(key + "_cpu_ms_mean", Tally::mean(t.ms));
  bench::figure(key + "_cpu_ms_max", Tally::max(t.ms));
}

// The write callback handed to libsixel. priv is the string given to sixel_output_new; the data is
// appended because one picture may arrive in several pieces.
int writeToString(char* data, int size, void* priv) {
  static_cast<std::string*>(priv)->append(data, static_cast<std::size_t>(size));
  return 0;
}

// libsixel on the same RGB picture, in the same 16 colours.
class LibSixel {
 public:
  LibSixel() {
    // libsixel keeps the address of out_ for its callback, so the object has to stay where it was
    // built and must not be copied or moved.
    sixel_output_new(&output_, writeToString, &out_, nullptr);
    sixel_dither_new(&dither_, 16, nullptr);
    sixel_dither_set_diffusion_type(dither_, SIXEL_DIFFUSE_NONE);
    sixel_dither_set_pixelformat(dither_, SIXEL_PIXELFORMAT_RGB888);
  }
  ~LibSixel() {
    sixel_dither_unref(dither_);
    sixel_output_unref(output_);
  }
  // Returns the size of the encoded picture. rgb must hold width x height pixels of three bytes
  // each; it is not const because sixel_encode takes a plain pointer.
  std::size_t encode(std::vector<std::uint8_t>& rgb, int width, int height,
                     const std::array<pc::Rgb, 16>& palette) {
    // Sixteen colours of three bytes laid end to end: colour 5 fills bytes 15, 16 and 17. The
    // palette is set again for each picture because the show's frames carry their own.
    std::array<unsigned char, 48> colours{};
    for (std::size_t i = 0; i < 16; ++i) {
      colours[3 * i] = palette[i].r;
      colours[3 * i + 1] = palette[i].g;
      colours[3 * i + 2] = palette[i].b;
    }
    sixel_dither_set_palette(dither_, colours.data());
    // The callback only appends, so without this the size returned would include the pictures
    // before.
    out_.clear();
    sixel_encode(rgb.data(), width, height, 3, dither_, output_);
    return out_.size();
  }

 private:
  sixel_output_t* output_ = nullptr;
  sixel_dither_t* dither_ = nullptr;
  std::string out_;
};

// Runs the recording once through the presenters, the text renderer and the two bare sixel
// encoders, so that each row of the table rests on the same frames. The recording must hold at
// least one shown frame, since the last one is used again at the end.
void inProcess(const recorder::Recording& recording, const pixels::Font& font, int cellWidth,
               int cellHeight) {
  PictureArea area;
  area.columns = 80;
  area.rows = 25;
  // 80 x 25 cells of 9 x 16 pixels make 720 x 400, the size of the painted source; cells of 12 x
  // 24 make 960 x 600, so there the picture is enlarged.
  area.pixels = {80 * cellWidth, 25 * cellHeight};
  const std::string size = std::to_string(cellWidth) + "x" + std::to_string(cellHeight);
  bench::human("\ncells of %s pixels: the picture area %d x %d\n", size.c_str(), area.pixels.width,
               area.pixels.height);
  bench::human("%-34s %8s %10s %10s %10s %8s %8s\n", "per changed frame", "frames", "bytes",
               "median", "max", "cpu ms", "max ms");
  PixelPresenter kitty(PixelProtocol::kKitty, font);
  PixelPresenter sixel(PixelProtocol::kSixel, font);
  front::terminal::ScreenRenderer text;
  front::terminal::SixelImage ours;
  LibSixel theirs;
  pixels::MonitorPicture picture(pixels::Look::kSharp, 720, 400, area.pixels.width,
                                 area.pixels.height);
  Tally kittyTally, sixelTally, textTally, oursTally, theirsTally;
  std::string out;
  pixels::IndexedImage painted;
  pixels::RgbImage rgb;
  // True for the first shown frame only. The renderers have nothing on screen to compare with
  // then, so that frame is rendered but left out of their tallies.
  bool first = true;
  for (const recorder::ShownFrame& shown : recording.shown) {
    // A shown entry holds an index into recording.frames, and the number of its first refresh
    // decides whether blinking text is visible.
    const pc::VideoFrame& frame = recording.frames[shown.frame];
    const bool blink = pc::blinkPhaseAtRefresh(shown.first).textVisible;
    double start = threadCpuMs();
    kitty.render(frame, blink, area, first, false, out);
    if (!first) kittyTally.add(out.size(), threadCpuMs() - start);
    start = threadCpuMs();
    sixel.render(frame, blink, area, first, false, out);
    if (!first) sixelTally.add(out.size(), threadCpuMs() - start);
    front::terminal::RenderSettings settings;
    settings.terminalColumns = 80;
    settings.terminalRows = 26;
    settings.blinkVisible = blink;
    start = threadCpuMs();
    text.render(frame, settings, out);
    if (!first) textTally.add(out.size(), threadCpuMs() - start);
    // The two sixel encoders alone, on the same scaled picture.
    pixels::paintFrame(frame, font, pixels::BlinkPhase{blink, false}, painted);
    // The scaler was built for a 720 x 400 source, so a painted picture of another size is passed
    // over. The first frame is counted here, unlike above, so these two tallies can hold one frame
    // more than the others.
    if (painted.width == 720 && painted.height == 400) {
      picture.draw(painted, rgb);
      std::array<pc::Rgb, 16> palette{};
      // The mask keeps the low six bits, so the index into the colour table stays within 0 to 63:
      // 0x47 becomes 7. Both encoders get this same palette.
      for (std::size_t i = 0; i < 16; ++i)
        palette[i] = pixels::colourTable()[frame.palette[i] & 63];
      // The encoder appends to out, which still holds the text renderer's output, so it is emptied
      // before the clock starts.
      out.clear();
      start = threadCpuMs();
      ours.append(rgb.rgb.data(), rgb.width, rgb.height, palette, out);
      oursTally.add(out.size(), threadCpuMs() - start);
      start = threadCpuMs();
      const std::size_t bytes = theirs.encode(rgb.rgb, rgb.width, rgb.height, palette);
      theirsTally.add(bytes, threadCpuMs() - start);
    }
    first = false;
  }
  report("kitty_" + size, "kitty picture (paint+scale+encode)", kittyTally);
  report("sixel_" + size, "sixel picture (paint+scale+encode)", sixelTally);
  report("text_" + size, "text show (renderer)", textTally);
  report("sixel_ours_" + size, "sixel encoding alone, ours", oursTally);
  report("sixel_libsixel_" + size, "sixel encoding alone, libsixel", theirsTally);
  // An unchanged refresh.
  const pc::VideoFrame& last = recording.frames[recording.shown.back().frame];
  // The first call brings the presenter to this frame with blinking text visible, whatever phase
  // the loop ended in; the second then has nothing to change, and its output is the one reported.
  kitty.render(last, true, area, false, false, out);
  kitty.render(last, true, area, false, false, out);
  bench::human("%-34s %8zu bytes\n", "kitty, an unchanged refresh", out.size());
}

// --- The program in a pty ----------------------------------------------------

struct ProcessFigures {
  bool pictures = false;  // a kitty or sixel picture came before the prompt
  // The bytes, switches and CPU time cover only the wait at the prompt, and stay 0 unless ok is
  // set.
  std::size_t bytes = 0;
  long switches = 0;
  double cpuMs = 0;
  bool ok = false;
};

// Adds up both kinds of switches over the threads alive at the moment of reading. If the task
// directory cannot be opened, the error overload gives an empty loop and the result is 0.
long contextSwitches(pid_t pid) {
  long total = 0;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      // The match is tied to the start of the line, so the first name cannot match inside the
      // longer nonvoluntary one.
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
          line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
        total += std::stol(line.substr(line.find(':') + 1));
      }
    }
  }
  return total;
}

double cpuMs(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string all;
  std::getline(stat, all);
  if (all.rfind(')') == std::string::npos) return 0;
  // The command name stands in parentheses and may itself hold spaces or parentheses, so fields
  // are counted from after the last one. Skipping two characters lands on the state, which is
  // field 3.
  std::istringstream fields(all.substr(all.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    // Fields 14 and 15 are user and system time in clock ticks. At 100 ticks a second, 7 ticks
    // come out as 70 ms, so differences move in steps of one tick.
    if (i == 14 || i == 15) ticks += std::stod(field);
  }
  return ticks * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

ProcessFigures atThePrompt(const std::string& intro, const std::string& term,
                           const std::string& answers) {
  ProcessFigures figures;
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 26;
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    ::setenv("TERM", term.c_str(), 1);
    ::unsetenv("TMUX");
    ::unsetenv("STY");
    ::unsetenv("NO_COLOR");
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::execl(intro.c_str(), intro.c_str(), "--mute", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string seen;
  bool answered = false;
  auto lastByte = std::chrono::steady_clock::now();
  const auto give = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  char buffer[65536];
  // Up to the prompt: answered once, then read until 1.5 s of quiet.
  while (std::chrono::steady_clock::now() < give) {
    // The wait is short so that the quiet check below gets its turn. A hangup also wakes poll; the
    // read then gives no bytes, and the loop ends with ok still false.
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 50) > 0) {
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      lastByte = std::chrono::steady_clock::now();
      const std::string_view chunk(buffer, static_cast<std::size_t>(n));
      figures.pictures = figures.pictures || chunk.find("\x1b_Ga=T") != std::string_view::npos ||
                         chunk.find("\x1bP0;1;0q") != std::string_view::npos;
      if (!answered) {
        // Output is gathered until the device attributes request turns up, since a request can be
        // split between two reads. All the answers then go out in one write, once.
        seen.append(buffer, static_cast<std::size_t>(n));
        if (seen.find("\x1b[c") != std::string::npos) {
          [[maybe_unused]] const ssize_t w = ::write(master, answers.data(), answers.size());
          answered = true;
        }
      }
    } else if (std::chrono::steady_clock::now() - lastByte > std::chrono::milliseconds(1500)) {
      figures.ok = true;
      break;
    }
  }
  if (figures.ok) {
    const long switches = contextSwitches(pid);
    const double cpu = cpuMs(pid);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Reading goes on through the wait, both to count the bytes and so that the program never
    // blocks on a full pty.
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 50) > 0) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        figures.bytes += static_cast<std::size_t>(n);
      }
    }
    // These second readings come before the kill, because the process's entries in /proc go away
    // once it has ended and been waited for.
    figures.switches = contextSwitches(pid) - switches;
    figures.cpuMs = cpuMs(pid) - cpu;
  }
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  // The path built in is the default and --intro replaces it. Unknown arguments are passed over,
  // as is --intro without a value.
  std::string intro = INTRO_PATH;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--figures") bench::machineReadable = true;
    if (a == "--intro" && i + 1 < argc) intro = argv[++i];
  }
  const pixels::Font font = pixels::loadFont(pixels::defaultFontPath());
  const recorder::Recording recording = recorder::recordShow({});
  bench::human("the whole show: %zu frames shown\n", recording.shown.size());
  inProcess(recording, font, 9, 16);
  inProcess(recording, font, 12, 24);

  bench::human("\nthe program at its prompt for 5 s, in an 80 x 26 pty\n");
  bench::human("%-34s %10s %10s %10s %9s\n", "terminal", "bytes", "switches", "cpu ms", "pictures");
  // Each row has the key for the figures, the label, the TERM value and the terminal's answers,
  // which end with the device attributes reply. The kitty row's sizes agree with the pty: cells 20
  // high and 10 wide, times 26 rows and 80 columns, give 520 x 800. The 4 in the sixel row's last
  // reply announces sixel graphics; the text row's reply lacks it.
  const struct {
    const char* key;
    const char* label;
    const char* term;
    const char* answers;
  } kinds[] = {
      {"prompt_kitty", "as kitty (kitty graphics)", "xterm-kitty",
       "\x1b_Gi=31;OK\x1b\\\x1b[6;20;10t\x1b[4;520;800t\x1b[?62;c"},
      {"prompt_sixel", "as xterm as a VT340 (sixel)", "xterm",
       "\x1b[?2;0;1000;1000S\x1b[6;16;9t\x1b[?63;1;2;4;6;9;15;22c"},
      {"prompt_text", "as a text terminal", "xterm-256color", "\x1b[?62;22c"},
  };
  for (const auto& kind : kinds) {
    const ProcessFigures f = atThePrompt(intro, kind.term, kind.answers);
    // A kind that fails writes no figures at all, so a script sees missing keys instead of zeros.
    if (!f.ok) {
      bench::human("%-34s never reached its prompt\n", kind.label);
      continue;
    }
    bench::human("%-34s %10zu %10ld %10.0f %9s\n", kind.label, f.bytes, f.switches, f.cpuMs,
                 f.pictures ? "yes" : "no");
    bench::figure(std::string(kind.key) + "_pictures", f.pictures ? 1 : 0);
    bench::figure(std::string(kind.key) + "_bytes", static_cast<double>(f.bytes));
    bench::figure(std::string(kind.key) + "_switches", static_cast<double>(f.switches));
    bench::figure(std::string(kind.key) + "_cpu_ms", f.cpuMs);
  }
  return 0;
}
