/*
 * Runs DOS handle calls against real pipes, /dev/null and a pseudo-terminal to pin down how they
 * behave on Linux. The Linux descriptor number is passed as the DOS handle itself, so a call goes
 * from pc::Dos through TtyHandles to the kernel. Each test opens and closes its own descriptors
 * around the fixture's machine.
 */
#include "front/tty/tty_handles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <thread>

#include "front/tty/tty_keys.h"
#include "platform/machine/machine.h"

namespace front::tty {
namespace {

// Declaration order matters: handles refers to session, machine is built on handles and dos refers
// into machine, so each is constructed after what it uses.
class TtyHandlesTest : public ::testing::Test {
 protected:
  TerminalSession session{-1};
  TtyHandles handles{session};
  pc::MachineOptions options;
  pc::Machine machine{options, handles};
  pc::Dos& dos = machine.pc().dos;
};

TEST_F(TtyHandlesTest, ATerminalIsTheConsoleAndAnythingElseAFile) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  EXPECT_EQ(dos.deviceInformation(static_cast<std::uint16_t>(fds[0])), 0x0002);
  ::close(fds[0]);
  ::close(fds[1]);
  // A character device but no terminal: isatty() says no, so it counts as a file.
  const int null = ::open("/dev/null", O_RDONLY);
  EXPECT_EQ(dos.deviceInformation(static_cast<std::uint16_t>(null)), 0x0002);
  ::close(null);
  const int tty = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(tty, 0);
  ASSERT_EQ(::grantpt(tty), 0);
  ASSERT_EQ(::unlockpt(tty), 0);
  const int slave = ::open(::ptsname(tty), O_RDWR | O_NOCTTY);
  EXPECT_EQ(dos.deviceInformation(static_cast<std::uint16_t>(slave)), 0x80D3);
  ::close(slave);
  ::close(tty);
}

TEST_F(TtyHandlesTest, ANonBlockingInputIsWaitedForNotEnded) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  // The delay lets the read meet an empty pipe first (EAGAIN), which must not count as end of
  // input.
  std::thread writer([w = fds[1]] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    [[maybe_unused]] const ssize_t n = ::write(w, "k", 1);
  });
  std::uint8_t byte = 0;
  EXPECT_EQ(dos.read(static_cast<std::uint16_t>(fds[0]), &byte, 1), 1u);
  EXPECT_EQ(byte, 'k');
  writer.join();
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST_F(TtyHandlesTest, ReadsAndWritesThroughItsHandles) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::uint8_t text[] = {'h', 'i', '\r', '\n'};
  dos.write(static_cast<std::uint16_t>(fds[1]), text, sizeof text);
  ::close(fds[1]);
  std::uint8_t buffer[8] = {};
  EXPECT_EQ(dos.read(static_cast<std::uint16_t>(fds[0]), buffer, 2), 2u);
  EXPECT_EQ(buffer[0], 'h');
  EXPECT_EQ(dos.read(static_cast<std::uint16_t>(fds[0]), buffer, 8), 2u);
  // Needs the write end closed above; otherwise this read would block.
  EXPECT_EQ(dos.read(static_cast<std::uint16_t>(fds[0]), buffer, 8), 0u);  // end of input
  ::close(fds[0]);
}

TEST_F(TtyHandlesTest, WritingIntoAClosedPipeIsNoCrash) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  const std::uint8_t text[] = "lost";
  // With SIGPIPE at its default action, this write would kill the test process.
  dos.write(static_cast<std::uint16_t>(fds[1]), text, 4);
  dos.write(static_cast<std::uint16_t>(fds[1]), text, 4);
  ::close(fds[1]);
  struct sigaction action {};
  ::sigaction(SIGPIPE, nullptr, &action);
  EXPECT_EQ(action.sa_handler, SIG_IGN);
}

}  // namespace
}  // namespace front::tty
