// The presenter against a real pseudo-terminal, read back through a terminal
// emulator; the refreshes are handed to it as the machine hands them out.
#include "front/tty/presenter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>

#include "front/terminal/tests/vterm_screen.h"
#include "platform/vga_blink.h"

namespace front::tty {
namespace {

using namespace std::chrono_literals;
using terminal::testing::showsFrame;
using terminal::testing::VtScreen;

// The test holds both ends of a pty: the session and the presenter write to the slave, and pump()
// reads the master into an emulator whose screen is compared with the board's. The session is not
// entered here, so each test does that itself.
class PresenterTest : public ::testing::Test {
 protected:
  PresenterTest() {
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) throw std::runtime_error("pty");
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    session_ = std::make_unique<TerminalSession>(slave_);
    presenter_ = std::make_unique<Presenter>(*session_, terminal::ColourDepth::kTrueColour);
    board_.setVideoMode(2);
  }
  // The presenter refers to the session, and the session may still have to restore the terminal
  // through the slave, so they go in this order and before the descriptors are closed.
  ~PresenterTest() override {
    presenter_.reset();
    session_.reset();
    ::close(master_);
    ::close(slave_);
  }

  // Writes straight into the colour text memory, two bytes a cell, the character first and then
  // its attribute: row 3, column 3 is cell 243, so offsets 486 and 487.
  void put(int row, int column, std::string_view text, std::uint8_t attribute) {
    for (const char c : text) {
      const auto offset = static_cast<std::uint16_t>((row * 80 + column++) * 2);
      memory_.write(pc::seg::kColourText, offset, static_cast<std::uint8_t>(c));
      memory_.write(pc::seg::kColourText, static_cast<std::uint16_t>(offset + 1), attribute);
    }
  }
  // Refresh k, as the machine makes it: the screen published at its clock.
  void refreshAt(std::int64_t k) {
    board_.publish(pc::refreshClock(k));
    const pc::VideoFrame& frame = board_.publishedFrame();
    // The last field tells whether the frame differs from the one of the refresh before, judged by
    // its serial number.
    presenter_->refresh(pc::Refresh{k, pc::refreshClock(k), &frame, frame.serial != shownSerial_});
    shownSerial_ = frame.serial;
  }

  // Feeds the terminal's output to the emulator; returns the bytes read.
  std::size_t pump(std::chrono::milliseconds wait) {
    // Reads for the whole of the wait even when nothing comes, so a result of 0 means the terminal
    // stayed silent that long. The body runs at least once.
    std::size_t total = 0;
    const auto until = std::chrono::steady_clock::now() + wait;
    do {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 5) > 0) {
        char buffer[8192];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n > 0) {
          vt_.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
          total += static_cast<std::size_t>(n);
        }
      }
    } while (std::chrono::steady_clock::now() < until);
    return total;
  }
  // Pumps until the emulator shows what `done` wants, for up to 2 s.
  bool pumpUntil(const std::function<bool()>& done) {
    // The output can arrive in several parts, so the condition is tried again after every 10 ms of
    // reading.
    const auto until = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < until) {
      pump(10ms);
      if (done()) return true;
    }
    return false;
  }
  bool showsBoard() {
    return pumpUntil([&] {
      return bool(showsFrame(vt_, board_.latestFrame(), terminal::ColourDepth::kTrueColour));
    });
  }

  int master_ = -1, slave_ = -1;
  pc::MachineMemory memory_;
  // Built on memory_, so it must be declared after it.
  pc::VideoBoard board_{memory_};
  std::unique_ptr<TerminalSession> session_;
  std::unique_ptr<Presenter> presenter_;
  // The emulator takes rows before columns, the reverse of the usual 80 x 25.
  VtScreen vt_{25, 80};
  std::uint64_t shownSerial_ = 0;
};

TEST_F(PresenterTest, EachRefreshShowsTheScreenAndOneThatChangesNothingWritesNothing) {
  session_->enter();
  put(3, 3, "DJ TYRN HARDCORE RECORDS", 0x09);
  refreshAt(0);
  EXPECT_TRUE(showsBoard());
  put(4, 4, "second line", 0x02);
  put(22, 0, "Press a key...", 0x0F);
  refreshAt(1);
  EXPECT_TRUE(showsBoard());
  const std::uint64_t written = presenter_->bytesWritten();
  // Refreshes 2 to 39 pass the turns of the blink phase at 16 and 32, which must cost nothing when
  // no cell blinks.
  for (std::int64_t k = 2; k < 40; ++k) refreshAt(k);
  EXPECT_EQ(pump(50ms), 0u);
  EXPECT_EQ(presenter_->bytesWritten(), written);
  // A still screen with nothing blinking needs no refresh while the machine
  // sleeps.
  EXPECT_EQ(presenter_->refreshWanted(40), std::nullopt);
}

TEST_F(PresenterTest, AResizeAsksForTheNextRefreshAndRepaintsAtTheNewSize) {
  session_->enter();
  put(10, 10, "resize me", 0x0B);
  refreshAt(0);
  ASSERT_TRUE(showsBoard());
  winsize size{};
  size.ws_col = 100;
  size.ws_row = 30;
  ::ioctl(master_, TIOCSWINSZ, &size);
  // The emulator has to be resized along with the pty, or it would read the repaint at the old
  // size.
  vt_.resize(30, 100);
  vt_.feed("\x1b[28;95Hjunk");  // what a terminal may leave after a resize
  ::raise(SIGWINCH);
  // The pending repaint makes the very next refresh wanted, whichever it is; once refresh 7 has
  // taken it, nothing more is wanted.
  EXPECT_EQ(presenter_->refreshWanted(7), 7);
  refreshAt(7);
  EXPECT_TRUE(showsBoard());
  EXPECT_EQ(presenter_->refreshWanted(8), std::nullopt);
}

TEST_F(PresenterTest, BlinkingTextBlinksAtTheVgaRate) {
  session_->enter();
  // Bit 7 of the attribute is the blink bit: 8Fh is bright white on black, blinking.
  put(5, 5, "blink", 0x8F);
  refreshAt(0);
  EXPECT_TRUE(pumpUntil([&] { return vt_.glyph(5, 5) == U'b'; }));
  // 16 refreshes on, 16 off: while the machine sleeps it is woken for the
  // turns of the phase.
  EXPECT_EQ(presenter_->refreshWanted(1), pc::kTextBlinkHalfPeriod);
  // A turn that falls on the refresh asked about counts: from 1 the next is 16, and from 16 it is
  // 16 itself.
  EXPECT_EQ(presenter_->refreshWanted(16), 16);
  // Both sides of the turn are checked: 15 is the last refresh with the text shown, 16 the first
  // without it, and 32 brings it back.
  refreshAt(15);
  EXPECT_TRUE(pumpUntil([&] { return vt_.glyph(5, 5) == U'b'; }));
  refreshAt(16);
  EXPECT_TRUE(pumpUntil([&] { return vt_.glyph(5, 5) == U' '; }));
  refreshAt(32);
  EXPECT_TRUE(pumpUntil([&] { return vt_.glyph(5, 5) == U'b'; }));
}

TEST_F(PresenterTest, NothingIsDrawnOnceTheTerminalIsGivenBack) {
  session_->enter();
  put(1, 1, "before", 0x0F);
  refreshAt(0);
  ASSERT_TRUE(showsBoard());
  session_->restore();
  // Takes the restore's own bytes out of the pty, so that the count of 0 below speaks only of the
  // refresh after it.
  pump(50ms);
  put(2, 2, "after", 0x0F);
  refreshAt(1);
  EXPECT_EQ(pump(100ms), 0u);
}

TEST_F(PresenterTest, WithoutATerminalThereIsNoOutput) {
  // With no descriptor enter() does nothing, so the presenter must drop the frame without counting
  // a byte. The fixture's own session is not used here.
  TerminalSession none(-1);
  Presenter presenter(none, terminal::ColourDepth::kAnsi16);
  none.enter();
  put(0, 0, "unseen", 0x0F);
  board_.publish(1);
  presenter.show(board_.publishedFrame());
  EXPECT_EQ(presenter.bytesWritten(), 0u);
}

}  // namespace
}  // namespace front::tty
