// Watches a program's window from the X server, as a person in front of it
// would see it: starts the program, finds its top-level window by its
// title, and from then on reads the window's picture back after every
// change the server reports (XDamage), stamping each with the steady clock.
// It can press keys (XTest), ask the window to close (WM_DELETE_WINDOW, as a
// window manager's close button does), destroy it or cut its program's
// connection off as another program may, time the program's exit, read its
// CPU time over a span, and keep chosen pictures as PNG files. What it sees
// and does goes to a log, one event a line, for the scripts that measure.
//
//   window_watch [--title TITLE] [--size WxH] [--log FILE] [--timeout SECONDS]
//                [--step 'CONDITION [ACTION]']... -- COMMAND [ARGUMENT]...
//
// The steps run one after another, each waiting for its condition:
//   now          at once
//   window       the window has been found
//   lit          the next picture that is not all black
//   change       the next picture that differs from the one shown when the
//                step began
//   still MS     the picture has stayed the same for MS milliseconds since
//                the step began (or since it came, if later)
//   after MS     MS milliseconds after the step before
//   at MS        MS milliseconds after the exec
//   exit         the program has ended
// and then does its action, if it has one:
//   save FILE    writes the picture shown now as a PNG
//   key KEYS     presses and releases the key (an X keysym name: k, Right, F1),
//                or modifiers with it (ctrl+Up, shift+Tab)
//   resize WxH   resizes the window (as a window manager does when its frame
//                is dragged)
//   close        asks the window to close
//   destroy      destroys the window (XDestroyWindow), as another program may
//   kill         closes the connection of the window's program to the server
//                (XKillClient), as xkill does
//   term         sends the program SIGTERM
//   cpu MS       counts the program's CPU time over the next MS milliseconds
//   mark TEXT    only logs the text
//
// Every line of the log starts with the event and its time in milliseconds
// since the exec (the steady clock read in the child just before it):
//   exec 0.000 pid=PID day_us=US       the local time of day then, in
//                                      microseconds since midnight
//   window T id=0x... size=WxH
//   picture T seq=N hash=H size=WxH black=0|1 [server=S]
//                                a picture that differs; S: when the server
//                                changed it (its damage event's timestamp,
//                                to the millisecond, rounded down)
//   same T seq=N                                  the same picture again
//   step T n=I TEXT                               a step's condition is met
//   key T keysym=NAME      close T      destroy T      kill T      term T
//   resize T size=WxH
//   saved T file=FILE seq=N
//   cpu T span_ms=MS ticks=N cpu_pct=P sched_ns=N sched_pct=P threads=N
//   exit T status=N | signal=N
//   fail T REASON
// When the steps are done, a program still running is sent SIGTERM (and
// SIGKILL two seconds later). Exit status: 0 when every step was done, 1
// when the program ended or the time ran out first, 2 for a bad command
// line or no display.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: window_watch [--title TITLE] [--size WxH] [--log FILE] [--timeout SECONDS]\n"
    "                    [--step 'CONDITION [ACTION]']... -- COMMAND [ARGUMENT]...\n";

std::int64_t monotonicNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

enum class Condition : std::uint8_t { kNow, kWindow, kLit, kChange, kStill, kAfter, kAt, kExit };
enum class Action : std::uint8_t {
  kNone,
  kSave,
  kKey,
  kResize,
  kClose,
  kDestroy,
  kKill,
  kTerm,
  kCpu,
  kMark
};

struct Step {
  std::string text;
  Condition condition = Condition::kNow;
  double ms = 0;
  Action action = Action::kNone;
  std::string argument;
  double actionMs = 0;
};

// A step from its text; nullopt when it is not one.
std::optional<Step> parseStep(const std::string& text) {
  std::istringstream words(text);
  std::vector<std::string> w;
  for (std::string word; words >> word;) w.push_back(word);
  Step step;
  step.text = text;
  std::size_t i = 0;
  const auto number = [&](double& into) {
    if (i >= w.size()) return false;
    char* end = nullptr;
    into = std::strtod(w[i].c_str(), &end);
    ++i;
    return end != nullptr && *end == '\0' && into >= 0;
  };
  if (w.empty()) return std::nullopt;
  const std::string c = w[i++];
  if (c == "now") {
    step.condition = Condition::kNow;
  } else if (c == "window") {
    step.condition = Condition::kWindow;
  } else if (c == "lit") {
    step.condition = Condition::kLit;
  } else if (c == "change") {
    step.condition = Condition::kChange;
  } else if (c == "exit") {
    step.condition = Condition::kExit;
  } else if (c == "still" || c == "after" || c == "at") {
    step.condition = c == "still"   ? Condition::kStill
                     : c == "after" ? Condition::kAfter
                                    : Condition::kAt;
    if (!number(step.ms)) return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (i == w.size()) return step;
  const std::string a = w[i++];
  if (a == "close") {
    step.action = Action::kClose;
  } else if (a == "destroy") {
    step.action = Action::kDestroy;
  } else if (a == "kill") {
    step.action = Action::kKill;
  } else if (a == "term") {
    step.action = Action::kTerm;
  } else if (a == "cpu") {
    step.action = Action::kCpu;
    if (!number(step.actionMs)) return std::nullopt;
  } else if ((a == "save" || a == "key") && i < w.size()) {
    step.action = a == "save" ? Action::kSave : Action::kKey;
    step.argument = w[i++];
  } else if (a == "resize" && i < w.size()) {
    step.action = Action::kResize;
    step.argument = w[i++];
    int width = 0, height = 0;
    char end = 0;
    if (std::sscanf(step.argument.c_str(), "%dx%d%c", &width, &height, &end) != 2 || width <= 0 ||
        height <= 0) {
      return std::nullopt;
    }
  } else if (a == "mark") {
    step.action = Action::kMark;
    for (; i < w.size(); ++i) step.argument += (step.argument.empty() ? "" : " ") + w[i];
  } else {
    return std::nullopt;
  }
  if (i != w.size()) return std::nullopt;
  return step;
}

// FNV-1a, to tell pictures apart.
constexpr std::uint64_t kFnvBasis = 14695981039346656037U;
constexpr std::uint64_t kFnvPrime = 1099511628211U;

// The window's picture as RGB rows.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
  std::uint64_t hash = 0;
  bool black = true;
};

bool writePng(const std::string& path, const Picture& picture) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  bool written = false;
  if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    // Quick to write: the pictures are compared, not kept.
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width),
                 static_cast<png_uint_32>(picture.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < picture.height; ++y) {
      // libpng takes the row as writable but only reads it.
      png_write_row(png, const_cast<png_bytep>(picture.rgb.data() +
                                               static_cast<std::size_t>(y) *
                                                   static_cast<std::size_t>(picture.width) * 3));
    }
    png_write_end(png, info);
    written = true;
  }
  png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
  return std::fclose(file) == 0 && written;
}

// X errors are expected once the window is gone (a picture asked for
// meanwhile): they are counted, not fatal.
int xErrors = 0;
int ignoreXError(Display*, XErrorEvent*) {
  ++xErrors;
  return 0;
}

// The program's CPU time, from /proc: clock ticks of utime + stime, the
// scheduler's run time of all its threads in ns, and its threads.
struct CpuSample {
  long long ticks = -1;
  long long schedNs = 0;
  long threads = 0;
};

CpuSample sampleCpu(pid_t pid) {
  CpuSample s;
  std::string all;
  if (FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r")) {
    char buffer[1024];
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, stat);
    all.assign(buffer, n);
    std::fclose(stat);
  }
  const std::size_t close = all.rfind(')');
  if (close == std::string::npos) return s;
  // After the command's name: field 3 (state) on; utime and stime are
  // fields 14 and 15, the threads field 20.
  std::istringstream fields(all.substr(close + 2));
  std::vector<std::string> f;
  for (std::string x; fields >> x;) f.push_back(x);
  if (f.size() < 18) return s;
  s.ticks = std::stoll(f[11]) + std::stoll(f[12]);
  s.threads = std::stol(f[17]);
  std::error_code error;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    if (FILE* sched = std::fopen((task.path() / "schedstat").c_str(), "r")) {
      long long ns = 0;
      if (std::fscanf(sched, "%lld", &ns) == 1) s.schedNs += ns;
      std::fclose(sched);
    }
  }
  return s;
}

class Watcher {
 public:
  Watcher(Display* display, std::FILE* log) : display_(display), log_(log) {}

  int run(const std::string& title, std::optional<std::pair<int, int>> size,
          const std::vector<Step>& steps, double timeoutS, char** command);

 private:
  double ms(std::int64_t ns) const { return static_cast<double>(ns - execNs_) / 1e6; }
  void line(std::int64_t ns, const char* event, const std::string& rest) {
    std::fprintf(log_, "%s %.3f%s%s\n", event, ms(ns), rest.empty() ? "" : " ", rest.c_str());
    std::fflush(log_);
  }
  bool start(char** command);
  void handle(const XEvent& event, std::int64_t now);
  void consider(Window window, std::int64_t now);
  bool titled(Window window) const;
  // The moment (steady clock) of a server timestamp, or -1.
  static std::int64_t serverNs(Time stamp, std::int64_t now);
  void grab(std::int64_t now, std::int64_t server);
  bool conditionMet(const Step& step, std::int64_t now) const;
  std::int64_t deadline(const Step& step) const;  // when time alone meets it, or -1
  void act(const Step& step, std::int64_t now);
  void reap(std::int64_t now);

  Display* display_;
  std::FILE* log_;
  std::string title_;
  std::optional<std::pair<int, int>> size_;
  int damageEvent_ = 0;
  pid_t pid_ = -1;
  int pidFd_ = -1;
  bool exited_ = false;
  std::int64_t execNs_ = 0;
  Window window_ = 0;
  Damage damage_ = 0;
  int width_ = 0, height_ = 0;
  bool focused_ = false;
  Picture picture_;
  std::uint64_t seq_ = 0;
  std::int64_t pictureNs_ = 0;  // when the picture shown now came
  std::uint64_t stepStartSeq_ = 0;
  std::int64_t stepStartNs_ = 0;
  bool litSinceStep_ = false;
  // A CPU span being counted: when it ends, and the sample at its start.
  std::int64_t cpuUntil_ = -1;
  std::int64_t cpuFrom_ = 0;
  CpuSample cpuStart_;
};

bool Watcher::start(char** command) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return false;
  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    close(report[0]);
    setpgid(0, 0);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const std::int64_t at = monotonicNs();
    if (write(report[1], &at, sizeof at) != sizeof at) _exit(127);
    execvp(command[0], command);
    const int error = errno;
    if (write(report[1], &error, sizeof error) != sizeof error) _exit(127);
    _exit(127);
  }
  close(report[1]);
  std::int64_t at = 0;
  int error = 0;
  const bool stamped = read(report[0], &at, sizeof at) == sizeof at;
  const bool failed = read(report[0], &error, sizeof error) == sizeof error;
  close(report[0]);
  if (!stamped || failed) {
    std::fprintf(stderr, "window_watch: cannot run %s: %s\n", command[0], std::strerror(error));
    waitpid(pid_, nullptr, 0);
    return false;
  }
  execNs_ = at;
  pidFd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  // The local time of day at the exec, in microseconds since midnight, as
  // a program reads it for its own start (an input log's start-us).
  timespec wall{};
  clock_gettime(CLOCK_REALTIME, &wall);
  const std::int64_t sinceExecNs = monotonicNs() - execNs_;
  tm local{};
  localtime_r(&wall.tv_sec, &local);
  const std::int64_t dayUs =
      (std::int64_t{local.tm_hour} * 3600 + local.tm_min * 60 + std::min(local.tm_sec, 59)) *
          1'000'000 +
      wall.tv_nsec / 1000 - sinceExecNs / 1000;
  line(execNs_, "exec", "pid=" + std::to_string(pid_) + " day_us=" + std::to_string(dayUs));
  return true;
}

bool Watcher::titled(Window window) const {
  const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
  for (const Atom name :
       {XInternAtom(display_, "_NET_WM_NAME", False), static_cast<Atom>(XA_WM_NAME)}) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window, name, 0, 1024, False, AnyPropertyType, &type, &format,
                           &items, &left, &data) != Success) {
      continue;
    }
    const bool matches = data != nullptr && format == 8 && (type == utf8 || type == XA_STRING) &&
                         std::string(reinterpret_cast<char*>(data), items) == title_;
    if (data != nullptr) XFree(data);
    if (matches) return true;
  }
  return false;
}

// A top-level window that may be the one: watched for its title, and taken
// once it has it.
void Watcher::consider(Window window, std::int64_t now) {
  if (window_ != 0 || !titled(window)) return;
  window_ = window;
  XWindowAttributes attributes{};
  XGetWindowAttributes(display_, window, &attributes);
  width_ = attributes.width;
  height_ = attributes.height;
  damage_ = XDamageCreate(display_, window, XDamageReportNonEmpty);
  char id[32];
  std::snprintf(id, sizeof id, "0x%lx", window);
  line(now, "window",
       std::string("id=") + id + " size=" + std::to_string(width_) + "x" + std::to_string(height_));
  if (size_) {
    XMoveResizeWindow(display_, window, 0, 0, static_cast<unsigned>(size_->first),
                      static_cast<unsigned>(size_->second));
  }
  XFlush(display_);
}

void Watcher::handle(const XEvent& event, std::int64_t now) {
  if (event.type == damageEvent_ + XDamageNotify) {
    XDamageSubtract(display_, damage_, None, None);
    grab(now, serverNs(reinterpret_cast<const XDamageNotifyEvent&>(event).timestamp, now));
    return;
  }
  switch (event.type) {
    case CreateNotify:
      if (event.xcreatewindow.parent == DefaultRootWindow(display_)) {
        XSelectInput(display_, event.xcreatewindow.window,
                     PropertyChangeMask | StructureNotifyMask);
        consider(event.xcreatewindow.window, now);
      }
      break;
    case PropertyNotify:
      consider(event.xproperty.window, now);
      break;
    case MapNotify:
      if (event.xmap.window == window_ && !focused_) {
        // No window manager gives the window the keyboard: the keys go to it
        // whatever is under the pointer.
        XSetInputFocus(display_, window_, RevertToPointerRoot, CurrentTime);
        focused_ = true;
      }
      break;
    case ConfigureNotify:
      if (event.xconfigure.window == window_) {
        width_ = event.xconfigure.width;
        height_ = event.xconfigure.height;
      }
      break;
    case DestroyNotify:
      if (event.xdestroywindow.window == window_) {
        line(now, "destroyed", "");
        window_ = 0;
        damage_ = 0;
        focused_ = false;  // the keys go to the window made in its place
      }
      break;
    default:
      break;
  }
}

std::int64_t Watcher::serverNs(Time stamp, std::int64_t now) {
  // The server's milliseconds are the steady clock's, cut to 32 bits (as
  // Xvfb and Xorg keep them): the stamp is the latest such moment not after
  // now. A server whose time is another clock's gives no stamp.
  const auto nowMs = static_cast<std::uint64_t>(now / 1'000'000);
  const std::uint32_t behind =
      static_cast<std::uint32_t>(nowMs) - static_cast<std::uint32_t>(stamp);
  if (behind > 10'000) return -1;
  return now - (now % 1'000'000) - std::int64_t{behind} * 1'000'000;
}

void Watcher::grab(std::int64_t now, std::int64_t server) {
  if (window_ == 0 || width_ <= 0 || height_ <= 0) return;
  const int errors = xErrors;
  XImage* image = XGetImage(display_, window_, 0, 0, static_cast<unsigned>(width_),
                            static_cast<unsigned>(height_), AllPlanes, ZPixmap);
  if (image == nullptr || errors != xErrors) {
    if (image != nullptr) XDestroyImage(image);
    return;
  }
  Picture p;
  p.width = image->width;
  p.height = image->height;
  p.rgb.resize(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height) * 3);
  const auto shift = [](unsigned long mask) {
    int s = 0;
    while (mask != 0 && (mask & 1) == 0) mask >>= 1, ++s;
    return s;
  };
  const int rs = shift(image->red_mask), gs = shift(image->green_mask),
            bs = shift(image->blue_mask);
  std::uint64_t hash = kFnvBasis;
  std::size_t o = 0;
  bool black = true;
  // 32 bits a pixel in the machine's order, as the server sends a 24-bit
  // screen to a local client, is read directly; anything else through
  // XGetPixel.
  const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst;
  for (int y = 0; y < p.height; ++y) {
    const auto* row = reinterpret_cast<const std::uint8_t*>(image->data) +
                      static_cast<std::ptrdiff_t>(y) * image->bytes_per_line;
    for (int x = 0; x < p.width; ++x) {
      unsigned long v = 0;
      if (direct) {
        const std::uint8_t* q = row + static_cast<std::ptrdiff_t>(x) * 4;
        v = static_cast<unsigned long>(q[0]) | static_cast<unsigned long>(q[1]) << 8 |
            static_cast<unsigned long>(q[2]) << 16 | static_cast<unsigned long>(q[3]) << 24;
      } else {
        v = XGetPixel(image, x, y);
      }
      const auto r = static_cast<std::uint8_t>((v & image->red_mask) >> rs);
      const auto g = static_cast<std::uint8_t>((v & image->green_mask) >> gs);
      const auto b = static_cast<std::uint8_t>((v & image->blue_mask) >> bs);
      p.rgb[o++] = r;
      p.rgb[o++] = g;
      p.rgb[o++] = b;
      black = black && (r | g | b) == 0;
    }
  }
  // The hash over the bytes at once, quicker than pixel by pixel.
  for (const std::uint8_t c : p.rgb) hash = (hash ^ c) * kFnvPrime;
  XDestroyImage(image);
  hash = (hash ^ static_cast<std::uint32_t>(p.width)) * kFnvPrime;
  p.hash = hash;
  p.black = black;
  if (seq_ > 0 && p.hash == picture_.hash && p.width == picture_.width) {
    line(now, "same", "seq=" + std::to_string(seq_));
    return;
  }
  picture_ = std::move(p);
  ++seq_;
  pictureNs_ = now;
  if (!picture_.black) litSinceStep_ = true;
  char text[128];
  std::snprintf(text, sizeof text, "seq=%" PRIu64 " hash=%016" PRIx64 " size=%dx%d black=%d", seq_,
                picture_.hash, picture_.width, picture_.height, picture_.black ? 1 : 0);
  std::string fields = text;
  if (server >= 0) {
    std::snprintf(text, sizeof text, " server=%.3f", ms(server));
    fields += text;
  }
  line(now, "picture", fields);
}

std::int64_t Watcher::deadline(const Step& step) const {
  const auto ns = static_cast<std::int64_t>(step.ms * 1e6);
  switch (step.condition) {
    case Condition::kStill:
      return std::max(pictureNs_, stepStartNs_) + ns;
    case Condition::kAfter:
      return stepStartNs_ + ns;
    case Condition::kAt:
      return execNs_ + ns;
    default:
      return -1;
  }
}

bool Watcher::conditionMet(const Step& step, std::int64_t now) const {
  switch (step.condition) {
    case Condition::kNow:
      return true;
    case Condition::kWindow:
      return window_ != 0;
    case Condition::kLit:
      return litSinceStep_;
    case Condition::kChange:
      return seq_ != stepStartSeq_;
    case Condition::kStill:
      return seq_ > 0 && now >= deadline(step);
    case Condition::kAfter:
    case Condition::kAt:
      return now >= deadline(step);
    case Condition::kExit:
      return exited_;
  }
  return false;
}

void Watcher::act(const Step& step, std::int64_t now) {
  switch (step.action) {
    case Action::kNone:
    case Action::kMark:
      break;
    case Action::kSave:
      if (seq_ == 0 || !writePng(step.argument, picture_)) {
        line(now, "fail", "cannot save " + step.argument);
      } else {
        line(monotonicNs(), "saved", "file=" + step.argument + " seq=" + std::to_string(seq_));
      }
      break;
    case Action::kKey: {
      // KEYSYM, or modifiers and a key joined by +: ctrl+Up.
      std::vector<KeyCode> codes;
      std::istringstream parts(step.argument);
      for (std::string part; std::getline(parts, part, '+');) {
        if (part == "ctrl") part = "Control_L";
        if (part == "shift") part = "Shift_L";
        if (part == "alt") part = "Alt_L";
        const KeySym keysym = XStringToKeysym(part.c_str());
        codes.push_back(keysym != NoSymbol ? XKeysymToKeycode(display_, keysym) : 0);
      }
      if (codes.empty() || std::find(codes.begin(), codes.end(), 0) != codes.end()) {
        line(now, "fail", "no key " + step.argument);
        break;
      }
      if (window_ != 0 && !focused_) {
        XSetInputFocus(display_, window_, RevertToPointerRoot, CurrentTime);
        focused_ = true;
      }
      for (const KeyCode code : codes) XTestFakeKeyEvent(display_, code, True, CurrentTime);
      for (auto code = codes.rbegin(); code != codes.rend(); ++code) {
        XTestFakeKeyEvent(display_, *code, False, CurrentTime);
      }
      const std::int64_t sent = monotonicNs();
      XFlush(display_);
      line(sent, "key", "keysym=" + step.argument);
      break;
    }
    case Action::kResize: {
      if (window_ == 0) {
        line(now, "fail", "no window to resize");
        break;
      }
      unsigned width = 0, height = 0;
      std::sscanf(step.argument.c_str(), "%ux%u", &width, &height);
      XResizeWindow(display_, window_, width, height);
      const std::int64_t sent = monotonicNs();
      XFlush(display_);
      line(sent, "resize", "size=" + step.argument);
      break;
    }
    case Action::kClose: {
      if (window_ == 0) {
        line(now, "fail", "no window to close");
        break;
      }
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = window_;
      event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
      event.xclient.format = 32;
      event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
      event.xclient.data.l[1] = CurrentTime;
      XSendEvent(display_, window_, False, NoEventMask, &event);
      const std::int64_t sent = monotonicNs();
      XFlush(display_);
      line(sent, "close", "");
      break;
    }
    case Action::kDestroy:
    case Action::kKill: {
      const bool destroy = step.action == Action::kDestroy;
      if (window_ == 0) {
        line(now, "fail", destroy ? "no window to destroy" : "no window to kill");
        break;
      }
      if (destroy) {
        XDestroyWindow(display_, window_);
      } else {
        XKillClient(display_, window_);
      }
      const std::int64_t sent = monotonicNs();
      XFlush(display_);
      line(sent, destroy ? "destroy" : "kill", "");
      break;
    }
    case Action::kTerm:
      kill(pid_, SIGTERM);
      line(monotonicNs(), "term", "");
      break;
    case Action::kCpu:
      cpuFrom_ = monotonicNs();
      cpuStart_ = sampleCpu(pid_);
      cpuUntil_ = cpuFrom_ + static_cast<std::int64_t>(step.actionMs * 1e6);
      break;
  }
}

void Watcher::reap(std::int64_t now) {
  int status = 0;
  if (exited_ || waitpid(pid_, &status, WNOHANG) != pid_) return;
  exited_ = true;
  line(now, "exit",
       WIFSIGNALED(status) ? "signal=" + std::to_string(WTERMSIG(status))
                           : "status=" + std::to_string(WEXITSTATUS(status)));
}

int Watcher::run(const std::string& title, std::optional<std::pair<int, int>> size,
                 const std::vector<Step>& steps, double timeoutS, char** command) {
  title_ = title;
  size_ = size;
  int damageError = 0;
  if (!XDamageQueryExtension(display_, &damageEvent_, &damageError)) {
    std::fputs("window_watch: the X server has no DAMAGE extension\n", stderr);
    return 2;
  }
  int xtest[4];
  if (!XTestQueryExtension(display_, &xtest[0], &xtest[1], &xtest[2], &xtest[3])) {
    std::fputs("window_watch: the X server has no XTEST extension\n", stderr);
    return 2;
  }
  XSetErrorHandler(ignoreXError);
  // Every top-level window made from here on is seen.
  XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
  XSync(display_, False);
  if (!start(command)) return 2;
  const std::int64_t giveUp = execNs_ + static_cast<std::int64_t>(timeoutS * 1e9);

  std::size_t next = 0;
  stepStartNs_ = execNs_;
  int result = 1;
  for (;;) {
    std::int64_t now = monotonicNs();
    // The steps whose conditions are met, one after another.
    while (next < steps.size() && cpuUntil_ < 0 && conditionMet(steps[next], now)) {
      line(now, "step", "n=" + std::to_string(next + 1) + " " + steps[next].text);
      if (steps[next].action == Action::kMark) line(now, "mark", steps[next].argument);
      act(steps[next], now);
      ++next;
      now = monotonicNs();
      stepStartNs_ = now;
      stepStartSeq_ = seq_;
      litSinceStep_ = false;
    }
    if (cpuUntil_ >= 0 && now >= cpuUntil_) {
      const CpuSample end = sampleCpu(pid_);
      const double span = static_cast<double>(now - cpuFrom_);
      const long long ticks = end.ticks - cpuStart_.ticks;
      const long long sched = end.schedNs - cpuStart_.schedNs;
      const double tickNs = 1e9 / static_cast<double>(sysconf(_SC_CLK_TCK));
      char text[200];
      std::snprintf(text, sizeof text,
                    "span_ms=%.1f ticks=%lld cpu_pct=%.3f sched_ns=%lld sched_pct=%.4f threads=%ld",
                    span / 1e6, ticks, 100.0 * static_cast<double>(ticks) * tickNs / span, sched,
                    100.0 * static_cast<double>(sched) / span, end.threads);
      line(now, "cpu", end.ticks < 0 || cpuStart_.ticks < 0 ? "gone" : text);
      cpuUntil_ = -1;
      stepStartNs_ = now;
      stepStartSeq_ = seq_;
      litSinceStep_ = false;
      continue;
    }
    if (next == steps.size() && cpuUntil_ < 0) {
      result = 0;
      break;
    }
    if (exited_ && steps[next].condition != Condition::kExit) {
      line(now, "fail", "the program ended before: " + steps[next].text);
      break;
    }
    if (now >= giveUp) {
      line(now, "fail", "time ran out waiting for: " + steps[next].text);
      break;
    }
    // Sleep until an event, the program's end or the next moment that
    // matters.
    std::int64_t wake = giveUp;
    if (cpuUntil_ >= 0) {
      wake = std::min(wake, cpuUntil_);
    } else if (const std::int64_t d = deadline(steps[next]); d >= 0) {
      wake = std::min(wake, d);
    }
    if (XPending(display_) == 0) {
      pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {pidFd_, POLLIN, 0}};
      const std::int64_t waitNs = std::max<std::int64_t>(0, wake - now);
      // Without a pidfd the exit is looked for every millisecond.
      int timeout = static_cast<int>((waitNs + 999'999) / 1'000'000);
      if (pidFd_ < 0 && !exited_) timeout = std::min(timeout, 1);
      poll(fds, pidFd_ >= 0 && !exited_ ? 2 : 1, timeout);
    }
    now = monotonicNs();
    reap(now);
    // One event at a time, so that the steps see every picture: a picture
    // can take longer to read than the window takes to draw the next.
    if (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      handle(event, monotonicNs());
    }
  }

  if (!exited_) {
    kill(pid_, SIGTERM);
    for (int i = 0; i < 2000 && !exited_; ++i) {
      usleep(1000);
      reap(monotonicNs());
    }
    if (!exited_) {
      kill(-pid_, SIGKILL);
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      line(monotonicNs(), "exit", "killed");
    }
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  std::string title = "Tyrn Intro";
  std::optional<std::pair<int, int>> size;
  std::string logPath;
  double timeoutS = 60;
  std::vector<Step> steps;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (i + 1 >= argc) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    const std::string value = argv[++i];
    if (arg == "--title") {
      title = value;
    } else if (arg == "--size") {
      int w = 0, h = 0;
      char extra = 0;
      if (std::sscanf(value.c_str(), "%dx%d%c", &w, &h, &extra) != 2 || w <= 0 || h <= 0) {
        std::fprintf(stderr, "window_watch: --size: '%s' is not WIDTHxHEIGHT\n", value.c_str());
        return 2;
      }
      size = std::make_pair(w, h);
    } else if (arg == "--log") {
      logPath = value;
    } else if (arg == "--timeout") {
      timeoutS = std::atof(value.c_str());
    } else if (arg == "--step") {
      const std::optional<Step> step = parseStep(value);
      if (!step) {
        std::fprintf(stderr, "window_watch: --step: '%s' is not a step\n", value.c_str());
        return 2;
      }
      steps.push_back(*step);
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (i >= argc) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::FILE* log = stdout;
  if (!logPath.empty()) {
    log = std::fopen(logPath.c_str(), "w");
    if (log == nullptr) {
      std::fprintf(stderr, "window_watch: cannot write %s\n", logPath.c_str());
      return 2;
    }
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fputs("window_watch: cannot open the display\n", stderr);
    return 2;
  }
  Watcher watcher(display, log);
  const int result = watcher.run(title, size, steps, timeoutS, argv + i);
  XCloseDisplay(display);
  if (log != stdout) std::fclose(log);
  return result;
}
