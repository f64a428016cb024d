/*
 * Checks the DOS time arithmetic as a pure function, then HostDos itself on real kernel objects.
 * Pipes, /dev/null and a pseudo-terminal are opened by the tests, and their descriptors serve
 * directly as DOS handles, since HostDos passes a handle on to the system calls unchanged. Each
 * fixture test gets its own HostDos and so an empty arena, but the SIGPIPE setting made by the
 * constructor holds for the whole process.
 */
#include "platform/host/host_dos.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <set>

namespace pc::host {
namespace {

TEST(DosTimeOfDay, CountsWholeTicksSinceMidnightAsDosDoes) {
  struct Case {
    std::int64_t seconds, nanoseconds;
    SystemTime time;
  };
  // For 1 s, 1193180 clocks / 65536 gives 18 whole ticks, and 18 x 65536 x 100 / 1193180 gives 98
  // hundredths, so DOS reads slightly behind the wall clock.
  const Case cases[] = {
      {0, 0, {0, 0, 0, 0}},
      {0, 54'900'000, {0, 0, 0, 0}},  // still tick 0 (a tick is 54.925 ms)
      {0, 55'000'000, {0, 0, 0, 5}},  // tick 1: 5.49 hundredths, rounded down
      {1, 0, {0, 0, 0, 98}},          // tick 18
      {2, 0, {0, 0, 1, 97}},          // tick 36
      {3600, 0, {0, 59, 59, 98}},     // tick 65543 ends 36.5 ms after the hour
      {3600, 40'000'000, {1, 0, 0, 3}},
      {12 * 3600 + 34 * 60 + 56, 0, {12, 34, 55, 95}},
      {86399, 990'000'000, {23, 59, 59, 94}},  // the day's last tick, 1573039
      {86399, 999'999'999, {0, 0, 0, 0}},      // the counter has wrapped
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dosTimeOfDay(c.seconds, c.nanoseconds), c.time)
        << c.seconds << " s " << c.nanoseconds;
  }
  // Readings within one tick are equal.
  EXPECT_EQ(dosTimeOfDay(3600, 1'000'000), dosTimeOfDay(3600, 36'000'000));
}

class HostDosTest : public ::testing::Test {
 protected:
  TerminalSession session{-1};
  HostKeyboard keyboard{-1};
  // Declared last because it keeps references to the two members above, which must be built before
  // it and outlive it.
  HostDos dos{session, keyboard};
};

TEST_F(HostDosTest, ATerminalIsTheConsoleAndAnythingElseAFile) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  EXPECT_EQ(dos.deviceInformation(static_cast<std::uint16_t>(fds[0])), 0x0002);
  ::close(fds[0]);
  ::close(fds[1]);
  const int null = ::open("/dev/null", O_RDONLY);
  EXPECT_EQ(dos.deviceInformation(static_cast<std::uint16_t>(null)), 0x0002);
  ::close(null);
  // The slave side can be opened only after grantpt and unlockpt; O_NOCTTY keeps it from becoming
  // the test's controlling terminal.
  const int tty = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(tty, 0);
  ASSERT_EQ(::grantpt(tty), 0);
  ASSERT_EQ(::unlockpt(tty), 0);
  const int slave = ::open(::ptsname(tty), O_RDWR | O_NOCTTY);
  EXPECT_EQ(dos.deviceInformation(static_cast<std::uint16_t>(slave)), 0x80D3);
  ::close(slave);
  ::close(tty);
}

TEST_F(HostDosTest, ReadsAndWritesThroughItsHandles) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::uint8_t text[] = {'h', 'i', '\r', '\n'};
  dos.write(static_cast<std::uint16_t>(fds[1]), text, sizeof text);
  ::close(fds[1]);
  // The write end is closed by now; were it open, the third read would block instead of returning
  // 0.
  std::uint8_t buffer[8] = {};
  EXPECT_EQ(dos.read(static_cast<std::uint16_t>(fds[0]), buffer, 2), 2u);
  EXPECT_EQ(buffer[0], 'h');
  EXPECT_EQ(dos.read(static_cast<std::uint16_t>(fds[0]), buffer, 8), 2u);
  EXPECT_EQ(dos.read(static_cast<std::uint16_t>(fds[0]), buffer, 8), 0u);  // end of input
  ::close(fds[0]);
}

TEST_F(HostDosTest, WritingIntoAClosedPipeIsNoCrash) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  const std::uint8_t text[] = "lost";
  dos.write(static_cast<std::uint16_t>(fds[1]), text, 4);
  dos.write(static_cast<std::uint16_t>(fds[1]), text, 4);
  ::close(fds[1]);
  // With a null new action, sigaction only reports the current one.
  struct sigaction action {};
  ::sigaction(SIGPIPE, nullptr, &action);
  EXPECT_EQ(action.sa_handler, SIG_IGN);
}

TEST_F(HostDosTest, ReportsAModernVersion) {
  const DosVersion v = dos.version();
  EXPECT_GE(v.major * 100 + v.minor, 210);
}

TEST_F(HostDosTest, AllocatesZeroedNonOverlappingBlocksFromAFixedArena) {
  std::uint8_t* a = dos.allocate(1000);
  std::uint8_t* b = dos.allocate(3000);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % 16, 0u);
  EXPECT_TRUE(a + 1000 <= b || b + 3000 <= a);
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(b[i], 0);
  a[0] = 0x55;
  // The request passes the size limit, but the blocks take 1008 + 3008 bytes after rounding up to
  // 16, leaving 61520.
  EXPECT_EQ(dos.allocate(HostDos::kArenaBytes), nullptr);  // not with two blocks in use
  dos.release(a);
  // First fit finds the 1008-byte gap at offset 0, below b.
  std::uint8_t* c = dos.allocate(800);
  EXPECT_EQ(c, a);  // the freed room is used again, cleared
  EXPECT_EQ(c[0], 0);
  dos.release(b);
  dos.release(c);
  EXPECT_NE(dos.allocate(HostDos::kArenaBytes), nullptr);
}

TEST_F(HostDosTest, RunsOutOfBlocksAndRoomWithoutFailing) {
  // Sixteen blocks of 16 bytes fill only 256 bytes of the arena, so the slots run out first.
  std::set<std::uint8_t*> blocks;
  while (std::uint8_t* p = dos.allocate(16)) blocks.insert(p);
  EXPECT_EQ(blocks.size(), 16u);  // the table's size
  EXPECT_EQ(dos.allocate(0), nullptr);
}

TEST_F(HostDosTest, TerminateEndsTheProcessWithItsStatus) {
  try {
    dos.terminate(3);
    FAIL() << "terminate returned";
  } catch (const ProcessEnded& ended) {
    EXPECT_EQ(ended.status, 3);
  }
}

}  // namespace
}  // namespace pc::host
