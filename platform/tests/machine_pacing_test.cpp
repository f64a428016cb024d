// The paced machine's sleeps: it keeps the moments a listener or the
// program needs, and looks at its front at least every kLongestUnwatched
// even when nothing changes for seconds (a long busy pause).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/machine/machine.h"

namespace pc {
namespace {

// The wall clock stands where the machine last slept to: a sleep takes no
// time of its own.
class RecordingPacer final : public Pacer {
 public:
  Clocks wallNow() override { return wall; }
  void sleepUntil(Clocks at) override {
    if (at > wall) wall = at;
    sleeps.push_back(at);
  }
  std::int64_t nanosecondsUntil(Clocks at) override {
    return at > wall ? (at - wall) * 1'000'000'000 / kTimerInputHz : 0;
  }
  Clocks wall = 0;
  std::vector<Clocks> sleeps;
};

// How far the machine was ahead of the wall clock at each look at the
// front's keys.
class WatchedKeys final : public KeySource {
 public:
  explicit WatchedKeys(RecordingPacer& pacer) : pacer_(pacer) {}
  void pollKeys(KeyInbox& inbox) override { leads.push_back(inbox.now() - pacer_.wall); }
  bool ended() override { return false; }
  void waitForKey(KeyInbox&, std::optional<std::int64_t>) override {}
  void flush() override {}
  std::vector<Clocks> leads;

 private:
  RecordingPacer& pacer_;
};

struct PacedMachine {
  PacedMachine() : keys(pacer), machine(MachineOptions{}, handles) {
    machine.setPacer(&pacer);
    machine.setKeySource(&keys);
  }
  // The furthest the machine was ahead of the wall clock at a look at the
  // keys: what the front did meanwhile waits that long.
  Clocks longestLead() const { return *std::max_element(keys.leads.begin(), keys.leads.end()); }
  RecordingPacer pacer;
  WatchedKeys keys;
  ScreenConsoleHandles handles;
  Machine machine;
};

TEST(PacedMachine, ALongPauseWithNothingToShowStillLooksAtTheFrontInTime) {
  PacedMachine m;
  // Two seconds of empty loop passes (the error prompt's pause), nothing
  // on the screen changing and the BIOS's own timer handler in place.
  constexpr Clocks kPause = 2 * kTimerInputHz;
  m.machine.advanceTo(kPause);
  ASSERT_GE(m.keys.leads.size(), 140u);  // every refresh polls
  EXPECT_LE(m.longestLead(), kLongestUnwatched);
  // ...with a sleep for about one refresh in eight, not for each.
  EXPECT_GE(m.pacer.sleeps.size(), static_cast<std::size_t>(kPause / kLongestUnwatched) - 1);
  EXPECT_LE(m.pacer.sleeps.size(), static_cast<std::size_t>(kPause / kLongestUnwatched) + 2);
}

TEST(PacedMachine, AFrameEveryTenthOfASecondCostsOneSleepEach) {
  PacedMachine m;
  // The title's pace: a changed screen every 0.1 s (7 refreshes).
  for (int frame = 1; frame <= 19; ++frame) {
    m.machine.memory().write(0xB800, static_cast<std::uint16_t>(2 * frame), 'A');
    m.machine.publishScreen();
    m.machine.advanceTo(frame * kTimerInputHz / 10);
  }
  EXPECT_LE(m.pacer.sleeps.size(), 20u);
  EXPECT_LE(m.longestLead(), kLongestUnwatched);
}

}  // namespace
}  // namespace pc
