// The recording's view of the monitor, taken from the machine's refreshes as
// the show runs: it agrees with the rule the refreshes follow (worked out
// from the published frames alone), covers the show to its end and no
// further, and holds the port writes of the show, not those of the machine
// after it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "front/replay/input_log.h"
#include "platform/machine/machine.h"
#include "recorder/refresh_times.h"
#include "recorder/show_recording.h"
#include "recorder/tests/shown_frames.h"

namespace {

using recorder::ShowSettings;

struct Case {
  std::string name;
  ShowSettings settings;
};

constexpr pc::Keystroke kEnter{0x1C, 0x0D};

std::vector<Case> cases() {
  std::vector<Case> all;
  all.push_back({"the defaults", {}});
  ShowSettings mode3;
  mode3.startBiosMode = 3;  // the end blanks the screen
  all.push_back({"mode 3", mode3});
  ShowSettings typeAhead;
  typeAhead.typeAhead = true;
  all.push_back({"a key typed during the animation", typeAhead});
  ShowSettings atOnce;
  atOnce.keyAfterPrompt = 0;
  all.push_back({"the key at once", atOnce});
  ShowSettings replay;
  replay.replay =
      front::replay::InputLog{(6 * 3600 + 30 * 60 + 15) * std::int64_t{1'000'000} + 270'000,
                              3,
                              {{pc::kTimerInputHz / 3, kEnter}, {pc::kTimerInputHz * 6, kEnter}}};
  all.push_back({"a replay", replay});
  // Starts a hundredth apart move every moment of the show against the
  // refreshes and the timer's ticks.
  for (std::uint32_t i = 0; i < 40; ++i) {
    ShowSettings s;
    s.startHundredths = 12 * 360000 + i;
    s.startBiosMode = i % 2 == 0 ? 2 : 3;
    s.keyAfterPrompt = pc::kTimerInputHz / 2 + i * 977;
    all.push_back({"start +" + std::to_string(i), s});
  }
  return all;
}

// A replay whose key comes at `at`, from noon in mode 3.
ShowSettings keyAt(pc::Clocks at) {
  ShowSettings s;
  s.replay = front::replay::InputLog{std::int64_t{12} * 3600 * 1'000'000, 3, {{at, kEnter}}};
  return s;
}

TEST(RecordingTimeline, IsWhatTheRefreshesShowedToTheEndOfTheShow) {
  std::vector<Case> all = cases();
  // The show ends some time after its key: a key moved until the process
  // ends on a refresh's own clock, where the last screen comes after that
  // refresh and is first shown by the next one.
  const std::int64_t endRefresh = pc::refreshAtOrAfter(pc::kTimerInputHz * 8);
  pc::Clocks key = pc::kTimerInputHz * 6;
  for (int tries = 0; tries < 10; ++tries) {
    const pc::Clocks end = recorder::recordShow(keyAt(key)).end;
    if (end == pc::refreshClock(endRefresh)) break;
    key += pc::refreshClock(endRefresh) - end;
  }
  const ShowSettings onARefresh = keyAt(key);
  ASSERT_EQ(recorder::recordShow(onARefresh).end, pc::refreshClock(endRefresh));
  all.push_back({"the end on a refresh's clock", onARefresh});

  for (const Case& c : all) {
    SCOPED_TRACE(c.name);
    const recorder::Recording r = recorder::recordShow(c.settings);
    ASSERT_FALSE(r.shown.empty());
    EXPECT_EQ(r.shown, recorder::testing::shownFrames(r.frames));
    // The last frame, the screen the process left, reaches the monitor.
    EXPECT_EQ(r.shown.back().frame, r.frames.size() - 1);
    // The last refresh is the first at or after the end, unless the last
    // frame comes later than that.
    EXPECT_GE(pc::refreshClock(r.lastRefresh), r.end);
    EXPECT_GE(r.lastRefresh, r.shown.back().first);
    EXPECT_TRUE(pc::refreshClock(r.lastRefresh - 1) < r.end ||
                r.lastRefresh == r.shown.back().first)
        << "last refresh " << r.lastRefresh << ", end " << r.end;
    ASSERT_FALSE(r.portWrites.empty());
    EXPECT_LE(r.portWrites.back().at, r.end);
  }
  const recorder::Recording r = recorder::recordShow(onARefresh);
  EXPECT_EQ(r.frames.back().at, r.end);
  EXPECT_EQ(r.shown.back().first, endRefresh + 1);
  EXPECT_EQ(r.lastRefresh, endRefresh + 1);
}

}  // namespace
