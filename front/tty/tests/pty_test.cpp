// The session, the keyboard and DOS on a real pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "front/tty/presenter.h"
#include "front/tty/terminal_session.h"
#include "front/tty/tests/test_pty.h"
#include "front/tty/tty_handles.h"
#include "front/tty/tty_keys.h"
#include "platform/machine/machine.h"
#include "platform/machine/steady_pacer.h"
#include "platform/video_board.h"

namespace front::tty {
namespace {

using namespace std::chrono_literals;

using test_pty::contains;
using test_pty::Pty;

bool sameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

TEST(TerminalSession, TakesTheTerminalAndGivesItBackExactly) {
  Pty pty;
  const termios before = pty.modes();
  {
    TerminalSession session(pty.slave);
    ASSERT_TRUE(session.hasTerminal());
    EXPECT_EQ(session.size(), (TerminalSize{80, 25}));
    session.enter();
    EXPECT_TRUE(session.active());
    const termios raw = pty.modes();
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | IEXTEN), 0u);
    EXPECT_EQ(raw.c_iflag & (IXON | ICRNL), 0u);
    EXPECT_EQ(raw.c_lflag & ISIG, before.c_lflag & ISIG);  // until DOS switches it
    EXPECT_EQ(raw.c_cc[VMIN], 1);
    const std::string entered = pty.output();
    EXPECT_TRUE(contains(entered, "\x1b[?1049h"));
    EXPECT_TRUE(contains(entered, "\x1b[?25l"));

    session.restore();
    EXPECT_FALSE(session.active());
    EXPECT_TRUE(sameModes(pty.modes(), before));
    const std::string left = pty.output();
    EXPECT_TRUE(contains(left, "\x1b[?1049l"));
    EXPECT_TRUE(contains(left, "\x1b[?25h"));
    EXPECT_TRUE(contains(left, "\x1b[0m"));
    session.restore();
    EXPECT_EQ(pty.output(), "");  // once only
  }
  {
    TerminalSession session(pty.slave);
    session.enter();
    pty.output();
  }  // the destructor gives the terminal back too
  EXPECT_TRUE(sameModes(pty.modes(), before));
  EXPECT_TRUE(contains(pty.output(), "\x1b[?1049l"));
}

// A terminal that takes nothing more (nobody reads it, the descriptor non-
// blocking): the restore still ends, soon, with the modes put back.
TEST(TerminalSession, ARestoreOnATerminalThatDoesNotDrainEndsSoonWithTheModesBack) {
  Pty pty;
  const termios before = pty.modes();
  TerminalSession session(pty.slave);
  session.enter();
  ::fcntl(pty.slave, F_SETFL, ::fcntl(pty.slave, F_GETFL) | O_NONBLOCK);
  const std::string block(4096, 'x');
  int full = 0;
  for (int i = 0; i < 1000 && full == 0; ++i) {
    if (::write(pty.slave, block.data(), block.size()) < 0 && errno == EAGAIN) full = 1;
  }
  ASSERT_EQ(full, 1) << "the terminal never filled";
  const auto start = std::chrono::steady_clock::now();
  session.restore();
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, 2s);
  EXPECT_TRUE(sameModes(pty.modes(), before));
  ::fcntl(pty.slave, F_SETFL, ::fcntl(pty.slave, F_GETFL) & ~O_NONBLOCK);
}

TEST(TerminalSession, ControlKeysRaiseSignalsOnlyWhileDosChecksThem) {
  Pty pty;
  TerminalSession session(pty.slave);
  TtyHandles dos(session);
  EXPECT_TRUE(dos.ctrlCChecking());  // a terminal starts with ISIG on
  session.enter();
  EXPECT_TRUE(dos.ctrlCChecking());
  dos.setCtrlCChecking(false);
  EXPECT_FALSE(dos.ctrlCChecking());
  EXPECT_EQ(pty.modes().c_lflag & ISIG, 0u);
  dos.setCtrlCChecking(true);
  EXPECT_NE(pty.modes().c_lflag & ISIG, 0u);
  dos.setCtrlCChecking(false);
  session.restore();
  EXPECT_NE(pty.modes().c_lflag & ISIG, 0u);  // the terminal's own setting is back
}

// The machine's BIOS keyboard with the terminal's keys, paced as on the host.
class KeyboardOnPty : public ::testing::Test {
 protected:
  KeyboardOnPty() {
    machine.setPacer(&pacer);
    machine.setKeySource(&keys);
  }
  void SetUp() override {
    ::alarm(20);  // a keyboard that never answers fails the test, not hangs it
    session.enter();
    // The terminal's answers are waited for (this one gives none) before
    // anything is typed, as a terminal answers before its user types.
    session.typedWhileAsking();
    session.setSignalKeys(false);
    pty.output();
  }
  void TearDown() override { ::alarm(0); }
  pc::Keystroke take(bool enhanced = true) { return keyboard.takeKeystroke(enhanced); }

  Pty pty;
  TerminalSession session{pty.slave};
  TtyHandles handles{session};
  TtyKeys keys{session};
  pc::SteadyPacer pacer;
  pc::Machine machine{pc::MachineOptions{}, handles};
  pc::KeyboardBios& keyboard = machine.pc().keyboard;
};

TEST_F(KeyboardOnPty, TakesOneKeystrokeAtATimeAndLeavesTheRestQueued) {
  pty.type("ab\x1b[Axyz\r");
  EXPECT_EQ(take(), (pc::Keystroke{0x1E, 'a'}));
  EXPECT_EQ(take(), (pc::Keystroke{0x30, 'b'}));
  EXPECT_EQ(take(), (pc::Keystroke{0x48, 0xE0}));
  // "xyz\r" was not read: it stays for whoever reads next (the shell).
  EXPECT_EQ(pty.waitingInput(), 4);
  session.restore();
  EXPECT_EQ(pty.waitingInput(), 4);  // TCSADRAIN, not TCSAFLUSH
}

TEST_F(KeyboardOnPty, ControlKeysAreKeys) {
  pty.type("\x03\x1a\x13\x1c");
  EXPECT_EQ(take(), (pc::Keystroke{0x2E, 0x03}));
  EXPECT_EQ(take(), (pc::Keystroke{0x2C, 0x1A}));
  EXPECT_EQ(take(), (pc::Keystroke{0x1F, 0x13}));
  EXPECT_EQ(take(), (pc::Keystroke{0x2B, 0x1C}));
}

TEST_F(KeyboardOnPty, ALoneEscIsTakenAfterTheEscapeTimeout) {
  pty.type("\x1b");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(take(), (pc::Keystroke{0x01, 0x1B}));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 45ms);
  EXPECT_FALSE(keyboard.peekKeystroke(true));
}

TEST_F(KeyboardOnPty, TheOldFunctionsSkipWhatTheyDoNotKnow) {
  pty.type("\x1b[1;5A\x1b[A\x1b[24~x");
  std::this_thread::sleep_for(20ms);
  const auto up = keyboard.peekKeystroke(false);  // Ctrl-Up (8Dh) is skipped
  ASSERT_TRUE(up);
  EXPECT_EQ(*up, (pc::Keystroke{0x48, 0x00}));
  EXPECT_EQ(take(false), (pc::Keystroke{0x48, 0x00}));
  EXPECT_EQ(take(false), (pc::Keystroke{0x2D, 'x'}));  // F12 (86h) is skipped
}

TEST_F(KeyboardOnPty, WaitingShowsTheScreenAndSleepsUntilAKeyComes) {
  struct Published final : pc::FrameListener {
    void framePublished(const pc::VideoFrame&) override { ++count; }
    int count = 0;
  } published;
  machine.addFrameListener(&published);
  machine.pc().video.writeCharAndAttribute('W', 0x07, 0, 1);
  EXPECT_FALSE(keyboard.peekKeystroke(true));
  std::thread typist([&] {
    std::this_thread::sleep_for(100ms);
    pty.type("k");
  });
  const pc::Clocks before = machine.now();
  keyboard.waitForKeystroke();
  typist.join();
  EXPECT_EQ(published.count, 1);
  // Machine time went on with the wall clock while it slept.
  EXPECT_GE(machine.now() - before, pc::kTimerInputHz * 90 / 1000);
  EXPECT_EQ(keyboard.peekKeystroke(true), (pc::Keystroke{0x25, 'k'}));
}

TEST_F(KeyboardOnPty, FlushEmptiesTheTypeAhead) {
  pty.type("old\x1b");
  std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(keyboard.peekKeystroke(true));  // 'o' taken from the queue, held
  keyboard.flushTypeAhead();
  EXPECT_FALSE(keyboard.peekKeystroke(true));
  EXPECT_EQ(pty.waitingInput(), 0);
  pty.type("n");
  EXPECT_EQ(take(), (pc::Keystroke{0x31, 'n'}));
}

TEST_F(KeyboardOnPty, FlushThenWaitTakesAFreshKey) {
  pty.type("typed before");
  std::this_thread::sleep_for(20ms);
  std::thread typist([&] {
    std::this_thread::sleep_for(100ms);
    pty.type("yz");
  });
  keyboard.flushTypeAhead();  // as DOS's function 0C07h does
  keyboard.takeKeystroke(true);
  typist.join();
  EXPECT_EQ(take(), (pc::Keystroke{0x2C, 'z'}));  // 'y' answered the wait
}

TEST_F(KeyboardOnPty, AHungUpTerminalEndsTheWait) {
  ::close(pty.master);
  pty.master = -1;
  EXPECT_THROW(keyboard.waitForKeystroke(), pc::ProcessEnded);
}

TEST(TtyKeys, WithoutAKeyboardNoKeyCanCome) {
  TerminalSession none(-1);
  TtyHandles handles(none);
  TtyKeys keys(-1, -1);
  pc::SteadyPacer pacer;
  pc::Machine machine(pc::MachineOptions{}, handles);
  machine.setPacer(&pacer);
  machine.setKeySource(&keys);
  pc::KeyboardBios& keyboard = machine.pc().keyboard;
  EXPECT_EQ(keyboard.modelByte(), 0xFC);
  EXPECT_EQ(machine.memory().read(pc::seg::kBiosData, pc::bda::kKeyboardFlags3) & 0x10, 0x10);
  EXPECT_FALSE(keyboard.peekKeystroke(true));
  EXPECT_THROW(keyboard.waitForKeystroke(), pc::ProcessEnded);
}

// --- Signals, in a child process that has the terminal as its own --------

struct ChildEnd {
  bool stoppedFirst = false;
  int stopSignal = 0;
  int status = 0;
};

// Runs `body` the way a shell runs a program: in a job (a process group of
// its own, in the foreground) under a session leader whose controlling
// terminal is the pty, with the session entered. The leader plays the
// shell: when the job stops, `whileStopped` runs in this process, then the
// job is continued. What the leader sees of the job comes back here through
// shared memory and two pipes.
ChildEnd runInChild(Pty& pty, const std::function<void(TerminalSession&)>& body,
                    const std::function<void(pid_t)>& whileStopped = {}) {
  struct Seen {
    int stopSignal;
    int status;
  };
  void* memory =
      ::mmap(nullptr, sizeof(Seen), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::runtime_error("mmap");
  auto* seen = new (memory) Seen{0, 0};
  int stopped[2];  // leader to here: the job has stopped
  int go[2];       // here to leader: continue it
  if (::pipe(stopped) != 0 || ::pipe(go) != 0) throw std::runtime_error("pipe");
  const pid_t leader = ::fork();
  if (leader == 0) {
    rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::setsid();
    ::ioctl(pty.slave, TIOCSCTTY, 0);
    ::close(stopped[0]);
    ::close(go[1]);
    const pid_t job = ::fork();
    if (job == 0) {
      ::close(stopped[1]);
      ::close(go[0]);
      ::setpgid(0, 0);
      ::signal(SIGTTOU, SIG_IGN);
      ::tcsetpgrp(pty.slave, ::getpgrp());
      ::signal(SIGTTOU, SIG_DFL);
      TerminalSession session(pty.slave);
      session.enter();
      body(session);
      session.restore();
      ::_exit(0);
    }
    ::setpgid(job, job);
    int status = 0;
    ::waitpid(job, &status, WUNTRACED);
    if (WIFSTOPPED(status)) {
      seen->stopSignal = WSTOPSIG(status);
      char byte = 0;
      [[maybe_unused]] ssize_t n = ::write(stopped[1], &byte, 1);
      n = ::read(go[0], &byte, 1);
      ::kill(job, SIGCONT);
      ::waitpid(job, &status, 0);
    }
    seen->status = status;
    ::_exit(0);
  }
  ::close(stopped[1]);
  ::close(go[0]);
  ChildEnd end;
  char byte = 0;
  if (::read(stopped[0], &byte, 1) == 1) {
    end.stoppedFirst = true;
    end.stopSignal = seen->stopSignal;
    if (whileStopped) whileStopped(leader);
    [[maybe_unused]] const ssize_t n = ::write(go[1], &byte, 1);
  }
  ::waitpid(leader, nullptr, 0);
  end.status = seen->status;
  ::close(stopped[0]);
  ::close(go[1]);
  ::munmap(memory, sizeof(Seen));
  return end;
}

// Runs `body` in a child process (standard input and output as `body` sets
// them); returns its exit status.
int exitStatusOf(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(body());
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void takeAsControllingTerminal(int fd) {
  ::setsid();
  ::ioctl(fd, TIOCSCTTY, 0);
}

TEST(TerminalSession, WithOutputRedirectedTheScreenGoesToTheControllingTerminal) {
  Pty pty;
  const int status = exitStatusOf([&] {
    takeAsControllingTerminal(pty.slave);
    ::dup2(pty.slave, STDIN_FILENO);
    ::dup2(::open("/dev/null", O_WRONLY), STDOUT_FILENO);
    TerminalSession session;
    if (!session.hasTerminal()) return 2;
    if (session.screenFd() < 0 || session.screenFd() == STDOUT_FILENO) return 3;
    if (session.keyboardFd() != STDIN_FILENO) return 4;
    TtyHandles handles(session);
    pc::Machine machine(pc::MachineOptions{}, handles);
    pc::Dos& dos = machine.pc().dos;
    if (dos.deviceInformation(pc::kStdin) != 0x80D3 ||
        dos.deviceInformation(pc::kStdout) != 0x0002) {
      return 5;
    }
    session.enter();
    session.restore();
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(contains(pty.output(), "\x1b[?1049h"));
}

TEST(TerminalSession, WithoutATerminalNothingIsShownAndNothingBreaks) {
  const int status = exitStatusOf([] {
    ::setsid();  // no controlling terminal
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    TerminalSession session;
    if (session.hasTerminal() || session.screenFd() >= 0 || session.keyboardFd() >= 0) return 2;
    session.enter();
    if (session.active()) return 3;
    TtyHandles handles(session);
    TtyKeys keys(session);
    pc::SteadyPacer pacer;
    pc::Machine machine(pc::MachineOptions{}, handles);
    machine.setPacer(&pacer);
    machine.setKeySource(&keys);
    Presenter presenter(session);
    machine.addRefreshListener(&presenter);
    machine.advanceTo(pc::kTimerInputHz / 10);
    if (presenter.bytesWritten() != 0) return 6;
    pc::Dos& dos = machine.pc().dos;
    if (dos.deviceInformation(pc::kStdout) != 0x0002 || !dos.ctrlCChecking()) return 4;
    try {
      machine.pc().keyboard.waitForKeystroke();
      return 5;
    } catch (const pc::ProcessEnded& ended) {
      return int{ended.status};
    }
  });
  EXPECT_EQ(status, 0);
}

TEST(TerminalSession, ConsoleOutputShowsOnThePcScreenAndStaysOnTheNormalScreen) {
  Pty pty;
  const int status = exitStatusOf([&] {
    takeAsControllingTerminal(pty.slave);
    ::dup2(pty.slave, STDIN_FILENO);
    ::dup2(pty.slave, STDOUT_FILENO);
    TerminalSession session;
    session.enter();
    TtyHandles handles(session);
    pc::Machine machine(pc::MachineOptions{}, handles);
    for (const char c : std::string_view("\r\nReport\r\n")) {
      machine.pc().dos.directConsoleOutput(static_cast<std::uint8_t>(c));
    }
    // DOS put it on the PC's screen through the teletype: the second row.
    const std::uint16_t row2 = 80 * 2;
    const bool onScreen = machine.memory().read(pc::seg::kColourText, row2) == 'R' &&
                          machine.memory().read(pc::seg::kColourText, row2 + 10) == 't';
    session.restore();
    return onScreen ? 0 : 2;
  });
  EXPECT_EQ(status, 0);
  const std::string out = pty.output();
  const auto left = out.find("\x1b[?1049l");
  ASSERT_NE(left, std::string::npos);
  EXPECT_NE(out.find("Report", left), std::string::npos) << "after the alternate screen";
  EXPECT_EQ(out.find("Report"), out.find("Report", left)) << "not written onto the PC's screen";
}

TEST(TerminalSession, ExitGivesTheTerminalBack) {
  Pty pty;
  const termios before = pty.modes();
  const int status = exitStatusOf([&] {
    auto* session = new TerminalSession(pty.slave);  // never destroyed
    session->enter();
    std::exit(9);
    return 0;
  });
  EXPECT_EQ(status, 9);
  EXPECT_TRUE(sameModes(pty.modes(), before));
  EXPECT_TRUE(contains(pty.output(), "\x1b[?1049l"));
}

class EndingSignal : public ::testing::TestWithParam<int> {};

TEST_P(EndingSignal, RestoresTheTerminalThenEndsTheProcess) {
  Pty pty;
  const termios before = pty.modes();
  const int sig = GetParam();
  const ChildEnd end = runInChild(pty, [sig](TerminalSession&) {
    if (sig == SIGABRT) std::abort();
    ::raise(sig);
    ::_exit(0);  // not reached
  });
  EXPECT_FALSE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0);
  if (WIFSIGNALED(end.status)) {
    bool sanitizerReport = false;
#if defined(__SANITIZE_ADDRESS__)
    // The handler that was there before is a sanitizer's: it reports the
    // crash and aborts.
    sanitizerReport =
        sig != SIGTERM && sig != SIGHUP && sig != SIGQUIT && WTERMSIG(end.status) == SIGABRT;
#endif
    if (!sanitizerReport) {
      EXPECT_EQ(WTERMSIG(end.status), sig);
    }
  }
  EXPECT_TRUE(sameModes(pty.modes(), before));
  const std::string out = pty.output();
  const auto entered = out.find("\x1b[?1049h");
  const auto left = out.rfind("\x1b[?1049l");
  ASSERT_NE(entered, std::string::npos);
  ASSERT_NE(left, std::string::npos);
  EXPECT_GT(left, entered);
  EXPECT_TRUE(contains(out.substr(entered), "\x1b[?25h"));
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal,
                         ::testing::Values(SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE,
                                           SIGILL, SIGABRT),
                         [](const auto& test) { return std::string(sigabbrev_np(test.param)); });

// Deep enough to overflow any stack; the array keeps each call's frame.
volatile int g_deepest = -1;  // never reached: no depth is negative
int overflow(int depth) {
  if (depth == g_deepest) return 0;
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  return overflow(depth + 1) + frame[0];
}

TEST(Signals, AStackOverflowStillGivesTheTerminalBack) {
  // The crash handlers run on a stack of their own: the show's own stack is
  // used up when it overflows.
  Pty pty;
  const termios before = pty.modes();
  const ChildEnd end = runInChild(pty, [](TerminalSession&) {
    rlimit small{256 * 1024, 256 * 1024};
    ::setrlimit(RLIMIT_STACK, &small);
    ::_exit(overflow(0) == 0 ? 0 : 1);  // not reached
  });
  EXPECT_TRUE(WIFSIGNALED(end.status));
  EXPECT_TRUE(sameModes(pty.modes(), before));
  EXPECT_TRUE(contains(pty.output(), "\x1b[?1049l"));
}

// Collects what is written to the pty while a child runs, so that a child
// that draws without pause never waits on a full terminal.
class PtyReader {
 public:
  explicit PtyReader(const Pty& pty)
      : thread_([this, &pty] {
          while (!done_.load()) out_ += pty.output(20ms);
          out_ += pty.output(50ms);
        }) {}
  std::string finish() {
    done_.store(true);
    thread_.join();
    return out_;
  }

 private:
  std::atomic<bool> done_{false};
  std::string out_;
  std::thread thread_;
};

TEST(Signals, NothingIsDrawnAfterAnEndingSignalGaveTheTerminalBack) {
  // The presenter draws without pause on a thread that blocks the signals,
  // as the show's refresh thread does, and SIGTERM is handled on another
  // thread. Whatever the drawing thread is doing at that moment, giving the
  // terminal back must be the last thing the terminal receives.
  Pty pty;
  for (int attempt = 0; attempt < 40; ++attempt) {
    PtyReader reader(pty);
    const ChildEnd end = runInChild(pty, [attempt](TerminalSession& session) {
      pc::MachineMemory memory;
      pc::VideoBoard board(memory);
      Presenter presenter(session);
      sigset_t all, previous;
      sigfillset(&all);
      ::pthread_sigmask(SIG_BLOCK, &all, &previous);
      std::thread drawer([&] {
        // One cell changes each time: a short write after a whole frame's
        // comparison, so the drawer spends most of its time between its
        // look at the session and its write.
        for (std::uint32_t n = 1;; ++n) {
          board.setCursorPosition(0, 0, static_cast<std::uint8_t>(n % 80));
          board.writeCharAndAttribute(static_cast<std::uint8_t>('A' + n % 26),
                                      static_cast<std::uint8_t>(n % 15 + 1), 0, 1);
          board.publish(n);
          presenter.show(board.publishedFrame());
        }
      });
      ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
      std::this_thread::sleep_for(std::chrono::milliseconds(10 + attempt % 20));
      ::raise(SIGTERM);
      drawer.detach();  // not reached
    });
    const std::string out = reader.finish();
    ASSERT_TRUE(WIFSIGNALED(end.status) && WTERMSIG(end.status) == SIGTERM);
    const auto left = out.rfind("\x1b[?1049l");
    ASSERT_NE(left, std::string::npos);
    EXPECT_EQ(out.size() - left, std::string_view("\x1b[?1049l").size())
        << "attempt " << attempt << ": bytes after the restore: " << out.substr(left, 60).substr(8);
  }
}

TEST(Signals, InterruptIsIgnoredAndCtrlCIsAKey) {
  Pty pty;
  const ChildEnd end = runInChild(pty, [&pty](TerminalSession& session) {
    ::raise(SIGINT);
    session.setSignalKeys(false);
    pty.type("\x03");
    TtyHandles handles(session);
    TtyKeys keys(session);
    pc::SteadyPacer pacer;
    pc::Machine machine(pc::MachineOptions{}, handles);
    machine.setPacer(&pacer);
    machine.setKeySource(&keys);
    const pc::Keystroke key = machine.pc().keyboard.takeKeystroke(true);
    session.restore();
    ::_exit(key == pc::Keystroke{0x2E, 0x03} ? 7 : 1);
  });
  ASSERT_TRUE(WIFEXITED(end.status));
  EXPECT_EQ(WEXITSTATUS(end.status), 7);
}

class StopSignal : public ::testing::TestWithParam<int> {};

// SIGTSTP, and SIGTTIN and SIGTTOU sent from outside, stop the show with the
// terminal given back; a continue takes it again.
TEST_P(StopSignal, GivesTheTerminalBackAndAContinueTakesItAgain) {
  Pty pty;
  const termios before = pty.modes();
  termios whileStopped{};
  std::string stoppedOutput;
  const int sig = GetParam();
  const ChildEnd end = runInChild(
      pty,
      [sig](TerminalSession& session) {
        ::raise(sig);
        // Continued in the foreground: raw mode again, a repaint asked for.
        termios now{};
        ::tcgetattr(session.screenFd(), &now);
        const bool ok =
            session.active() && session.takeRepaintRequest() && (now.c_lflag & ICANON) == 0;
        session.restore();
        ::_exit(ok ? 0 : 1);
      },
      [&](pid_t) {
        whileStopped = pty.modes();
        stoppedOutput = pty.output();
      });
  EXPECT_TRUE(end.stoppedFirst);
  // Stopped by the signal itself: the shell reports the job as such (128 + 20
  // for SIGTSTP).
  EXPECT_EQ(end.stopSignal, sig);
  EXPECT_TRUE(sameModes(whileStopped, before));
  EXPECT_TRUE(stoppedOutput.ends_with("\x1b[?1049l"));
  ASSERT_TRUE(WIFEXITED(end.status));
  EXPECT_EQ(WEXITSTATUS(end.status), 0);
  EXPECT_TRUE(contains(pty.output(), "\x1b[?1049h"));
  EXPECT_TRUE(sameModes(pty.modes(), before));
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal, ::testing::Values(SIGTSTP, SIGTTIN, SIGTTOU),
                         [](const auto& test) { return std::string(sigabbrev_np(test.param)); });

// In pixels (kitty graphics chosen by name, the cells' size from the
// kernel's window size): a stop deletes the picture before the terminal is
// given back, and the continue draws it whole again.
TEST(Signals, AStopTakesThePictureAwayAndTheContinueDrawsItAgain) {
  Pty pty;
  pty.resize(80, 25, 800, 500);
  std::string stoppedOutput;
  const ChildEnd end = runInChild(
      pty,
      [](TerminalSession& session) {
        pc::MachineMemory memory;
        pc::VideoBoard board(memory);
        board.setVideoMode(2);
        board.writeCharAndAttribute('A', 0x1E, 0, 1);
        board.publish(1);
        Presenter presenter(session, terminal::ColourDepth::kTrueColour);
        presenter.usePixels(PixelsChoice::kKitty);
        presenter.show(board.publishedFrame());
        const std::uint64_t before = presenter.bytesWritten();
        ::raise(SIGTSTP);
        // Continued: the same frame, drawn whole again at the next refresh.
        presenter.refresh(pc::Refresh{1, pc::refreshClock(1), &board.publishedFrame(), false});
        const bool ok =
            presenter.pixelProtocol() == PixelProtocol::kKitty && presenter.bytesWritten() > before;
        session.restore();
        ::_exit(ok ? 0 : 1);
      },
      [&](pid_t) { stoppedOutput = pty.output(); });
  EXPECT_TRUE(end.stoppedFirst);
  const std::size_t picture = stoppedOutput.find("\x1b_Ga=T,f=24,o=z,s=800,v=500,i=7001");
  const std::size_t deleted = stoppedOutput.find("\x1b_Ga=d,d=I,i=7001,q=2\x1b\\", picture);
  ASSERT_NE(picture, std::string::npos);
  ASSERT_NE(deleted, std::string::npos);
  EXPECT_TRUE(stoppedOutput.ends_with("\x1b[?1049l"));
  ASSERT_TRUE(WIFEXITED(end.status));
  EXPECT_EQ(WEXITSTATUS(end.status), 0);
  const std::string after = pty.output();
  const std::size_t again = after.find("\x1b_Ga=T,f=24,o=z,s=800,v=500,i=7001");
  EXPECT_LT(after.find("\x1b[?1049h"), again);
  EXPECT_NE(again, std::string::npos);
  EXPECT_LT(again, after.rfind("\x1b_Ga=d,d=I,i=7001,q=2\x1b\\"));
}

TEST(Signals, SuspendInAnOrphanedGroupGoesOnWithTheTerminalTakenAgain) {
  // No shell could continue an orphaned process group (here a session
  // leader's), so SIGTSTP does not stop it: the session gives the terminal
  // back and takes it again at once.
  Pty pty;
  const pid_t child = ::fork();
  if (child == 0) {
    takeAsControllingTerminal(pty.slave);
    TerminalSession session(pty.slave);
    session.enter();
    session.takeRepaintRequest();
    ::raise(SIGTSTP);
    const bool ok = session.active() && session.takeRepaintRequest();
    session.restore();
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, WUNTRACED);
  if (WIFSTOPPED(status)) {
    ::kill(child, SIGCONT);
    ::waitpid(child, &status, 0);
    ADD_FAILURE() << "the orphaned group was stopped";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string out = pty.output();
  const auto left = out.find("\x1b[?1049l");
  ASSERT_NE(left, std::string::npos);
  EXPECT_NE(out.find("\x1b[?1049h", left), std::string::npos);
}

// --- Stops and continues in bursts, and a foreground given back silently ---

// A shell of our own for the job: the leader of a session whose terminal is
// the pty, the job in a process group of its own in the foreground. `body`
// runs in the job with the session entered and writes a byte to `ready`
// once it wants the leader's part to begin; `leader` runs in the leader with
// the job's pid and must leave the job ended. What the job's end was comes
// back as its wait status (or -1: the leader had to kill it).
int runJob(Pty& pty, const std::function<int(TerminalSession&, int ready)>& body,
           const std::function<int(pid_t job, int ready)>& leader) {
  int fromJob[2];
  int result[2];
  if (::pipe(fromJob) != 0 || ::pipe(result) != 0) throw std::runtime_error("pipe");
  const pid_t shell = ::fork();
  if (shell == 0) {
    rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    takeAsControllingTerminal(pty.slave);
    ::signal(SIGTTOU, SIG_IGN);
    const pid_t job = ::fork();
    if (job == 0) {
      ::close(fromJob[0]);
      ::setpgid(0, 0);
      ::tcsetpgrp(pty.slave, ::getpgrp());
      ::signal(SIGTTOU, SIG_DFL);
      TerminalSession session(pty.slave);
      session.enter();
      const int status = body(session, fromJob[1]);
      session.restore();
      ::_exit(status);
    }
    ::setpgid(job, job);
    ::close(fromJob[1]);
    const int status = leader(job, fromJob[0]);
    [[maybe_unused]] const ssize_t n = ::write(result[1], &status, sizeof status);
    ::_exit(0);
  }
  ::close(fromJob[0]);
  ::close(fromJob[1]);
  ::close(result[1]);
  int status = -1;
  if (::read(result[0], &status, sizeof status) != sizeof status) status = -1;
  ::waitpid(shell, nullptr, 0);
  ::close(result[0]);
  return status;
}

// Waits for the job's end, continuing it whenever it stops; -1 when it has
// not ended by `limit` (it is killed then).
int waitForJob(pid_t job, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    int status = 0;
    const pid_t got = ::waitpid(job, &status, WUNTRACED | WNOHANG);
    if (got == job && WIFSTOPPED(status)) {
      ::kill(job, SIGCONT);
    } else if (got == job) {
      return status;
    }
    std::this_thread::sleep_for(2ms);
  }
  ::kill(job, SIGKILL);
  ::waitpid(job, nullptr, 0);
  return -1;
}

bool readByte(int fd, std::chrono::milliseconds limit) {
  pollfd p{fd, POLLIN, 0};
  char byte;
  return ::poll(&p, 1, static_cast<int>(limit.count())) == 1 && ::read(fd, &byte, 1) == 1;
}

TEST(Signals, BurstsOfStopsAndContinuesNeverHangTheShowAndLeaveTheTerminalAsItWas) {
  // Job control and supervisors can send stops and continues back to back:
  // each pair's handlers run one after the other, never one inside the
  // other, and the show goes on to its end with the terminal as it was.
  Pty pty;
  const termios before = pty.modes();
  for (int attempt = 0; attempt < 20; ++attempt) {
    PtyReader reader(pty);
    const int status = runJob(
        pty,
        [](TerminalSession& session, int ready) {
          [[maybe_unused]] const ssize_t n = ::write(ready, "r", 1);
          // The show's own work meanwhile: screen writes and looks at the
          // foreground, as the presenter makes them at each refresh.
          const auto until = std::chrono::steady_clock::now() + 600ms;
          while (std::chrono::steady_clock::now() < until) {
            if (session.waitingForForeground()) session.retakeIfForeground();
            if (session.beginScreenWrite()) {
              const char cell[] = "\x1b[HA";
              [[maybe_unused]] const ssize_t w = ::write(session.screenFd(), cell, 4);
              session.endScreenWrite();
            }
          }
          return session.active() ? 0 : 3;
        },
        [attempt](pid_t job, int ready) {
          if (!readByte(ready, 5000ms)) return -2;
          std::this_thread::sleep_for(std::chrono::milliseconds(attempt * 7 % 100));
          for (int pair = 0; pair < 50; ++pair) {
            ::kill(job, SIGTSTP);
            ::kill(job, SIGCONT);
          }
          return waitForJob(job, 10'000ms);
        });
    const std::string out = reader.finish();
    ASSERT_NE(status, -1) << "attempt " << attempt << ": the show hung";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "attempt " << attempt << ": status " << status;
    EXPECT_TRUE(sameModes(pty.modes(), before)) << "attempt " << attempt;
    EXPECT_TRUE(out.ends_with("\x1b[?1049l")) << "attempt " << attempt;
  }
}

TEST(Signals, AnEndingSignalAfterABurstStillEndsTheShow) {
  Pty pty;
  const termios before = pty.modes();
  const int status = runJob(
      pty,
      [](TerminalSession&, int ready) {
        [[maybe_unused]] const ssize_t n = ::write(ready, "r", 1);
        for (;;) ::pause();
        return 0;
      },
      [](pid_t job, int ready) {
        if (!readByte(ready, 5000ms)) return -2;
        for (int pair = 0; pair < 50; ++pair) {
          ::kill(job, SIGTSTP);
          ::kill(job, SIGCONT);
        }
        ::kill(job, SIGTERM);
        ::kill(job, SIGCONT);  // in case the last stop came after the last continue
        return waitForJob(job, 10'000ms);
      });
  ASSERT_NE(status, -1) << "the show hung";
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_TRUE(sameModes(pty.modes(), before));
}

TEST(Signals, AForegroundGivenBackWithoutAContinueIsTakenAgain) {
  // Stopped, continued in the background (`bg`), then brought forward
  // (`fg`): a shell sends no SIGCONT to a job that is running, so the show
  // must see for itself that the terminal is its own again.
  Pty pty;
  const int status = runJob(
      pty,
      [&pty](TerminalSession& session, int ready) {
        ::raise(SIGTSTP);
        // Continued in the background: the terminal stays given back.
        if (session.active() || !session.waitingForForeground()) return 4;
        [[maybe_unused]] const ssize_t n = ::write(ready, "b", 1);
        const auto until = std::chrono::steady_clock::now() + 5000ms;
        while (std::chrono::steady_clock::now() < until) {
          if (session.retakeIfForeground()) {
            termios now{};
            ::tcgetattr(pty.slave, &now);
            return session.takeRepaintRequest() && (now.c_lflag & ICANON) == 0 ? 0 : 5;
          }
          std::this_thread::sleep_for(20ms);
        }
        return 6;
      },
      [&pty](pid_t job, int ready) {
        int stop = 0;
        ::waitpid(job, &stop, WUNTRACED);
        if (!WIFSTOPPED(stop)) return -3;
        ::tcsetpgrp(pty.slave, ::getpgrp());  // the shell takes its terminal: `bg`
        ::kill(job, SIGCONT);
        if (!readByte(ready, 5000ms)) return -2;
        ::tcsetpgrp(pty.slave, job);  // `fg` of a running job: no SIGCONT
        return waitForJob(job, 10'000ms);
      });
  ASSERT_NE(status, -1) << "the show never took its terminal back";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// --- What the terminal is asked when it is taken --------------------------

struct AnswerCase {
  const char* name;
  const char* answer;  // written back once the question is seen
  bool synchronized;
};

class TerminalAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(TerminalAnswers, DecideTheUpdateBracketsAndReachNothingElse) {
  Pty pty;
  TerminalSession session(pty.slave);
  // A key typed before the show starts, and one typed between the answers.
  pty.type("a");
  std::atomic<bool> asked{false};
  std::thread terminal([&] {
    std::string seen;
    const auto until = std::chrono::steady_clock::now() + 2000ms;
    while (std::chrono::steady_clock::now() < until && !asked.load()) {
      seen += pty.output(10ms);
      if (seen.find("\x1b[?2026$p\x1b[c") != std::string::npos) asked.store(true);
    }
    const std::string answer = GetParam().answer;
    if (!answer.empty()) pty.type(answer);
  });
  const auto started = std::chrono::steady_clock::now();
  session.enter();
  // The keyboard's first look waits for the answers.
  EXPECT_EQ(session.typedWhileAsking().substr(0, 1), "a");
  const auto took = std::chrono::steady_clock::now() - started;
  terminal.join();
  EXPECT_TRUE(asked.load());
  EXPECT_EQ(session.synchronizedOutput(), GetParam().synchronized);
  // No answer keeps the show waiting long: 150 ms at the most, and a
  // runaway bound here for a busy machine.
  EXPECT_LT(took, 2000ms);
  // Nothing of the answers is left for the keyboard, or for the shell.
  const std::string typed = session.typedWhileAsking();
  EXPECT_EQ(typed.find('\x1b'), std::string::npos) << typed.substr(1);
  // The screen's updates are bracketed as the answer says, and the restore
  // sends no lone end of an update.
  pc::MachineMemory memory;
  pc::VideoBoard board(memory);
  board.writeCharAndAttribute('A', 0x07, 0, 1);
  board.publish(1);
  Presenter presenter(session, terminal::ColourDepth::kTrueColour);
  pty.output(20ms);
  presenter.show(board.publishedFrame());
  const std::string update = pty.output();
  EXPECT_EQ(contains(update, "\x1b[?2026h"), GetParam().synchronized) << update;
  EXPECT_EQ(contains(update, "\x1b[?2026l"), GetParam().synchronized) << update;
  session.restore();
  EXPECT_FALSE(contains(pty.output(), "2026"));
  EXPECT_EQ(pty.waitingInput(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, TerminalAnswers,
    ::testing::Values(AnswerCase{"Set", "\x1b[?2026;1$y\x1b[?62;22c", true},
                      AnswerCase{"Reset", "\x1b[?2026;2$yb\x1b[?1;2c", true},
                      AnswerCase{"NotRecognised", "\x1b[?2026;0$y\x1b[?62c", false},
                      AnswerCase{"PermanentlyReset", "\x1b[?2026;4$y\x1b[?62c", false},
                      AnswerCase{"OnlyDeviceAttributes", "\x1b[?6c", false},
                      AnswerCase{"Nothing", "", false}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(TerminalAnswers, AnUpdateBeforeThemIsDrawnWithoutWaitingAndTheNextIsBracketed) {
  // A terminal that answers only once it has drawn the first update (a slow
  // line): the update comes first, unbracketed, and the answers after it
  // still decide the next one and reach neither the keyboard nor the shell.
  Pty pty;
  TerminalSession session(pty.slave);
  std::string first;
  std::thread terminal([&] {
    const auto until = std::chrono::steady_clock::now() + 2000ms;
    while (std::chrono::steady_clock::now() < until && first.find("AB") == std::string::npos) {
      first += pty.output(10ms);
    }
    pty.type("k\x1b[?2026;2$y\x1b[?62;22c");
  });
  session.enter();
  pc::MachineMemory memory;
  pc::VideoBoard board(memory);
  board.writeCharAndAttribute('A', 0x07, 0, 1);
  board.setCursorPosition(0, 0, 1);
  board.writeCharAndAttribute('B', 0x07, 0, 1);
  board.publish(1);
  Presenter presenter(session, terminal::ColourDepth::kTrueColour);
  presenter.show(board.publishedFrame());
  terminal.join();
  ASSERT_TRUE(contains(first, "AB")) << first;
  EXPECT_FALSE(contains(first, "\x1b[?2026h")) << first;
  board.setCursorPosition(0, 1, 0);
  board.writeCharAndAttribute('C', 0x07, 0, 1);
  board.publish(2);
  presenter.show(board.publishedFrame());
  const std::string second = pty.output();
  EXPECT_TRUE(contains(second, "\x1b[?2026h")) << second;
  EXPECT_TRUE(contains(second, "\x1b[?2026l")) << second;
  EXPECT_EQ(session.typedWhileAsking(), "k");
  session.restore();
  EXPECT_EQ(pty.waitingInput(), 0);
}

TEST(TerminalAnswers, AnEndingSignalBeforeTheyAreReadLeavesNoneForTheShell) {
  // The show is ended at once, before it draws or reads a key: the answers
  // that come after are still taken, not left as typed text for the shell.
  Pty pty;
  std::atomic<bool> over{false};
  std::thread terminal([&] {
    std::string seen;
    while (!over.load() && seen.find("\x1b[?2026$p\x1b[c") == std::string::npos) {
      seen += pty.output(10ms);
    }
    std::this_thread::sleep_for(20ms);
    pty.type("\x1b[?2026;2$y\x1b[?62;22c");
  });
  const ChildEnd end = runInChild(pty, [](TerminalSession&) {
    ::raise(SIGTERM);
    ::_exit(0);  // not reached
  });
  over.store(true);
  terminal.join();
  EXPECT_TRUE(WIFSIGNALED(end.status) && WTERMSIG(end.status) == SIGTERM);
  // Out of line mode, whatever stands in the line being edited counts too.
  termios modes = pty.modes();
  modes.c_lflag &= ~static_cast<tcflag_t>(ICANON);
  ::tcsetattr(pty.slave, TCSANOW, &modes);
  EXPECT_EQ(pty.waitingInput(), 0);
}

TEST(TerminalAnswers, AnEndingSignalBetweenThemDropsTheirRestAndNoKeyAfter) {
  // The first update read the first part of the answers; the show ends
  // before the rest comes. The rest is dropped, and what is typed after it
  // stays for the shell.
  Pty pty;
  std::atomic<bool> over{false};
  std::thread terminal([&] {
    std::string seen;
    while (!over.load() && seen.find("\x1b[?2026$p\x1b[c") == std::string::npos) {
      seen += pty.output(10ms);
    }
    pty.type("\x1b[?2026;2$y\x1b[?6");
    while (!over.load() && seen.find("looked") == std::string::npos) seen += pty.output(10ms);
    pty.type("2cz");
  });
  const auto readable = [](int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 1000) == 1;
  };
  const ChildEnd end = runInChild(pty, [&](TerminalSession& session) {
    if (!readable(session.keyboardFd())) ::_exit(3);
    if (session.synchronizedOutput()) ::_exit(4);  // not all of the answers are in
    if (::write(session.screenFd(), "looked", 6) != 6) ::_exit(5);
    // The rest is on its way: the show ends as it comes.
    std::this_thread::sleep_for(10ms);
    ::raise(SIGTERM);
    ::_exit(0);  // not reached
  });
  over.store(true);
  terminal.join();
  EXPECT_TRUE(WIFSIGNALED(end.status) && WTERMSIG(end.status) == SIGTERM) << end.status;
  termios modes = pty.modes();
  modes.c_lflag &= ~static_cast<tcflag_t>(ICANON);
  ::tcsetattr(pty.slave, TCSANOW, &modes);
  char left[8] = {};
  ASSERT_EQ(pty.waitingInput(), 1);
  ASSERT_EQ(::read(pty.slave, left, sizeof left), 1);
  EXPECT_EQ(left[0], 'z');
}

TEST(TerminalAnswers, KeysTypedWhileAskingComeFirstAtTheKeyboard) {
  Pty pty;
  TerminalSession session(pty.slave);
  std::thread terminal([&] {
    std::string seen;
    const auto until = std::chrono::steady_clock::now() + 2000ms;
    while (std::chrono::steady_clock::now() < until && seen.find("\x1b[c") == std::string::npos) {
      seen += pty.output(10ms);
    }
    pty.type("x\x1b[?2026;2$yy\x1b[?62cz");
  });
  session.enter();
  terminal.join();
  TtyKeys keys(session);
  std::string got;
  for (int i = 0; i < 3; ++i) {
    keys.waitForKey(500'000'000);
    if (const auto key = keys.takeKey()) got += static_cast<char>(key->character);
  }
  EXPECT_EQ(got, "xyz");
  // Only "x" and "y" came before the last answer: "z" was read from the
  // terminal's queue as a key, not while the answers were.
  EXPECT_EQ(session.typedWhileAsking(), "xy");
  session.restore();
}

}  // namespace
}  // namespace front::tty
