#include "front/tty/room_wait.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include "common/ending_signals.h"

namespace front::tty {

namespace {

std::atomic<bool> g_resized{false};
std::atomic<int> g_signal{0};  // the ending signal (or SIGINT) that came

void onResize(int) {
  g_resized.store(true);
}
void onEnd(int sig) {
  g_signal.store(sig);
}

void writeAll(int fd, const std::string& text) {
  const char* data = text.data();
  std::size_t size = text.size();
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// The signals the wait hears, blocked but inside its ppoll(), and their
// handlers, put back as they were when the wait is over.
class WaitSignals {
 public:
  WaitSignals() {
    sigemptyset(&heard_);
    sigaddset(&heard_, SIGWINCH);
    sigaddset(&heard_, SIGINT);
    for (const int sig : common::kEndingSignals) sigaddset(&heard_, sig);
    ::pthread_sigmask(SIG_BLOCK, &heard_, &before_);
    g_resized.store(false);
    g_signal.store(0);
    install(SIGWINCH, onResize);
    install(SIGINT, onEnd);
    for (const int sig : common::kEndingSignals) install(sig, onEnd);
  }
  ~WaitSignals() {
    for (int sig = 1; sig < NSIG; ++sig) {
      if (saved_[sig]) ::sigaction(sig, &previous_[sig], nullptr);
    }
    ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }
  WaitSignals(const WaitSignals&) = delete;
  WaitSignals& operator=(const WaitSignals&) = delete;

  // The mask inside the wait: the one before, with the heard signals let in.
  sigset_t waitMask() const {
    sigset_t mask = before_;
    for (int sig = 1; sig < NSIG; ++sig) {
      if (sigismember(&heard_, sig) == 1) sigdelset(&mask, sig);
    }
    return mask;
  }

 private:
  void install(int sig, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_mask = heard_;
    if (::sigaction(sig, &action, &previous_[sig]) == 0) saved_[sig] = true;
  }

  sigset_t heard_;
  sigset_t before_;
  struct sigaction previous_[NSIG] = {};
  bool saved_[NSIG] = {};
};

// The keyboard's modes for the wait, put back when it is over.
class KeysOneAtATime {
 public:
  explicit KeysOneAtATime(int fd) : fd_(fd) {
    got_ = ::tcgetattr(fd_, &saved_) == 0;
    set();
  }
  ~KeysOneAtATime() { putBack(); }
  KeysOneAtATime(const KeysOneAtATime&) = delete;
  KeysOneAtATime& operator=(const KeysOneAtATime&) = delete;

  void set() {
    if (!got_ || set_) return;
    termios raw = saved_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    set_ = ::tcsetattr(fd_, TCSANOW, &raw) == 0;
  }
  void putBack() {
    if (set_) ::tcsetattr(fd_, TCSANOW, &saved_);
    set_ = false;
  }

  // Whether `byte` is the terminal's own character for `which` (VINTR,
  // VQUIT or VSUSP), or, where its modes could not be read, the usual one.
  bool is(char byte, int which, char usual) const {
    const cc_t c = got_ ? saved_.c_cc[which] : static_cast<cc_t>(usual);
    return c != _POSIX_VDISABLE && static_cast<cc_t>(byte) == c;
  }

 private:
  int fd_;
  termios saved_{};
  bool got_ = false;
  bool set_ = false;
};

// Ctrl-Z: the process stops here, as a job does, and goes on when it is
// continued (in a process group no shell controls, it is not stopped).
void stopAsAJob() {
  struct sigaction byDefault {};
  struct sigaction previous {};
  byDefault.sa_handler = SIG_DFL;
  ::sigaction(SIGTSTP, &byDefault, &previous);
  sigset_t only;
  sigset_t before;
  sigemptyset(&only);
  sigaddset(&only, SIGTSTP);
  ::pthread_sigmask(SIG_UNBLOCK, &only, &before);
  ::raise(SIGTSTP);
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  ::sigaction(SIGTSTP, &previous, nullptr);
}

}  // namespace

RoomWait waitForRoom(const TerminalSession& session, TerminalSize needed,
                     const std::string& notice) {
  const int screen = session.screenFd();
  const int keyboard = session.keyboardFd();
  if (screen < 0 || keyboard < 0 || fits(session.size(), needed)) return RoomWait::roomy;

  WaitSignals signals;
  KeysOneAtATime keys(keyboard);
  writeAll(screen, notice);
  const sigset_t mask = signals.waitMask();
  for (;;) {
    if (const int sig = g_signal.load(); sig != 0) {
      if (sig == SIGINT) return RoomWait::interrupted;
      // Ended from outside: the terminal as it was, then the signal's own end.
      keys.putBack();
      struct sigaction byDefault {};
      byDefault.sa_handler = SIG_DFL;
      ::sigaction(sig, &byDefault, nullptr);
      sigset_t only;
      sigemptyset(&only);
      sigaddset(&only, sig);
      ::raise(sig);
      ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
      return RoomWait::interrupted;  // a signal whose default does not end (never here)
    }
    if (g_resized.exchange(false) && fits(session.size(), needed)) return RoomWait::roomy;
    pollfd p{keyboard, POLLIN, 0};
    const int ready = ::ppoll(&p, 1, nullptr, &mask);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return RoomWait::keyPressed;  // the keyboard cannot be waited on: play as it fits
    }
    if ((p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    // Everything typed at once (a key's whole sequence), dropped. The
    // keyboard's own signal characters do what they do in a shell: Ctrl-C
    // ends the wait, Ctrl-\ ends the process as SIGQUIT does, and Ctrl-Z
    // stops it (the terminal as it was) until it is continued, when the
    // notice is said again and the wait goes on.
    char bytes[64];
    const ssize_t n = ::read(keyboard, bytes, sizeof bytes);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    bool stop = false;
    for (ssize_t i = 0; i < n; ++i) {
      if (keys.is(bytes[i], VINTR, '\x03')) return RoomWait::interrupted;
      if (keys.is(bytes[i], VQUIT, '\x1c')) g_signal.store(SIGQUIT);
      if (keys.is(bytes[i], VSUSP, '\x1a')) stop = true;
    }
    if (g_signal.load() != 0) continue;
    if (stop) {
      keys.putBack();
      stopAsAJob();
      keys.set();
      writeAll(screen, notice);
      continue;
    }
    return RoomWait::keyPressed;  // a key, or the keyboard's end
  }
}

}  // namespace front::tty
