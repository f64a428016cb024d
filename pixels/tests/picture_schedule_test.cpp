// When the window and the web page paint a new picture: a new frame, and the
// blink and cursor phases only while something shown blinks.
#include "pixels/picture_schedule.h"

#include <gtest/gtest.h>

#include <vector>

namespace pixels {
namespace {

pc::VideoFrame frameWith(bool cursor, bool blinkingCell) {
  pc::VideoFrame frame;
  frame.serial = 1;
  frame.cursorVisible = cursor;
  if (blinkingCell) frame.cells[5].attribute = 0x87;
  return frame;
}

// The refreshes from 0 to `last` at which a picture is painted, the frame
// unchanged after refresh 0.
std::vector<std::int64_t> paintedUpTo(PictureSchedule& schedule, const pc::VideoFrame& frame,
                                      std::int64_t last) {
  std::vector<std::int64_t> painted;
  for (std::int64_t k = 0; k <= last; ++k) {
    if (schedule.atRefresh(k, frame, k == 0)) painted.push_back(k);
  }
  return painted;
}

TEST(PictureSchedule, PaintsAFrameOnceUnlessWhatItShowsBlinks) {
  const struct {
    const char* name;
    bool cursor, blinkingCell;
    std::vector<std::int64_t> painted;  // refreshes 0 to 40
    std::optional<std::int64_t> turnFrom41;
  } cases[] = {
      {"still", false, false, {0}, std::nullopt},
      {"cursor", true, false, {0, 8, 16, 24, 32, 40}, 48},
      {"blinking text", false, true, {0, 16, 32}, 48},
      {"both", true, true, {0, 8, 16, 24, 32, 40}, 48},
  };
  for (const auto& c : cases) {
    PictureSchedule schedule;
    EXPECT_EQ(paintedUpTo(schedule, frameWith(c.cursor, c.blinkingCell), 40), c.painted) << c.name;
    EXPECT_EQ(schedule.nextPhaseTurn(41), c.turnFrom41) << c.name;
  }
  // Blinking text only, from refresh 33: its next turn is at 48, not the
  // cursor's 40.
  PictureSchedule text;
  paintedUpTo(text, frameWith(false, true), 0);
  EXPECT_EQ(text.nextPhaseTurn(33), 48);
}

TEST(PictureSchedule, ANewFrameIsPaintedAtOnceInThePhaseOfItsRefresh) {
  PictureSchedule schedule;
  const pc::VideoFrame still = frameWith(false, false);
  ASSERT_TRUE(schedule.atRefresh(0, still, true));
  EXPECT_FALSE(schedule.atRefresh(9, still, false));
  const auto phase = schedule.atRefresh(10, frameWith(true, false), true);
  ASSERT_TRUE(phase);
  EXPECT_EQ(*phase, blinkPhaseAtRefresh(10));  // the cursor in its "off" half
  EXPECT_FALSE(phase->cursorVisible);
  // The frame is painted even when the machine calls it no change at the
  // first refresh a front-end sees.
  PictureSchedule late;
  EXPECT_TRUE(late.atRefresh(30, still, false));
}

TEST(PictureSchedule, TheEndLeavesEverythingLit) {
  PictureSchedule cursor;
  paintedUpTo(cursor, frameWith(true, false), 10);  // last painted at 8: cursor off
  EXPECT_EQ(cursor.atEnd(), (BlinkPhase{true, true}));
  EXPECT_EQ(cursor.atEnd(), std::nullopt);  // painted so already

  PictureSchedule lit;
  paintedUpTo(lit, frameWith(true, false), 5);  // the cursor's "on" half
  EXPECT_EQ(lit.atEnd(), std::nullopt);
  PictureSchedule text;
  paintedUpTo(text, frameWith(false, true), 10);  // the text lit, the cursor's phase off
  EXPECT_EQ(text.atEnd(), std::nullopt);
  PictureSchedule still;
  paintedUpTo(still, frameWith(false, false), 10);
  EXPECT_EQ(still.atEnd(), std::nullopt);
  EXPECT_EQ(PictureSchedule{}.atEnd(), std::nullopt);  // nothing painted yet
}

}  // namespace
}  // namespace pixels
