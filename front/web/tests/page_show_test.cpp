// The whole show on a page (a fake one: its clock moves only while the
// machine sleeps) against the recorder's run of the same inputs: the same
// pictures at the same refreshes and nothing in between, the same speaker
// writes, the same samples where the page plays them, and the keys and taps
// the page takes.
#include "front/web/page_show.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "front/web/tests/fake_page.h"
#include "pixels/font.h"
#include "recorder/pictures.h"
#include "recorder/show_recording.h"
#include "recorder/sound_file.h"
#include "speaker/speaker_sound.h"

namespace front::web {
namespace {

constexpr std::uint32_t kNoon = 12 * 360000;
constexpr pc::Keystroke kEnter{0x1C, 0x0D};

const pixels::Font& font() {
  static const pixels::Font kFont = pixels::loadFont(pixels::defaultFontPath());
  return kFont;
}

// The page's keys and taps, put at moments of its clock by the test as the
// show gets there.
class PageRun {
 public:
  explicit PageRun(std::uint32_t startHundredths = kNoon) {
    options_.startMicroseconds = std::int64_t{startHundredths} * 10'000;
    options_.frontChanged = [this](WebFront* front) { front_ = front; };
    page.timerLatenessMs = 1.3;  // as a browser's timers are
  }

  FakePage page;
  PageShowOptions& options() { return options_; }

  // Calls `then` when the show waits for a key.
  void atPrompt(std::function<void()> then) {
    page.onState = [then = std::move(then)](const FakePage::State& s) {
      if (s.state == ShowState::kWaitingForKey) then();
    };
  }
  void pressAt(double ms, const char* code, char32_t typed) {
    page.inputAt(ms, [this, code, typed] {
      page.startAudio();
      if (front_ != nullptr) front_->keyDown(code, typed, modifier::kNumLock);
    });
  }
  void tapAt(double ms) {
    page.inputAt(ms, [this] {
      page.startAudio();
      if (front_ != nullptr) front_->tapped();
    });
  }

  int play() { return runShowOnPage(page, font(), options_); }

  std::optional<pc::Clocks> promptAt() const {
    for (const auto& s : page.states) {
      if (s.state == ShowState::kWaitingForKey) return s.at;
    }
    return std::nullopt;
  }

 private:
  PageShowOptions options_;
  WebFront* front_ = nullptr;
};

recorder::ShowSettings replayOf(const PageRun& run, std::uint32_t startHundredths = kNoon) {
  recorder::ShowSettings settings;
  front::replay::InputLog log;
  log.startMicroseconds = std::int64_t{startHundredths} * 10'000;
  log.startBiosMode = 3;
  for (const auto& [at, key] : run.page.keys) log.keys.push_back({at, key});
  settings.replay = log;
  return settings;
}

std::vector<std::uint8_t> rgbaOf(const pixels::IndexedImage& image) {
  std::vector<std::uint8_t> rgba;
  for (const std::uint8_t value : image.pixels) {
    const pc::Rgb c = pixels::colourTable()[value];
    rgba.insert(rgba.end(), {c.r, c.g, c.b, 0xFF});
  }
  return rgba;
}

std::vector<std::uint8_t> rgbaOf(const pc::VideoFrame& frame, std::int64_t refresh) {
  pixels::IndexedImage image;
  pixels::paintFrame(frame, font(), pixels::blinkPhaseAtRefresh(refresh), image);
  return rgbaOf(image);
}

// After the end the page keeps the recorder's last picture.
void expectTheRecordersLastPictureAtTheEnd(const FakePage& page,
                                           const recorder::Recording& recording) {
  ASSERT_FALSE(page.pictures.empty());
  EXPECT_TRUE(page.pictures.back().rgba == rgbaOf(recorder::lastPicture(recording, font())));
}

bool blinksOrHasCursor(const pc::VideoFrame& frame) {
  if (frame.cursorVisible) return true;
  if (!frame.blinkEnabled) return false;
  return std::any_of(frame.cells.begin(), frame.cells.begin() + frame.columns * frame.rows,
                     [](const pc::Cell& c) { return (c.attribute & 0x80) != 0; });
}

// Every picture is the recorder's frame of that refresh painted in that
// refresh's blink phase, and the page got a picture at exactly the
// refreshes where what the monitor shows changes.
void expectSamePictures(const FakePage& page, const recorder::Recording& recording) {
  const std::vector<recorder::ShownFrame>& shown = recording.shown;
  std::vector<FakePage::Picture> pictures;
  for (const auto& p : page.pictures) {
    if (!p.afterTheEnd) pictures.push_back(p);
  }
  ASSERT_FALSE(pictures.empty());
  const std::int64_t last = pictures.back().refresh;
  std::vector<std::int64_t> expected;
  std::size_t s = 0;
  for (std::int64_t k = 0; k <= last; ++k) {
    const std::size_t before = s;
    while (s + 1 < shown.size() && shown[s + 1].first <= k) ++s;
    const pc::VideoFrame& frame = recording.frames[shown[s].frame];
    const bool phaseChanged =
        k > 0 && blinksOrHasCursor(frame) &&
        !(pixels::blinkPhaseAtRefresh(k) == pixels::blinkPhaseAtRefresh(k - 1));
    if (k == 0 || s != before || phaseChanged) expected.push_back(k);
  }
  std::vector<std::int64_t> painted;
  for (const auto& p : pictures) painted.push_back(p.refresh);
  EXPECT_EQ(painted, expected);

  s = 0;
  for (const auto& picture : pictures) {
    while (s + 1 < shown.size() && shown[s + 1].first <= picture.refresh) ++s;
    ASSERT_TRUE(picture.rgba == rgbaOf(recording.frames[shown[s].frame], picture.refresh))
        << "the picture of refresh " << picture.refresh;
  }
}

std::vector<pc::PortWrite> speakerWrites(const recorder::Recording& recording) {
  std::vector<pc::PortWrite> writes;
  for (const pc::PortWrite& w : recording.portWrites) {
    if (w.port == pc::port::kPitChannel2 || w.port == pc::port::kPitControl ||
        w.port == pc::port::kSpeakerGate) {
      writes.push_back(w);
    }
  }
  return writes;
}

// The blocks follow one another on the audio clock, sample for sample, and
// hold the recorder's samples (silence past the recorder's end).
void expectSameSamples(const FakePage& page, const recorder::Recording& recording) {
  const std::vector<float> native = recorder::speakerSamples(recording);
  ASSERT_FALSE(page.blocks.empty());
  const double rate = speaker::SpeakerSound::kSampleRate;
  std::int64_t compared = 0;
  for (std::size_t b = 0; b < page.blocks.size(); ++b) {
    const auto& block = page.blocks[b];
    if (b > 0) {
      const auto& before = page.blocks[b - 1];
      const auto next = before.first + static_cast<std::int64_t>(before.samples.size());
      ASSERT_EQ(block.first, next) << "block " << b;
      ASSERT_EQ(std::llround(block.when * rate),
                std::llround(before.when * rate) + static_cast<std::int64_t>(before.samples.size()))
          << "block " << b;
    }
    for (std::size_t i = 0; i < block.samples.size(); ++i) {
      const auto n = static_cast<std::size_t>(block.first) + i;
      const float expected = n < native.size() ? native[n] : 0.0F;
      ASSERT_EQ(block.samples[i], expected) << "sample " << n;
      ++compared;
    }
  }
  // The page played the tones: from before the first (the first control
  // word for channel 2) to past the last write's step.
  const auto writes = speakerWrites(recording);
  const auto firstTone = std::find_if(writes.begin(), writes.end(), [](const pc::PortWrite& w) {
    return w.port == pc::port::kPitControl;
  });
  ASSERT_NE(firstTone, writes.end());
  speaker::SpeakerSound grid(0);
  EXPECT_LT(page.blocks.front().first, grid.samplesBefore(firstTone->at));
  EXPECT_GE(page.blocks.back().first + static_cast<std::int64_t>(page.blocks.back().samples.size()),
            grid.samplesToSettle(writes.back().at));
  EXPECT_GT(compared, 0);
}

TEST(ShowOnAPage, IsTheRecordersRunOfTheSameKeyPictureForPictureAndSampleForSample) {
  PageRun run;
  run.atPrompt([&run] { run.pressAt(run.page.nowMs() + 1000, "Enter", 0); });
  EXPECT_EQ(run.play(), 0);

  ASSERT_EQ(run.page.keys.size(), 1u);
  EXPECT_EQ(run.page.keys[0].second, kEnter);
  const auto prompt = run.promptAt();
  ASSERT_TRUE(prompt);
  // The key reached the buffer about a second after the prompt, at the
  // machine time the program then saw it.
  EXPECT_NEAR(static_cast<double>(run.page.keys[0].first - *prompt), pc::kTimerInputHz,
              pc::kTimerInputHz / 50.0);

  const recorder::Recording recording = recorder::recordShow(replayOf(run));
  expectSamePictures(run.page, recording);
  EXPECT_EQ(run.page.writes, speakerWrites(recording));
  expectSameSamples(run.page, recording);

  std::vector<ShowState> states;
  for (const auto& s : run.page.states) states.push_back(s.state);
  EXPECT_EQ(states, (std::vector<ShowState>{ShowState::kRunning, ShowState::kWaitingForKey,
                                            ShowState::kRunning, ShowState::kEnded}));
  // Started in mode 3, the show's end sets the mode again: a blank screen,
  // the cursor at the top left.
  expectTheRecordersLastPictureAtTheEnd(run.page, recording);
  const auto& end = run.page.pictures.back().rgba;
  for (std::size_t i = 0; i < end.size(); i += 4) {
    if (end[i] != 0 || end[i + 1] != 0 || end[i + 2] != 0) {
      ASSERT_LT(i / 4 % 720, 9u);
      ASSERT_LT(i / 4 / 720, 16u);
    }
  }
}

TEST(ShowOnAPage, WithTheKeySetASecondAfterThePromptIsTheRecordersDefaultRun) {
  PageRun run;
  run.options().keyAfterPrompt = pc::kTimerInputHz;
  run.options().startBiosMode = 2;
  // A tap during the animation starts the sound and gives no key.
  run.tapAt(1500);
  EXPECT_EQ(run.play(), 0);

  const auto prompt = run.promptAt();
  ASSERT_TRUE(prompt);
  EXPECT_GT(*prompt, pc::kTimerInputHz / 2);  // the tap came before the prompt
  ASSERT_EQ(run.page.keys.size(), 1u);
  EXPECT_EQ(run.page.keys[0].first, *prompt + pc::kTimerInputHz);

  recorder::ShowSettings settings;
  settings.startHundredths = kNoon;
  const recorder::Recording recording = recorder::recordShow(settings);
  expectSamePictures(run.page, recording);
  EXPECT_EQ(run.page.writes, speakerWrites(recording));
  expectSameSamples(run.page, recording);
  // Started in mode 2, the end keeps the credits and the farewell line.
  expectTheRecordersLastPictureAtTheEnd(run.page, recording);

  // The page is told the show in words once each, in order: the title, the
  // prompt as it is shown, the credits page and the burst's start at the key
  // (the caption told after the page, at the refresh that shows it), the
  // farewell line and the burst's end.
  std::vector<std::string> told;
  for (const text::Announcement& a : run.page.announcements) {
    told.push_back(a.lines.empty() ? "" : a.lines.front());
  }
  EXPECT_EQ(told, (std::vector<std::string>{"DJ TYRN HARDCORE RECORDS", "Press a key...",
                                            "Coded by Mik Rovan in Tinkerpad Code :)",
                                            std::string(text::kSoundStartedCaption),
                                            "This intro is so bad that your PC will explode...!",
                                            std::string(text::kSoundStoppedCaption)}));
  ASSERT_EQ(run.page.announcements.size(), 6u);
  EXPECT_GE(run.page.announcements[1].at, *prompt);
  EXPECT_EQ(run.page.announcements[2].at, run.page.keys[0].first);
  EXPECT_EQ(run.page.announcements[3].at, run.page.keys[0].first);
}

struct InputCase {
  const char* name;
  std::function<void(PageRun&)> input;
  pc::Keystroke key;
  bool promptWaits;  // the show waits at the prompt before the key enters
};

class PageInput : public ::testing::TestWithParam<InputCase> {};

TEST_P(PageInput, AnswersThePromptAsTheRecorderReplaysIt) {
  const InputCase& c = GetParam();
  PageRun run(8 * 360000 + 1234);
  c.input(run);
  EXPECT_EQ(run.play(), 0);
  ASSERT_EQ(run.page.keys.size(), 1u);
  EXPECT_EQ(run.page.keys[0].second, c.key);
  const auto prompt = run.promptAt();
  EXPECT_EQ(prompt.has_value(), c.promptWaits);
  if (prompt) {
    EXPECT_GT(run.page.keys[0].first, *prompt);
  }
  const recorder::Recording recording = recorder::recordShow(replayOf(run, 8 * 360000 + 1234));
  expectSamePictures(run.page, recording);
  EXPECT_EQ(run.page.writes, speakerWrites(recording));
  expectTheRecordersLastPictureAtTheEnd(run.page, recording);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, PageInput,
    ::testing::Values(
        InputCase{"a tap at the prompt is Enter",
                  [](PageRun& run) { run.atPrompt([&run] { run.tapAt(run.page.nowMs() + 300); }); },
                  kEnter, true},
        InputCase{"a letter with its text",
                  [](PageRun& run) {
                    run.atPrompt([&run] { run.pressAt(run.page.nowMs() + 250, "KeyQ", 'q'); });
                  },
                  pc::Keystroke{0x10, 'q'}, true},
        InputCase{"a key typed during the animation answers the prompt at once",
                  [](PageRun& run) { run.pressAt(1700, "Space", ' '); }, pc::Keystroke{0x39, ' '},
                  false},
        InputCase{"taps during the animation give nothing",
                  [](PageRun& run) {
                    run.tapAt(1200);
                    run.tapAt(2100);
                    run.atPrompt([&run] { run.pressAt(run.page.nowMs() + 100, "Escape", 0); });
                  },
                  pc::Keystroke{0x01, 0x1B}, true}),
    [](const ::testing::TestParamInfo<InputCase>& param) {
      std::string name;
      for (const char* p = param.param.name; *p != 0; ++p) {
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      }
      return name;
    });

}  // namespace
}  // namespace front::web
