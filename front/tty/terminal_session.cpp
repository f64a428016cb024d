#include "front/tty/terminal_session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string_view>

#include "common/ending_signals.h"
#include "front/terminal/terminal_replies.h"
#include "front/tty/terminal_graphics.h"

namespace front::tty {

namespace {

// Colours reset, autowrap and cursor back, normal screen.
constexpr std::string_view kLeave = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";
// Ends a synchronized update that a signal cut short; sent only then, as a
// terminal takes a lone one for a fault.
constexpr std::string_view kEndUpdate = "\x1b[?2026l";
// How long the terminal is given to answer what it is asked at the start.
constexpr long kAnswerWaitMs = 150;
constexpr std::string_view kEnter = "\x1b[?1049h\x1b[?25l\x1b[?7l";

constexpr std::size_t kTranscriptBytes = 8192;
constexpr std::size_t kPictureRemovalBytes = 128;

// Everything the signal handlers touch: plain data and lock-free atomics.
struct SharedState {
  std::atomic<int> fd{-1};
  termios saved{};
  termios rawWithSignals{};
  termios rawWithoutSignals{};
  std::atomic<bool> signalKeys{true};
  std::atomic<bool> wanted{false};  // entered and not yet restored for good
  std::atomic<bool> ending{false};  // an ending signal came: nothing takes the terminal again
  std::atomic<bool> busy{false};    // a restore or a retake is under way
  std::atomic<bool> active{false};  // the terminal is in raw mode on the alternate screen
  std::atomic<bool> repaint{false};
  std::atomic<int> stopping{0};           // stop handlers between their restore and their retake
  std::atomic<bool> synchronized{false};  // the terminal has synchronized output
  std::atomic<int> screenWriters{0};      // writes under way between begin and end
  std::atomic<int> wakeFd{-1};
  // The terminal's answers to the start's question, not yet all read.
  std::atomic<bool> answersPending{false};
  std::atomic<int> answersFd{-1};
  std::atomic<std::int64_t> answersDueNs{0};  // on the monotonic clock
  std::atomic<int> answersScan{0};            // an AnswerScan: how far the bytes read have come
  bool plain = false;                         // a terminal that takes no escape sequences
  // What takes the show's pictures off the terminal, before it is left.
  char pictureRemoval[kPictureRemovalBytes] = {};
  std::atomic<std::size_t> pictureRemovalSize{0};
  char transcript[kTranscriptBytes] = {};
  std::atomic<std::size_t> transcriptSize{0};
  std::atomic<std::size_t> transcriptShown{0};
};

SharedState g;
// The answers read so far, for the session entered (only ever one); used
// only under the lock below, never by a signal handler.
terminal::TerminalReplies g_replies;

static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<std::size_t>::is_always_lock_free);

void sleepMs(long ms) {
  const timespec t{0, ms * 1'000'000};
  ::nanosleep(&t, nullptr);
}

// Writes everything; a terminal that is not draining (non-blocking, full)
// is waited for, half a second at the most.
void writeAll(int fd, const char* data, std::size_t size) {
  int waitedMs = 0;
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN && waitedMs < 500) {
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 10);
        waitedMs += 10;
        continue;
      }
      return;  // the terminal is gone or stuck: nothing more to be done
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// The signals the session handles (all but the crash signals), filled in
// when the handlers are installed. Every handler runs with all of them
// blocked, and so does every other holder of the lock below: no handler can
// interrupt a holder on its own thread, so none ever waits on itself.
sigset_t g_handled;

// One restore or retake at a time, whichever thread or handler runs it. The
// holder on this thread blocks the session's signals for as long as it
// holds it; another thread's holder is waited for (a spin on an atomic is
// all a signal handler may do), a bounded time: every holder's own waits are
// bounded (a terminal that does not drain), so two seconds is never reached
// but by a holder that crashed, and then going on is all that is left.
class Exclusive {
 public:
  Exclusive() {
    ::pthread_sigmask(SIG_BLOCK, &g_handled, &previous_);
    for (int waitedMs = 0; g.busy.exchange(true) && waitedMs < 2000; ++waitedMs) sleepMs(1);
  }
  ~Exclusive() {
    g.busy.store(false);
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  Exclusive(const Exclusive&) = delete;
  Exclusive& operator=(const Exclusive&) = delete;

 private:
  sigset_t previous_;
};

// The kernel lets a process that is not in the terminal's foreground set its
// modes and write to it only while SIGTTOU is blocked (else it is stopped).
class TtouBlocked {
 public:
  TtouBlocked() {
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, SIGTTOU);
    ::pthread_sigmask(SIG_BLOCK, &only, &previous_);
  }
  ~TtouBlocked() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  TtouBlocked(const TtouBlocked&) = delete;
  TtouBlocked& operator=(const TtouBlocked&) = delete;

 private:
  sigset_t previous_;
};

void wakeNow() {
  const int fd = g.wakeFd.load();
  if (fd < 0) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
}

// A write that began while the terminal was taken is let finish first;
// false when one is still under way (a terminal that does not drain, or a
// crash in the middle of it).
bool waitForScreenWriters() {
  for (int waited = 0; g.screenWriters.load() > 0 && waited < 200; ++waited) {
    const timespec oneMs{0, 1'000'000};
    ::nanosleep(&oneMs, nullptr);
  }
  return g.screenWriters.load() == 0;
}

// Output still queued for the terminal is let drain, a bounded time, so that
// the modes change after it without waiting on a terminal that never drains.
void drainOutput(int fd) {
  int queued = 0;
  for (int waited = 0; waited < 200 && ::ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0;
       ++waited) {
    sleepMs(1);
  }
}

std::int64_t monotonicNs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// Whether a byte from `fd` can be read: at once, or (`wait`) within the
// answers' time; never once that time is over.
bool answerByteReady(int fd, bool wait) {
  for (;;) {
    const std::int64_t left = g.answersDueNs.load() - monotonicNs();
    if (left <= 0) return false;
    const timespec timeout{wait ? static_cast<time_t>(left / 1'000'000'000) : 0,
                           wait ? static_cast<long>(left % 1'000'000'000) : 0};
    pollfd p{fd, POLLIN, 0};
    const int ready = ::ppoll(&p, 1, &timeout, nullptr);
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0 && (p.revents & POLLIN) != 0;
  }
}

// How far the bytes read from the terminal have come towards the end of the
// device attributes' answer (CSI ? ... c), which comes last.
enum AnswerScan : int { kScanPlain, kScanEscape, kScanCsi, kScanPrivate, kScanDone };
AnswerScan scanAnswerByte(int state, unsigned char byte) {
  if (byte == 0x1B) return kScanEscape;
  switch (state) {
    case kScanEscape:
      return byte == '[' ? kScanCsi : kScanPlain;
    case kScanCsi:
      return byte == '?' ? kScanPrivate : kScanPlain;
    case kScanPrivate:
      if (byte == 'c') return kScanDone;
      return (byte >= '0' && byte <= '9') || byte == ';' || byte == '$' ? kScanPrivate : kScanPlain;
    default:
      return kScanPlain;
  }
}

// Answers still on their way when the terminal is given back (an ending
// signal right after the start) are read and dropped while the terminal is
// still raw, so that they reach the shell neither echoed nor as typed text:
// from where the reading of the first update left them, up to the end of
// the device attributes' answer or the answers' time. Async-signal-safe: a
// few bytes of state.
void dropAnswersNow() {
  if (!g.answersPending.exchange(false)) return;
  const int fd = g.answersFd.load();
  int state = g.answersScan.load();
  for (int bytes = 0; bytes < 256 && state != kScanDone && answerByteReady(fd, true); ++bytes) {
    unsigned char byte = 0;
    if (::read(fd, &byte, 1) != 1) return;
    state = scanAnswerByte(state, byte);
  }
}

// Async-signal-safe: write(), read(), ppoll(), ioctl(), tcsetattr(),
// sigprocmask and nanosleep() only.
void restoreNow() {
  const int saved = errno;
  const Exclusive one;
  if (g.active.exchange(false)) {
    const bool updatesEnded = waitForScreenWriters();
    const TtouBlocked allowed;
    dropAnswersNow();
    const int fd = g.fd.load();
    if (!updatesEnded && g.synchronized.load()) writeAll(fd, kEndUpdate.data(), kEndUpdate.size());
    if (!g.plain) {
      writeAll(fd, g.pictureRemoval, g.pictureRemovalSize.load());
      writeAll(fd, kLeave.data(), kLeave.size());
    }
    drainOutput(fd);
    ::tcsetattr(fd, TCSANOW, &g.saved);
    const std::size_t size = g.transcriptSize.load();
    const std::size_t shown = g.transcriptShown.exchange(size);
    if (shown < size) writeAll(fd, g.transcript + shown, size - shown);
  }
  errno = saved;
}

// Takes the terminal: raw modes, the alternate screen. `Retake::always` sets
// them again even when the terminal is held already (someone else may have
// changed the modes while the show was stopped from outside);
// `Retake::unlessStopping` is the show's own look at the foreground, which
// leaves the terminal to a stop under way on another thread.
enum class Retake { ifGivenBack, always, unlessStopping };
void enterNow(Retake how) {
  const int saved = errno;
  const Exclusive one;
  // An ending signal wins over every later retake.
  if (g.wanted.load() && !g.ending.load() &&
      !(how == Retake::unlessStopping && g.stopping.load() > 0)) {
    const bool wasActive = g.active.exchange(true);
    if (!wasActive || how != Retake::ifGivenBack) {
      const int fd = g.fd.load();
      ::tcsetattr(fd, TCSANOW, g.signalKeys.load() ? &g.rawWithSignals : &g.rawWithoutSignals);
      if (!g.plain) writeAll(fd, kEnter.data(), kEnter.size());
    }
    g.repaint.store(true);
    wakeNow();
  }
  errno = saved;
}

// A terminal that is not the process's controlling terminal has no
// foreground to lose (tcgetpgrp fails on it).
bool inForeground() {
  const int fd = g.fd.load();
  if (fd < 0) return false;
  const pid_t group = ::tcgetpgrp(fd);
  return group < 0 || group == ::getpgrp();
}

// Continued: in the foreground the terminal is taken again, whatever was
// done to it meanwhile; in the background it is given back, and nothing is
// drawn until the show is in the foreground again.
void afterContinue() {
  if (!g.wanted.load() || g.ending.load()) return;
  if (inForeground()) {
    enterNow(Retake::always);
  } else {
    restoreNow();
  }
}

using common::kCrashSignals;
using common::kEndingSignals;

// The stops a job can be given: from the keyboard, and the two the kernel
// sends a background job that touches its terminal (which anyone may also
// send with kill). Each gives the terminal back first.
constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
constexpr int kOtherSignals[] = {SIGINT, SIGCONT, SIGWINCH, SIGPIPE};

struct sigaction g_previous[NSIG];
bool g_installed = false;

// A stack of the crash handlers' own for the thread that takes the terminal
// (the show's): a stack overflow there still gives the terminal back. A
// stack that is there already (a sanitizer's) is kept.
alignas(16) char g_crashStack[64 * 1024];
bool g_crashStackOurs = false;

void takeCrashStack() {
  stack_t current{};
  if (::sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0) return;
  stack_t ours{};
  ours.ss_sp = g_crashStack;
  ours.ss_size = sizeof g_crashStack;
  g_crashStackOurs = ::sigaltstack(&ours, nullptr) == 0;
}

void giveBackCrashStack() {
  if (!g_crashStackOurs) return;
  stack_t none{};
  none.ss_flags = SS_DISABLE;
  ::sigaltstack(&none, nullptr);
  g_crashStackOurs = false;
}

void onEndingSignal(int sig) {
  g.ending.store(true);
  g.wanted.store(false);
  restoreNow();
  std::signal(sig, SIG_DFL);
  ::raise(sig);  // not blocked (SA_NODEFER, and left out of the mask): it ends the process here
}

void onCrashSignal(int sig) {
  restoreNow();
  // Whatever was there before (the default, or a sanitizer's report) gets
  // the signal when this handler returns: a fault happens again, a raised
  // signal is delivered then.
  ::sigaction(sig, &g_previous[sig], nullptr);
  ::raise(sig);
}

// Stops the way the signal's own default does, so that the shell sees the
// job stopped by it (status 128 + 20 for SIGTSTP), and the kernel keeps a
// process group that no shell could continue (an orphaned one) running
// instead. The other signals of the session stay blocked meanwhile: a
// SIGCONT or another stop that comes during the stop or the retake after it
// is handled once this handler has returned, never inside it.
void onStop(int sig) {
  const int saved = errno;
  g.stopping.fetch_add(1);
  restoreNow();
  struct sigaction ours {};
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  ::sigaction(sig, &byDefault, &ours);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::raise(sig);  // pending: the signal is blocked while its handler runs
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);  // the stop happens here
  ::pthread_sigmask(SIG_BLOCK, &only, nullptr);
  ::sigaction(sig, &ours, nullptr);
  g.stopping.fetch_sub(1);
  // Continued, or not stopped at all.
  afterContinue();
  errno = saved;
}

void onContinue(int) {
  const int saved = errno;
  afterContinue();
  errno = saved;
}

void onResize(int) {
  const int saved = errno;
  g.repaint.store(true);
  wakeNow();
  errno = saved;
}

// The session's signals are blocked while the handler runs, all but the
// signal itself where it is raised again from inside its own handler
// (SA_NODEFER).
void install(int sig, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_mask = g_handled;
  if ((flags & SA_NODEFER) != 0) sigdelset(&action.sa_mask, sig);
  action.sa_flags = flags;
  ::sigaction(sig, &action, &g_previous[sig]);
}

void installHandlers() {
  if (g_installed) return;
  g_installed = true;
  sigemptyset(&g_handled);
  for (const int sig : kEndingSignals) sigaddset(&g_handled, sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&g_handled, sig);
  for (const int sig : kStopSignals) sigaddset(&g_handled, sig);
  sigaddset(&g_handled, SIGCONT);
  sigaddset(&g_handled, SIGWINCH);
  for (const int sig : kEndingSignals) install(sig, onEndingSignal, SA_NODEFER);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) install(sig, onEndingSignal, SA_NODEFER);
  takeCrashStack();
  for (const int sig : kCrashSignals) install(sig, onCrashSignal, SA_ONSTACK);
  install(SIGINT, SIG_IGN, 0);
  install(SIGPIPE, SIG_IGN, 0);
  for (const int sig : kStopSignals) install(sig, onStop, SA_RESTART);
  install(SIGCONT, onContinue, SA_RESTART);
  install(SIGWINCH, onResize, SA_RESTART);
}

void uninstallHandlers() {
  if (!g_installed) return;
  g_installed = false;
  for (const int sig : kEndingSignals) ::sigaction(sig, &g_previous[sig], nullptr);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) ::sigaction(sig, &g_previous[sig], nullptr);
  for (const int sig : kCrashSignals) ::sigaction(sig, &g_previous[sig], nullptr);
  giveBackCrashStack();
  for (const int sig : kStopSignals) ::sigaction(sig, &g_previous[sig], nullptr);
  for (const int sig : kOtherSignals) ::sigaction(sig, &g_previous[sig], nullptr);
}

void restoreAtExit() {
  g.wanted.store(false);
  restoreNow();
}

termios makeRaw(const termios& saved, bool signals) {
  termios raw = saved;
  raw.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN | ISIG);
  if (signals) raw.c_lflag |= ISIG;
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

}  // namespace

TerminalSession::TerminalSession() {
  openDevices();
  wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

TerminalSession::TerminalSession(int terminalFd) {
  if (terminalFd >= 0 && ::isatty(terminalFd)) {
    terminalFd_ = screenFd_ = keyboardFd_ = terminalFd;
  }
  wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

void TerminalSession::openDevices() {
  const bool stdinTty = ::isatty(STDIN_FILENO) == 1;
  const bool stdoutTty = ::isatty(STDOUT_FILENO) == 1;
  int controlling = -1;
  if (!stdinTty || !stdoutTty) {
    controlling = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (controlling >= 0) ownedFds_[0] = controlling;
  }
  bothStandard_ = stdinTty && stdoutTty;
  screenFd_ = stdoutTty ? STDOUT_FILENO : controlling;
  keyboardFd_ = stdinTty ? STDIN_FILENO : controlling;
  terminalFd_ = screenFd_ >= 0 ? screenFd_ : keyboardFd_;
}

TerminalSession::~TerminalSession() {
  restore();
  if (entered_) {
    uninstallHandlers();
    g.fd.store(-1);
    g.wakeFd.store(-1);
  }
  for (const int fd : ownedFds_) {
    if (fd >= 0) ::close(fd);
  }
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

void TerminalSession::enter() {
  if (!hasTerminal() || entered_) return;
  if (g.wanted.load()) throw std::logic_error("another terminal session is entered");
  // The terminal's modes are taken only in its foreground: a job started in
  // the background stops (SIGTTOU) until the shell brings it forward, as
  // shells and editors do. A group that can never be stopped (an orphaned
  // one) goes on without the terminal after a while.
  for (int tries = 0;; ++tries) {
    const pid_t group = ::tcgetpgrp(terminalFd_);
    if (group < 0 || group == ::getpgrp()) break;
    if (tries == 100) return;
    ::kill(0, SIGTTOU);
    sleepMs(20);
  }
  termios saved{};
  if (::tcgetattr(terminalFd_, &saved) != 0) return;
  g.saved = saved;
  g.signalKeys.store(signalKeysChoice_ >= 0 ? signalKeysChoice_ == 1 : (saved.c_lflag & ISIG) != 0);
  g.rawWithSignals = makeRaw(saved, true);
  g.rawWithoutSignals = makeRaw(saved, false);
  g.plain = plain();
  g.fd.store(terminalFd_);
  g.wakeFd.store(wakeFd_);
  g.transcriptSize.store(0);
  g.transcriptShown.store(0);
  g.pictureRemovalSize.store(0);
  static bool atExitRegistered = false;
  if (!atExitRegistered) {
    atExitRegistered = std::atexit(restoreAtExit) == 0;
  }
  installHandlers();
  // A parent that dies (a shell killed) leaves the show without its
  // terminal: it hears of it as a hang-up, and gives the terminal back.
  ::prctl(PR_SET_PDEATHSIG, SIGHUP);
  entered_ = true;
  g.ending.store(false);
  g.wanted.store(true);
  g.synchronized.store(false);
  enterNow(Retake::ifGivenBack);
  askTerminal();
}

void TerminalSession::askTerminal() {
  if (g.plain || keyboardFd_ < 0 || screenFd_ < 0) return;
  // The answers come on the terminal's own input: the keys must be read
  // from the terminal the question goes to.
  struct stat screen {};
  struct stat keyboard {};
  if (::fstat(screenFd_, &screen) != 0 || ::fstat(keyboardFd_, &keyboard) != 0 ||
      screen.st_rdev != keyboard.st_rdev) {
    return;
  }
  graphicsAsked_ = graphicsWanted_ && bothStandard_ &&
                   mayAskForGraphics(std::getenv("TERM"), std::getenv("TMUX"), std::getenv("STY"));
  const std::string_view query = graphicsAsked_ ? terminal::TerminalReplies::kQueryWithGraphics
                                                : terminal::TerminalReplies::kQuery;
  if (!beginScreenWrite()) return;
  writeAll(screenFd_, query.data(), query.size());
  endScreenWrite();
  // The answers are read when first needed (the first update, the first
  // key, the restore): the rest of the start-up goes on meanwhile, so a
  // terminal that answers at once costs the show no wait.
  g_replies = terminal::TerminalReplies{};
  g.answersScan.store(kScanPlain);
  g.answersFd.store(keyboardFd_);
  g.answersDueNs.store(monotonicNs() + kAnswerWaitMs * 1'000'000);
  g.answersPending.store(true);
}

void TerminalSession::collectAnswers(bool wait) const {
  if (!g.answersPending.load()) return;
  // Held while the answers are read: a signal that gives the terminal back
  // meanwhile waits until this look is over, and drops the rest.
  const Exclusive one;
  if (!g.answersPending.load()) return;
  // Given back meanwhile (a stop): the answers are the shell's to see, and
  // no update is bracketed.
  if (!g.active.load()) {
    g.answersPending.store(false);
    return;
  }
  while (!g_replies.complete()) {
    if (!answerByteReady(keyboardFd_, wait)) {
      // Not in yet, and their time not over: looked at again next time.
      if (!wait && monotonicNs() < g.answersDueNs.load()) return;
      break;
    }
    // One byte at a time: what is typed after the last answer stays in the
    // terminal's queue, for the show's keyboard or the shell.
    std::uint8_t byte = 0;
    const ssize_t n = ::read(keyboardFd_, &byte, 1);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    g.answersScan.store(scanAnswerByte(g.answersScan.load(), byte));
    g_replies.push(byte, typedWhileAsking_);
  }
  g_replies.finish(typedWhileAsking_);
  g.synchronized.store(g_replies.synchronizedOutput());
  if (graphicsAsked_) graphics_ = g_replies.graphics();
  g.answersPending.store(false);
}

const std::string& TerminalSession::typedWhileAsking() const {
  collectAnswers(true);
  return typedWhileAsking_;
}

void TerminalSession::restore() {
  if (!entered_) return;
  // Answers still on their way are taken here, not left for the shell.
  collectAnswers(true);
  g.wanted.store(false);
  restoreNow();
}

terminal::TerminalReplies::Graphics TerminalSession::graphics() const {
  collectAnswers(true);
  return graphics_;
}

int TerminalSession::pixelWidth() const {
  winsize ws{};
  return hasTerminal() && ::ioctl(terminalFd_, TIOCGWINSZ, &ws) == 0 ? ws.ws_xpixel : 0;
}

int TerminalSession::pixelHeight() const {
  winsize ws{};
  return hasTerminal() && ::ioctl(terminalFd_, TIOCGWINSZ, &ws) == 0 ? ws.ws_ypixel : 0;
}

void TerminalSession::setPictureRemoval(std::string_view bytes) {
  if (bytes.size() > kPictureRemovalBytes) throw std::logic_error("picture removal too long");
  // Held while the bytes change: no restore reads them half written.
  const Exclusive one;
  std::memcpy(g.pictureRemoval, bytes.data(), bytes.size());
  g.pictureRemovalSize.store(bytes.size());
}

namespace {
bool g_plainChosen = false;
}  // namespace

bool TerminalSession::plain() {
  if (g_plainChosen) return true;
  const char* term = std::getenv("TERM");
  return term == nullptr || *term == '\0' || std::string_view(term) == "dumb";
}

void TerminalSession::setPlain(bool on) {
  g_plainChosen = on;
}

bool TerminalSession::active() const {
  return entered_ && g.active.load();
}

bool TerminalSession::synchronizedOutput() const {
  collectAnswers(false);
  return entered_ && g.synchronized.load();
}

bool TerminalSession::waitingForForeground() const {
  return entered_ && g.wanted.load() && !g.ending.load() && !g.active.load();
}

bool TerminalSession::retakeIfForeground() {
  if (!waitingForForeground() || !inForeground()) return false;
  enterNow(Retake::unlessStopping);
  return g.active.load();
}

bool TerminalSession::signalKeys() const {
  if (entered_) return g.signalKeys.load();
  if (signalKeysChoice_ >= 0) return signalKeysChoice_ == 1;
  termios modes{};
  if (hasTerminal() && ::tcgetattr(terminalFd_, &modes) == 0) return (modes.c_lflag & ISIG) != 0;
  return true;  // no terminal: the setting DOS starts with
}

void TerminalSession::setSignalKeys(bool on) {
  signalKeysChoice_ = on ? 1 : 0;
  if (!entered_) return;
  g.signalKeys.store(on);
  if (g.active.load()) {
    ::tcsetattr(terminalFd_, TCSANOW, on ? &g.rawWithSignals : &g.rawWithoutSignals);
  }
}

bool TerminalSession::beginScreenWrite() {
  if (!entered_) return false;
  // Out of the foreground (the shell took the terminal back without a
  // signal to the show): the terminal is given back, and nothing is drawn.
  if (g.active.load() && !inForeground()) {
    restoreNow();
    return false;
  }
  // Counted first, then looked at: a restore that clears `active` after
  // this look sees the count and waits (both sequentially consistent).
  g.screenWriters.fetch_add(1);
  if (g.active.load()) return true;
  g.screenWriters.fetch_sub(1);
  return false;
}

void TerminalSession::endScreenWrite() {
  g.screenWriters.fetch_sub(1);
}

TerminalSize TerminalSession::size() const {
  winsize ws{};
  if (hasTerminal() && ::ioctl(terminalFd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 &&
      ws.ws_row > 0) {
    return TerminalSize{ws.ws_col, ws.ws_row};
  }
  return TerminalSize{};
}

void TerminalSession::wake() const {
  if (wakeFd_ < 0) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

bool TerminalSession::repaintPending() const {
  return g.repaint.load();
}

bool TerminalSession::takeRepaintRequest() {
  if (!entered_) return false;
  return g.repaint.exchange(false);
}

void TerminalSession::keepForNormalScreen(const std::uint8_t* bytes, std::size_t count) {
  if (!entered_) return;
  std::size_t size = g.transcriptSize.load();
  const std::size_t n = std::min(count, kTranscriptBytes - size);
  std::memcpy(g.transcript + size, bytes, n);
  g.transcriptSize.store(size + n);
}

}  // namespace front::tty
