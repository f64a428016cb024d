// The terminal asked what pictures it draws, on a real pseudo-terminal that
// answers as each kind of terminal does; and the pictures the presenter
// then draws and takes away again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include "front/terminal/terminal_replies.h"
#include "front/tty/presenter.h"
#include "front/tty/terminal_graphics.h"
#include "front/tty/terminal_session.h"
#include "front/tty/tests/test_pty.h"
#include "platform/video_board.h"

namespace front::tty {
namespace {

using namespace std::chrono_literals;

using test_pty::contains;
using test_pty::Pty;

// An environment variable set for one test, and put back after it.
class Env {
 public:
  // A null value unsets the variable. The name is kept as a pointer, not copied, so it must
  // outlive the object; the tests here pass string literals.
  Env(const char* name, const char* value) : name_(name) {
    // The old value is copied before setenv or unsetenv runs, since either may invalidate the
    // pointer getenv returned.
    const char* was = std::getenv(name);
    had_ = was != nullptr;
    if (had_) was_ = was;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // A variable that was unset is unset again rather than left empty; had_ tells the two apart,
  // since was_ is empty in both cases.
  ~Env() {
    if (had_) {
      ::setenv(name_, was_.c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string was_;
};

// One terminal to play: what it answers, and what the session and the choice of protocol must make
// of it. The replies give height before width, the expected values width first: Kitty's 6;20;10t
// is a cell 10 wide and 20 high, and its 4;520;800t a window of 800 x 520.
struct TerminalKind {
  const char* name;
  const char* answers;  // to the whole burst, once its DA1 question is seen
  PixelProtocol chosen;
  terminal::TerminalReplies::Graphics said;
};

// What each kind says (a key typed between the answers, "k", as a user might).
const TerminalKind kKinds[] = {
    {"Kitty",
     "\x1b[?2026;2$y\x1b_Gi=31;OK\x1b\\k\x1b[6;20;10t\x1b[4;520;800t\x1b[?62;c",
     PixelProtocol::kKitty,
     {true, false, 0, 0, 10, 20, 800, 520}},
    {"SixelOnly",
     "\x1b[?2;0;1000;1000S\x1b[6;13;6tk\x1b[4;338;480t\x1b[?63;1;2;4;6;9;15;22c",
     PixelProtocol::kSixel,
     {false, true, 1000, 1000, 6, 13, 480, 338}},
    {"Both",
     "\x1b_Gi=31;OK\x1b\\\x1b[?2;0;2000;2000S\x1b[6;16;8tk\x1b[?65;4;22c",
     PixelProtocol::kKitty,
     {true, true, 2000, 2000, 8, 16, 0, 0}},
    {"Neither",
     "\x1b[?2026;0$y\x1b[6;16;8tk\x1b[?62;22c",
     PixelProtocol::kNone,
     {false, false, 0, 0, 8, 16, 0, 0}},
    {"KittyRefusing", "\x1b_Gi=31;ENOTSUPPORTED:no\x1b\\k\x1b[?62c", PixelProtocol::kNone, {}},
    {"Silent", "", PixelProtocol::kNone, {}},
};

class PixelsDetection : public ::testing::TestWithParam<TerminalKind> {};

// The main thread blocks in the session while a second one plays the terminal: it gathers the
// output until the question is seen, then types the answers. The "a" typed beforehand and a "k"
// among the answers must come out as keys, the replies as graphics().
TEST_P(PixelsDetection, ChoosesWhatTheTerminalDrawsAndKeepsOnlyTheKeys) {
  // The tests may themselves be run inside a multiplexer, and TMUX being set is enough to keep the
  // picture question from being sent, so the environment is fixed here.
  const Env term("TERM", "xterm-256color"), tmux("TMUX", nullptr), sty("STY", nullptr);
  const TerminalKind& kind = GetParam();
  Pty pty(26);
  TerminalSession session(pty.slave);
  // The question goes out in enter(), so the wish for graphics has to be known before it.
  session.askForGraphics();
  pty.type("a");
  std::string asked;
  std::thread terminal([&] {
    const auto until = std::chrono::steady_clock::now() + 2000ms;
    // The question can arrive in pieces, so the pieces are joined and searched as a whole. The 2 s
    // bound lets the join below return even if the question never comes.
    while (std::chrono::steady_clock::now() < until && !contains(asked, "\x1b[c")) {
      asked += pty.output(5ms);
    }
    // A silent terminal types nothing, so only the time limit can end the wait in graphics().
    if (*kind.answers != 0) pty.type(kind.answers);
  });
  const auto started = std::chrono::steady_clock::now();
  session.enter();
  const terminal::TerminalReplies::Graphics said = session.graphics();
  const auto took = std::chrono::steady_clock::now() - started;
  // The thread writes to asked without a lock, so it is read only after the join.
  terminal.join();
  EXPECT_TRUE(contains(asked, terminal::TerminalReplies::kQueryWithGraphics)) << asked;
  EXPECT_EQ(said, kind.said);
  EXPECT_EQ(choosePixels(PixelsChoice::kAuto, said), kind.chosen);
  // The answers decide at once; no answer, after 150 ms (a runaway bound
  // here, for a busy machine).
  std::printf(
      "[ figures ] %s: decided in %lld ms\n", kind.name,
      static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  EXPECT_LT(took, 1000ms);
  if (*kind.answers == 0) {
    // The 150 ms run from the question, which is sent after the clock was started; 140 leaves a
    // little slack.
    EXPECT_GE(took, 140ms);
  }
  // Only what was typed reaches the keyboard; nothing is left unread.
  EXPECT_EQ(session.typedWhileAsking(), *kind.answers == 0 ? "a" : "ak");
  session.restore();
  EXPECT_EQ(pty.waitingInput(), 0);
}

INSTANTIATE_TEST_SUITE_P(Terminals, PixelsDetection, ::testing::ValuesIn(kKinds),
                         [](const auto& test) { return std::string(test.param.name); });

// A null tmux leaves TMUX unset for that case.
struct NoQueryCase {
  const char* name;
  const char* term;
  const char* tmux;
};

class NoGraphicsQuery : public ::testing::TestWithParam<NoQueryCase> {};

TEST_P(NoGraphicsQuery, InsideAMultiplexerOrOnTheConsole) {
  const Env term("TERM", GetParam().term), tmux("TMUX", GetParam().tmux), sty("STY", nullptr);
  Pty pty(26);
  TerminalSession session(pty.slave);
  session.askForGraphics();
  session.enter();
  // No second thread is needed: the pty keeps the reply in its input queue until the session reads
  // it.
  pty.type("\x1b[?62c");
  EXPECT_EQ(session.graphics(), terminal::TerminalReplies::Graphics{});
  const std::string asked = pty.output();
  EXPECT_TRUE(contains(asked, terminal::TerminalReplies::kQuery)) << asked;
  EXPECT_FALSE(contains(asked, "\x1b_G")) << asked;
  // The queries for cell and window size are escape sequences that end in "t". The check refuses
  // the letter anywhere, so a new start sequence containing one would fail it too.
  EXPECT_FALSE(contains(asked, "t")) << asked;
  session.restore();
}

// TmuxWithOuterTerm has an ordinary TERM, so TMUX alone must stop the question; Screen and
// LinuxConsole leave TMUX unset, so there TERM alone must.
INSTANTIATE_TEST_SUITE_P(Terminals, NoGraphicsQuery,
                         ::testing::Values(NoQueryCase{"Tmux", "tmux-256color", "/tmp/t,1,0"},
                                           NoQueryCase{"TmuxWithOuterTerm", "xterm", "/tmp/t,1,0"},
                                           NoQueryCase{"Screen", "screen", nullptr},
                                           NoQueryCase{"LinuxConsole", "linux", nullptr}),
                         [](const auto& test) { return std::string(test.param.name); });

// A frame with a letter on it, published.
struct Screen {
  // Mode 2 is 80 x 25 text. The frame is published here because the tests hand publishedFrame() to
  // the presenter.
  Screen() {
    board.setVideoMode(2);
    board.writeCharAndAttribute('A', 0x1E, 0, 1);
    board.publish(1);
  }
  pc::MachineMemory memory;
  // Declared after memory, which it refers to: members are constructed in the order of
  // declaration.
  pc::VideoBoard board{memory};
};

// The presenter in a terminal of each kind: the picture drawn, not drawn
// again while nothing changes, and taken away by the restore.
class PixelsDrawn : public ::testing::TestWithParam<TerminalKind> {};

// Each call of pty.output() takes what has come so far, so drawn and left each hold the bytes of
// one step and can be checked apart.
TEST_P(PixelsDrawn, ThePictureComesOnceAndGoesWithTheRestore) {
  const Env term("TERM", "xterm-256color"), tmux("TMUX", nullptr), sty("STY", nullptr);
  const TerminalKind& kind = GetParam();
  Pty pty(26);
  TerminalSession session(pty.slave);
  session.askForGraphics();
  session.enter();
  // The answers wait in the pty's queue and are there before usePixels() needs them.
  pty.type(kind.answers);
  const Screen screen;
  Presenter presenter(session, terminal::ColourDepth::kTrueColour);
  presenter.usePixels(PixelsChoice::kAuto);
  pty.output(20ms);
  presenter.show(screen.board.publishedFrame(), 0);
  EXPECT_EQ(presenter.pixelProtocol(), kind.chosen);
  const std::string drawn = pty.output();
  // For kitty, 80 x 25 cells of 10 x 20 make a picture of 800 x 500. Comparing two booleans also
  // demands that the sequence is absent for the other kinds.
  EXPECT_EQ(contains(drawn, "\x1b_Ga=T,f=24,o=z,s=800,v=500,i=7001"),
            kind.chosen == PixelProtocol::kKitty);
  // Sixel: 80 x 25 cells of 6 x 13, the terminal's 26th row left free.
  EXPECT_EQ(contains(drawn, "\x1bP0;1;0q\"1;1;480;325#0;2;0;0;0"),
            kind.chosen == PixelProtocol::kSixel);
  if (kind.chosen == PixelProtocol::kNone) {
    EXPECT_TRUE(contains(drawn, "A"));
    EXPECT_FALSE(contains(drawn, "\x1b_G") || contains(drawn, "\x1bP"));
  }
  // The same frame again: nothing at all.
  const std::uint64_t before = presenter.bytesWritten();
  presenter.refresh(pc::Refresh{1, pc::refreshClock(1), &screen.board.publishedFrame(), false});
  EXPECT_EQ(presenter.bytesWritten(), before);
  session.restore();
  const std::string left = pty.output();
  const std::size_t leave = left.find("\x1b[?1049l");
  // This has to stop the test: a missing sequence gives npos, the largest value, and the order
  // checks below would then pass for anything found.
  ASSERT_NE(leave, std::string::npos) << left;
  // An absent deletion is npos and so never less than leave: one comparison checks that kitty's
  // picture is deleted before the alternate screen is left, and that the other kinds send no such
  // deletion before it.
  EXPECT_EQ(left.find("\x1b_Ga=d,d=I,i=7001,q=2\x1b\\") < leave,
            kind.chosen == PixelProtocol::kKitty);
  EXPECT_EQ(left.find("\x1b[2J") < leave, kind.chosen != PixelProtocol::kNone);
  EXPECT_EQ(pty.waitingInput(), 0);
}

// The kinds are picked by index: Kitty, SixelOnly and Neither, one for each protocol that can be
// chosen. Reordering kKinds changes what is run here.
INSTANTIATE_TEST_SUITE_P(Terminals, PixelsDrawn, ::testing::Values(kKinds[0], kKinds[1], kKinds[3]),
                         [](const auto& test) { return std::string(test.param.name); });

// Naming kitty is not enough: the picture's size in pixels comes from the cell's size, and here
// neither a reply nor the kernel gives one.
TEST(PixelsDrawn, ATerminalThatTellsNoCellSizeGetsTheTextShow) {
  const Env term("TERM", "xterm-kitty"), tmux("TMUX", nullptr), sty("STY", nullptr);
  Pty pty(26);  // its window size in pixels 0 x 0
  TerminalSession session(pty.slave);
  session.askForGraphics();
  session.enter();
  pty.type("\x1b_Gi=31;OK\x1b\\\x1b[?62c");
  const Screen screen;
  Presenter presenter(session, terminal::ColourDepth::kTrueColour);
  presenter.usePixels(PixelsChoice::kKitty);
  presenter.show(screen.board.publishedFrame(), 0);
  EXPECT_EQ(presenter.pixelProtocol(), PixelProtocol::kNone);
  const std::string drawn = pty.output();
  EXPECT_TRUE(contains(drawn, "A"));
  EXPECT_FALSE(contains(drawn, "\x1b_Ga=T"));
  session.restore();
}

// Without askForGraphics() no kitty sequence may go out. The terminal sends its kitty answers all
// the same, and kOff must hold against them.
TEST(PixelsDrawn, OffAsksNothingOfPicturesAndDrawsText) {
  const Env term("TERM", "xterm-kitty"), tmux("TMUX", nullptr), sty("STY", nullptr);
  Pty pty(26);
  TerminalSession session(pty.slave);
  session.enter();
  pty.type(kKinds[0].answers);
  EXPECT_FALSE(contains(pty.output(), "\x1b_G"));
  const Screen screen;
  Presenter presenter(session, terminal::ColourDepth::kTrueColour);
  presenter.usePixels(PixelsChoice::kOff);
  presenter.show(screen.board.publishedFrame(), 0);
  EXPECT_EQ(presenter.pixelProtocol(), PixelProtocol::kNone);
  EXPECT_TRUE(contains(pty.output(), "A"));
  session.restore();
}

// The show's picture in a terminal that answers as kitty does, in a child
// process that has the pty as its controlling terminal, ended by a signal:
// the picture is deleted before the terminal is left.
class PixelsEndingSignal : public ::testing::TestWithParam<int> {};

// The child draws and is ended by the signal while the parent plays the terminal. The child's own
// exit codes, 3 and 4, are no signals, so they fail the WIFSIGNALED check and appear in its
// message.
TEST_P(PixelsEndingSignal, DeletesThePictureBeforeTheTerminalIsLeft) {
  Pty pty(26);
  const int sig = GetParam();
  const pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    ::ioctl(pty.slave, TIOCSCTTY, 0);
    ::setenv("TERM", "xterm-kitty", 1);
    ::unsetenv("TMUX");
    ::unsetenv("STY");
    TerminalSession session(pty.slave);
    session.askForGraphics();
    session.enter();
    Screen screen;
    Presenter presenter(session, terminal::ColourDepth::kTrueColour);
    presenter.usePixels(PixelsChoice::kAuto);
    presenter.show(screen.board.publishedFrame(), 0);
    if (presenter.pixelProtocol() != PixelProtocol::kKitty) ::_exit(3);
    ::raise(sig);
    ::_exit(4);  // not reached
  }
  std::string out;
  bool answered = false;
  int status = 0;
  const auto until = std::chrono::steady_clock::now() + 5000ms;
  // The parent has to keep reading, or a picture larger than the pty's buffer would block the
  // child in its write. The reads are short because the answers are due within 150 ms of the
  // question.
  while (std::chrono::steady_clock::now() < until) {
    out += pty.output(10ms);
    // The question stays in out, so without the flag the answers would be typed at every turn, and
    // the surplus would be left waiting at the end.
    if (!answered && contains(out, "\x1b[c")) {
      pty.type(kKinds[0].answers);
      answered = true;
    }
    if (::waitpid(child, &status, WNOHANG) == child) break;
  }
  // The child's last bytes can still be in the pty after it has ended.
  out += pty.output(50ms);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), sig);
  const std::size_t picture = out.find("\x1b_Ga=T,f=24,o=z");
  // Searched from the picture onwards, so that only a deletion after the drawing counts.
  const std::size_t deleted = out.find("\x1b_Ga=d,d=I,i=7001,q=2\x1b\\", picture);
  const std::size_t left = out.rfind("\x1b[?1049l");
  ASSERT_NE(picture, std::string::npos);
  ASSERT_NE(deleted, std::string::npos);
  ASSERT_NE(left, std::string::npos);
  EXPECT_LT(deleted, left);
  // The answers were all read: none left for the shell.
  EXPECT_EQ(pty.waitingInput(), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, PixelsEndingSignal, ::testing::Values(SIGTERM, SIGHUP),
                         [](const auto& test) { return std::string(sigabbrev_np(test.param)); });

TEST(PixelsDrawn, AResizeClearsTheTerminalAndDrawsThePictureAgainAtItsNewSize) {
  const Env term("TERM", "xterm-256color"), tmux("TMUX", nullptr), sty("STY", nullptr);
  Pty pty(26);
  TerminalSession session(pty.slave);
  session.askForGraphics();
  session.enter();
  pty.type(kKinds[1].answers);  // sixel, cells of 6 x 13
  Screen screen;
  Presenter presenter(session, terminal::ColourDepth::kTrueColour);
  presenter.usePixels(PixelsChoice::kAuto);
  presenter.show(screen.board.publishedFrame(), 0);
  ASSERT_EQ(presenter.pixelProtocol(), PixelProtocol::kSixel);
  pty.output(50ms);
  // 60 x 20 cells: the picture covers 60 x 19 of them.
  pty.resize(60, 20);
  ::raise(SIGWINCH);
  // The frame is handed over as unchanged, so only the repaint that the SIGWINCH handler asked for
  // can make this refresh draw.
  presenter.refresh(pc::Refresh{1, pc::refreshClock(1), &screen.board.publishedFrame(), false});
  const std::string redrawn = pty.output();
  const std::size_t cleared = redrawn.find("\x1b[2J");
  // 60 columns of 6 pixels are 360 wide, and 19 rows of 13 are 247 high.
  const std::size_t picture = redrawn.find("\x1bP0;1;0q\"1;1;360;247");
  ASSERT_NE(cleared, std::string::npos) << redrawn.substr(0, 80);
  ASSERT_NE(picture, std::string::npos) << redrawn.substr(0, 80);
  // In the other order the clear would wipe the new picture.
  EXPECT_LT(cleared, picture);
  session.restore();
}

TEST(PixelsDrawn, ACrtLookTooSmallForThePictureIsDrawnSharpAndSaidOnceAfter) {
  const Env term("TERM", "xterm-kitty"), tmux("TMUX", nullptr), sty("STY", nullptr);
  Pty pty(26);
  // 800 x 520 pixels over 80 x 26 cells make cells of 10 x 20. The terminal is not asked about
  // pictures in this test, so the size has to come from the kernel.
  pty.resize(80, 26, 800, 520);
  TerminalSession session(pty.slave);
  session.enter();
  Screen screen;
  Presenter presenter(session, terminal::ColourDepth::kTrueColour);
  presenter.usePixels(PixelsChoice::kKitty, pixels::Look::kCrt, "tyrn-intro");
  presenter.show(screen.board.publishedFrame(), 0);
  // A second, different frame is shown, so that a message made for each frame would turn up twice.
  screen.board.writeCharAndAttribute('B', 0x1E, 0, 1);
  screen.board.publish(2);
  presenter.show(screen.board.publishedFrame(), 1);
  ASSERT_EQ(presenter.pixelProtocol(), PixelProtocol::kKitty);
  pty.output(50ms);
  session.restore();
  const std::string left = pty.output();
  const std::string said = "tyrn-intro: " + pixels::crtFallbackMessage(400, 500);
  const std::size_t at = left.find(said);
  ASSERT_NE(at, std::string::npos) << left;
  EXPECT_EQ(left.find(said, at + 1), std::string::npos);
  // Written before the alternate screen is left, the message would vanish with it.
  EXPECT_GT(at, left.find("\x1b[?1049l"));
}

}  // namespace
}  // namespace front::tty
