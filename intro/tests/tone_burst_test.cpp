// The tone burst of the show on the simulated PC: what the speaker plays.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sim/sim_pc.h"
#include "platform/sim/tones_played.h"
#include "program_frame/program_frame.h"

namespace {

using pc::sim::PlayedTone;
using pc::sim::SimOptions;
using pc::sim::SimPc;
using pc::sim::tonesPlayed;

std::string describe(const std::vector<PlayedTone>& tones) {
  std::string text;
  for (const PlayedTone& t : tones) {
    char line[80];
    std::snprintf(line, sizeof line, "%lld %d %u %lld\n", static_cast<long long>(t.start),
                  t.frequency, t.divisor, static_cast<long long>(t.periods));
    text += line;
  }
  return text;
}

struct BurstRun {
  explicit BurstRun(SimOptions options) : sim(options), frame(sim.pc()) {}
  void run() {
    sim.scriptKeyAfterWait(pc::kTimerInputHz, pc::Keystroke{0x1C, 0x0D});
    try {
      frame.run();
    } catch (const pc::ProcessEnded&) {
    }
    tones = tonesPlayed(sim.portWrites());
  }
  SimPc sim;
  program_frame::ProgramFrame frame;
  std::vector<PlayedTone> tones;
};

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ToneBurst, AtNoonWithTheKeyOneSecondAfterThePrompt) {
  SimOptions options;
  options.startHundredths = 12 * 360000;
  BurstRun show(options);
  show.run();
  EXPECT_EQ(show.frame.random().valuesDrawn(), 158u);
  // The tones follow each other without a gap while the burst runs.
  ASSERT_FALSE(show.tones.empty());
  pc::Clocks sounding = 0;
  for (std::size_t i = 1; i < show.tones.size(); ++i) {
    EXPECT_EQ(show.tones[i].start,
              show.tones[i - 1].start + show.tones[i - 1].periods * pc::kPlayerPeriodClocks)
        << "tone " << i;
  }
  for (const PlayedTone& t : show.tones) {
    EXPECT_GE(t.frequency, 37);
    EXPECT_LE(t.frequency, 999);
    EXPECT_GE(t.periods, 1);
    EXPECT_LE(t.periods, 33);
    sounding += t.periods;
  }
  // About two seconds of sound in all.
  const double seconds =
      static_cast<double>(sounding * pc::kPlayerPeriodClocks) / pc::kTimerInputHz;
  EXPECT_GT(seconds, 1.0);
  EXPECT_LT(seconds, 3.5);
  // The first round reads 12:00:02.85 (52 ticks after noon); its double has
  // U = 40E5h and L = 185Bh, so the state is 58BE00h, and worked by hand it
  // gives 192 Hz for 22 periods.
  EXPECT_EQ(show.tones.front().frequency, 192);
  EXPECT_EQ(show.tones.front().periods, 22);
  // The whole list: start in clocks, frequency, divisor, periods. Recorded
  // once; UPDATE_GOLDEN=1 records it again after an intended change.
  const std::string golden = GOLDEN_DIR "/tones_at_noon.txt";
  if (std::getenv("UPDATE_GOLDEN") != nullptr) std::ofstream(golden) << describe(show.tones);
  EXPECT_EQ(describe(show.tones), readFile(golden));
}

TEST(ToneBurst, ClockHeldAtOneReadingStillGivesADifferentRoundEachTime) {
  SimOptions options;
  BurstRun show(options);
  show.sim.holdTimeOfDay(12 * 360000);  // every round reads 43200.0
  show.run();
  ASSERT_GE(show.tones.size(), 3u);
  EXPECT_EQ(show.tones[0].frequency, 550);
  EXPECT_EQ(show.tones[0].periods, 16);
  EXPECT_EQ(show.tones[1].frequency, 247);
  EXPECT_EQ(show.tones[1].periods, 31);
  for (std::size_t i = 1; i < show.tones.size(); ++i) {
    EXPECT_FALSE(show.tones[i].frequency == show.tones[i - 1].frequency &&
                 show.tones[i].periods == show.tones[i - 1].periods)
        << "tone " << i;
  }
}

TEST(ToneBurst, TheLastToneIsCutOffAtTheEnd) {
  BurstRun show(SimOptions{});
  show.run();
  ASSERT_FALSE(show.tones.empty());
  const PlayedTone& last = show.tones.back();
  // The speaker goes off with the shutdown, before the last tone's length
  // has run out: nothing waits for it.
  pc::Clocks off = 0;
  for (const pc::PortWrite& w : show.sim.portWrites()) {
    if (w.port == pc::port::kSpeakerGate && (w.value & 0x03) == 0) off = w.at;
  }
  EXPECT_EQ(off, show.sim.now());
  EXPECT_LT(off, last.start + 33 * pc::kPlayerPeriodClocks);
}

}  // namespace
