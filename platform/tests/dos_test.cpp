// DOS's own parts: the time of day from the BIOS tick count, and its memory.
#include "platform/dos/dos.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "platform/bios/timer_tick.h"

namespace pc {
namespace {

TEST(DosTimeOfDay, CountsWholeTicksSinceMidnightAsDosDoes) {
  struct Case {
    std::int64_t seconds, microseconds;
    SystemTime time;
  };
  const Case cases[] = {
      {0, 0, {0, 0, 0, 0}},
      {0, 54'900, {0, 0, 0, 0}},   // still tick 0 (a tick is 54.925 ms)
      {0, 55'000, {0, 0, 0, 5}},   // tick 1: 5.49 hundredths, rounded down
      {1, 0, {0, 0, 0, 98}},       // tick 18
      {2, 0, {0, 0, 1, 97}},       // tick 36
      {3600, 0, {0, 59, 59, 98}},  // tick 65543 ends 36.5 ms after the hour
      {3600, 40'000, {1, 0, 0, 3}},
      {12 * 3600 + 34 * 60 + 56, 0, {12, 34, 55, 95}},
      {86399, 990'000, {23, 59, 59, 94}},  // the day's last tick, 1573039
      {86399, 999'999, {0, 0, 0, 0}},      // the counter has wrapped
  };
  for (const Case& c : cases) {
    const bios::TickPhase phase = bios::tickPhaseAt(c.seconds * 1'000'000 + c.microseconds);
    EXPECT_EQ(timeOfDayForTicks(phase.ticks), c.time) << c.seconds << " s " << c.microseconds;
  }
  // Readings within one tick are equal, and the phase says how far in it is.
  EXPECT_EQ(bios::tickPhaseAt(3'600'001'000).ticks, bios::tickPhaseAt(3'600'036'000).ticks);
  EXPECT_EQ(bios::tickPhaseAt(0), (bios::TickPhase{0, 0}));
  EXPECT_EQ(bios::tickPhaseAt(1'000'000), (bios::TickPhase{18, 1'193'180 - 18 * 65'536}));
}

TEST(DosMemory, AllocatesZeroedNonOverlappingParagraphsFromItsArena) {
  DosMemory dos(64 * 1024);
  std::uint8_t* a = dos.allocate(1000);
  std::uint8_t* b = dos.allocate(3000);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ((b - a) % 16, 0);
  EXPECT_TRUE(a + 1000 <= b || b + 3000 <= a);
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(b[i], 0);
  a[0] = 0x55;
  EXPECT_EQ(dos.allocate(64 * 1024), nullptr);  // not with two blocks in use
  dos.release(a);
  std::uint8_t* c = dos.allocate(800);
  EXPECT_EQ(c, a);  // the freed room is used again, cleared
  EXPECT_EQ(c[0], 0);
  EXPECT_EQ(dos.blocksInUse(), 2u);
  dos.release(b);
  dos.release(c);
  EXPECT_EQ(dos.blocksInUse(), 0u);
  EXPECT_NE(dos.allocate(64 * 1024), nullptr);
}

TEST(DosMemory, RunsOutOfRoomWithoutFailing) {
  DosMemory dos(4096);
  std::set<std::uint8_t*> blocks;
  while (std::uint8_t* p = dos.allocate(17)) blocks.insert(p);  // two paragraphs each
  EXPECT_EQ(blocks.size(), 128u);
  EXPECT_EQ(dos.allocate(0), nullptr);
  EXPECT_EQ(dos.allocate(1), nullptr);
}

}  // namespace
}  // namespace pc
