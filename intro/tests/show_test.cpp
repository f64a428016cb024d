// The show on the simulated PC, from the start of the process to its end.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/sim/screen_text.h"
#include "platform/sim/sim_pc.h"
#include "program_frame/program_frame.h"

namespace {

using pc::Keystroke;
using pc::VideoFrame;
using pc::sim::screenDump;
using pc::sim::SimOptions;
using pc::sim::SimPc;
using pc::sim::Stalled;

constexpr Keystroke kEnter{0x1C, 0x0D};

// One run of the program, with every frame a monitor would have shown.
struct ShowRun {
  explicit ShowRun(SimOptions options = {}) : sim(options), frame(sim.pc()) {
    sim.onFrame = [this](const VideoFrame& f) { frames.push_back(f); };
  }

  // Runs to the end; false when the program stalled waiting for a key.
  bool run() {
    try {
      frame.run();
    } catch (const pc::ProcessEnded& ended) {
      status = ended.status;
      return true;
    } catch (const Stalled&) {
      return false;
    }
  }

  // The frame that was showing when the program began to wait for the key.
  const VideoFrame& framePublishedAtOrBefore(pc::Clocks at) const {
    const VideoFrame* found = &frames.front();
    for (const VideoFrame& f : frames) {
      if (f.at <= at) found = &f;
    }
    return *found;
  }

  SimPc sim;
  program_frame::ProgramFrame frame;
  std::vector<VideoFrame> frames;
  std::optional<int> status;
};

// The frames that show the animation: the ones with the title on row x.
std::vector<VideoFrame> animationFrames(const std::vector<VideoFrame>& frames) {
  std::vector<VideoFrame> result;
  for (const VideoFrame& f : frames) {
    const int x = static_cast<int>(result.size()) + 1;
    if (x <= 19 && f.cell(x - 1, x - 1).character == 'D' && f.cell(x - 1, x).character == 'J') {
      result.push_back(f);
    }
  }
  return result;
}

constexpr const char* kFrame1 =
    " 1 |DJ TYRN HARDCORE RECORDS| 09*24 07*56\n"
    " 2 | http://www.djtyrn-hardcore.example| 07*1 02*34 07*45\n"
    " 3 |  dj@tyrnrec.example| 07*2 0E*18 07*60\n";

constexpr const char* kFrame19WithPrompt =
    "19 |                  DJ TYRN HARDCORE RECORDS| 0E*18 09*24 0E*38\n"
    "20 |                   http://www.djtyrn-hardcore.example| 0E*19 02*34 0E*27\n"
    "21 |                    dj@tyrnrec.example| 0E*80\n"
    "22 || 0E*80\n"
    "23 |Press a key...| 0F*14 0E*66\n"
    "24 || 0E*80\n"
    "25 || 0E*80\n";

constexpr const char* kCredits =
    " 1 |Coded by Mik Rovan in Tinkerpad Code :)| 0F*80\n"
    " 2 || 0F*80\n"
    " 3 |Dj Tyrn Hardcore Records| 0F*80\n"
    " 4 || 0F*80\n"
    " 5 |Beatstraat 9| 0F*80\n"
    " 6 |NL-1234 AB| 0F*80\n"
    " 7 |Tyrum| 0F*80\n"
    " 8 || 0F*80\n"
    " 9 |dj@tyrnrec.example (if U want to send me songs)| 0F*80\n"
    "10 || 0F*80\n"
    "11 |mr@tyrnrec.example (for normal email)| 0F*80\n"
    "12 || 0F*80\n"
    "13 || 0F*80\n"
    "14 |(C) 2001 Dj Tyrn Hardcore Records| 0F*80\n"
    "15 || 0F*80\n"
    "16 |This intro is so bad that your PC will explode...!| 0F*80\n";

std::string rowsOf(const std::string& dump, int first, int last) {
  std::string result;
  std::size_t start = 0;
  for (int row = 1; row <= last; ++row) {
    const std::size_t end = dump.find('\n', start);
    if (row >= first) result += dump.substr(start, end - start + 1);
    start = end + 1;
  }
  return result;
}

std::string blankRows(int first, int last, const char* attribute) {
  std::string result;
  for (int row = first; row <= last; ++row) {
    char line[32];
    std::snprintf(line, sizeof line, "%2d || %s*80\n", row, attribute);
    result += line;
  }
  return result;
}

TEST(Show, DrawsNineteenFramesDownTheDiagonal) {
  ShowRun show;
  show.sim.scriptKeyAfterWait(pc::kTimerInputHz, kEnter);
  ASSERT_TRUE(show.run());
  const std::vector<VideoFrame> frames = animationFrames(show.frames);
  ASSERT_EQ(frames.size(), 19u);
  EXPECT_EQ(screenDump(frames[0]), kFrame1 + blankRows(4, 25, "07"));
  for (int x = 1; x <= 19; ++x) {
    const VideoFrame& f = frames[static_cast<std::size_t>(x - 1)];
    EXPECT_EQ(f.cell(x - 1, x - 1).attribute, 0x09) << "frame " << x;
    EXPECT_EQ(f.cell(x, x).character, 'h') << "frame " << x;
    EXPECT_EQ(f.cell(x + 1, x + 1).character, 'd') << "frame " << x;
    // Frames 2 to 19 are cleared in the yellow of the line before.
    EXPECT_EQ(f.cell(24, 79).attribute, x == 1 ? 0x07 : 0x0E) << "frame " << x;
  }
  EXPECT_EQ(show.frame.show().frameCounter, 20.0f);
  EXPECT_EQ(show.frame.show().delayCounter, 10001.0f);
  // Each frame stays on screen for 10000 passes of 10 us.
  const pc::Clocks frameTime = frames[1].at - frames[0].at;
  EXPECT_EQ(frameTime, pc::clocksForPasses(10000));
  // The cursor stays hidden from the first frame the show draws to the last
  // before the end puts the screen back.
  for (std::size_t i = 1; i + 1 < show.frames.size(); ++i)
    EXPECT_FALSE(show.frames[i].cursorVisible);
}

TEST(Show, PromptWaitsUnderTheLastFrameThenTheCreditsFollow) {
  SimOptions options;
  options.startBiosMode = 2;  // the display keeps the last page at the end
  ShowRun show(options);
  show.sim.scriptKeyAfterWait(pc::kTimerInputHz, kEnter);
  ASSERT_TRUE(show.run());
  EXPECT_EQ(show.status, 0);

  const VideoFrame* prompt = nullptr;
  for (const VideoFrame& f : show.frames) {
    if (f.cell(22, 0).character == 'P') {
      prompt = &f;
      break;
    }
  }
  ASSERT_NE(prompt, nullptr);
  const std::string promptDump = screenDump(*prompt);
  EXPECT_EQ(rowsOf(promptDump, 1, 18), blankRows(1, 18, "0E"));
  EXPECT_EQ(rowsOf(promptDump, 19, 25), kFrame19WithPrompt);

  // The last frame: the credits page and the farewell line stay, the cursor
  // below them, shown again as it was before the program.
  const VideoFrame& last = show.frames.back();
  EXPECT_EQ(screenDump(last), kCredits + blankRows(17, 25, "0F"));
  EXPECT_EQ(last.cursorRow, 16);
  EXPECT_EQ(last.cursorColumn, 0);
  EXPECT_TRUE(last.cursorVisible);
}

TEST(Show, KeyTypedDuringTheAnimationAnswersThePromptAtOnce) {
  ShowRun show;
  show.sim.scriptKey(pc::kTimerInputHz / 2, Keystroke{0x1E, 'a'});
  ASSERT_TRUE(show.run());
  // The prompt is never on screen at a moment of waiting: the credits come
  // straight after the last frame's wait.
  for (const VideoFrame& f : show.frames) EXPECT_NE(f.cell(22, 0).character, 'P');
  EXPECT_EQ(show.frame.show().keyText, "a");
}

TEST(Show, DroppedKeystrokesLeaveThePromptWaiting) {
  for (const Keystroke dropped : {Keystroke{0x1C, 0x00} /* Alt-Enter */, Keystroke{0x00, 0xFD}}) {
    ShowRun show;
    show.sim.scriptKey(pc::kTimerInputHz / 2, dropped);
    EXPECT_FALSE(show.run()) << "the prompt should still wait";
    const VideoFrame& last = show.frames.back();
    EXPECT_EQ(last.cell(22, 0).character, 'P');
    EXPECT_EQ(show.sim.keysWaiting(), 0u);  // taken from the buffer and dropped
  }
}

TEST(Show, StartedInColourModeEndsWithTheDisplayBlankAndTheModeBack) {
  ShowRun show;
  show.sim.scriptKeyAfterWait(pc::kTimerInputHz, kEnter);
  ASSERT_TRUE(show.run());
  EXPECT_EQ(show.sim.video().biosMode(), 3);
  EXPECT_EQ(screenDump(show.frames.back()), blankRows(1, 25, "07"));
}

}  // namespace
