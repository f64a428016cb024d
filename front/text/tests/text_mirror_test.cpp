// The text mirror on the real show (the recorder's runs of it) and on small
// screens and port writes that show each rule.
#include "front/text/text_mirror.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/machine/machine.h"
#include "recorder/show_recording.h"

namespace {

using front::text::Announcement;
using front::text::TextMirror;
using Kind = Announcement::Kind;

// What the mirror tells of a recorded run: the frames the refreshes showed
// and the port writes, in time order (a frame before a write at the same
// moment), then the end.
std::vector<Announcement> mirrorOf(const recorder::Recording& r) {
  TextMirror mirror;
  std::vector<Announcement> all;
  auto take = [&all](std::vector<Announcement> some) {
    all.insert(all.end(), some.begin(), some.end());
  };
  std::size_t w = 0;
  for (const recorder::ShownFrame& shown : r.shown) {
    const pc::VideoFrame& frame = r.frames[shown.frame];
    for (; w < r.portWrites.size() && r.portWrites[w].at < frame.at; ++w) {
      take(mirror.portWrite(r.portWrites[w]));
    }
    take(mirror.refresh(frame));
  }
  for (; w < r.portWrites.size(); ++w) take(mirror.portWrite(r.portWrites[w]));
  take(mirror.finish(r.end));
  return all;
}

const std::vector<std::string> kTitle = {
    "DJ TYRN HARDCORE RECORDS", "http://www.djtyrn-hardcore.example", "dj@tyrnrec.example"};
const std::vector<std::string> kPrompt = {"Press a key..."};
const std::vector<std::string> kCredits = {"Coded by Mik Rovan in Tinkerpad Code :)",
                                           "",
                                           "Dj Tyrn Hardcore Records",
                                           "",
                                           "Beatstraat 9",
                                           "NL-1234 AB",
                                           "Tyrum",
                                           "",
                                           "dj@tyrnrec.example (if U want to send me songs)",
                                           "",
                                           "mr@tyrnrec.example (for normal email)",
                                           "",
                                           "",
                                           "(C) 2001 Dj Tyrn Hardcore Records"};
const std::vector<std::string> kFarewell = {"This intro is so bad that your PC will explode...!"};
const std::vector<std::string> kStarted = {std::string(front::text::kSoundStartedCaption)};
const std::vector<std::string> kStopped = {std::string(front::text::kSoundStoppedCaption)};

std::vector<Kind> kindsOf(const std::vector<Announcement>& all) {
  std::vector<Kind> kinds;
  for (const Announcement& a : all) kinds.push_back(a.kind);
  return kinds;
}
std::vector<std::vector<std::string>> linesOf(const std::vector<Announcement>& all) {
  std::vector<std::vector<std::string>> lines;
  for (const Announcement& a : all) lines.push_back(a.lines);
  return lines;
}

TEST(TextMirrorShow, TellsTheTitleOncePromptCreditsBurstAndFarewellInOrder) {
  const recorder::Recording r = recorder::recordShow(recorder::ShowSettings{});
  const std::vector<Announcement> all = mirrorOf(r);
  EXPECT_EQ(linesOf(all), (std::vector<std::vector<std::string>>{kTitle, kPrompt, kCredits,
                                                                 kStarted, kFarewell, kStopped}));
  ASSERT_EQ(all.size(), 6U);
  EXPECT_EQ(kindsOf(all),
            (std::vector<Kind>{Kind::screenText, Kind::screenText, Kind::screenText,
                               Kind::soundStarted, Kind::screenText, Kind::soundStopped}));
  // The title with the first frame, the prompt after the nineteenth, the
  // credits and the burst together at the key, the farewell and the stop at
  // the end.
  const recorder::ShowSettings defaults;
  EXPECT_EQ(all[0].at, 0);
  EXPECT_GT(all[1].at, all[0].at);
  EXPECT_EQ(all[2].at, all[1].at + defaults.keyAfterPrompt);
  EXPECT_EQ(all[3].at, all[2].at);
  EXPECT_EQ(all[4].at, r.end);
  EXPECT_EQ(all[5].at, r.end);
}

TEST(TextMirrorShow, AKeyTypedAheadSkipsThePromptNoRefreshShowed) {
  recorder::ShowSettings settings;
  settings.typeAhead = true;
  const std::vector<Announcement> all = mirrorOf(recorder::recordShow(settings));
  EXPECT_EQ(linesOf(all), (std::vector<std::vector<std::string>>{kTitle, kCredits, kStarted,
                                                                 kFarewell, kStopped}));
}

// Started in mode 3, the end sets the mode again at once after the farewell
// line: no refresh shows it, so it is not told, and the blank screen adds
// nothing.
TEST(TextMirrorShow, AFarewellBlankedBeforeAnyRefreshIsNotTold) {
  recorder::ShowSettings settings;
  settings.startBiosMode = 3;
  const std::vector<Announcement> all = mirrorOf(recorder::recordShow(settings));
  EXPECT_EQ(linesOf(all),
            (std::vector<std::vector<std::string>>{kTitle, kPrompt, kCredits, kStarted, kStopped}));
}

// A frame with texts at rows and columns (0-based), the rest blank.
struct Placed {
  int row;
  int column;
  std::string text;  // code page 437 bytes
};
pc::VideoFrame screen(std::uint64_t serial, const std::vector<Placed>& texts) {
  pc::VideoFrame f;
  f.serial = serial;
  f.at = static_cast<pc::Clocks>(serial) * 1000;
  for (const Placed& p : texts) {
    for (std::size_t i = 0; i < p.text.size(); ++i) {
      f.cells[static_cast<std::size_t>(p.row * f.columns + p.column) + i].character =
          static_cast<std::uint8_t>(p.text[i]);
    }
  }
  return f;
}

TEST(TextMirrorScreen, TellsWhatIsNewOnlyOnce) {
  struct Case {
    const char* what;
    std::vector<Placed> before;
    std::vector<Placed> after;
    std::vector<std::string> told;  // empty: nothing told
  };
  const std::vector<Case> cases = {
      {"a text that moves", {{1, 1, "TITLE"}}, {{2, 2, "TITLE"}}, {}},
      {"only the new line of two",
       {{1, 1, "TITLE"}},
       {{2, 2, "TITLE"}, {4, 0, "Press"}},
       {"Press"}},
      {"a second copy of a text", {{1, 1, "A"}}, {{1, 1, "A"}, {3, 1, "A"}}, {"A"}},
      {"a cleared screen", {{1, 1, "A"}}, {}, {}},
      {"blank rows kept between new texts, an old one left out",
       {{3, 0, "old"}},
       {{0, 0, "one"}, {3, 0, "old"}, {4, 0, "two"}, {6, 0, "three"}},
       {"one", "", "", "two", "", "three"}},
      {"a changed line", {{5, 0, "Press a key"}}, {{5, 0, "Press a key..."}}, {"Press a key..."}},
      {"the PC's glyphs as Unicode", {}, {{0, 0, "hi \x01 \xDB"}}, {"hi \u263A \u2588"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextMirror mirror;
    mirror.refresh(screen(1, c.before));
    const std::vector<Announcement> told = mirror.refresh(screen(2, c.after));
    if (c.told.empty()) {
      EXPECT_TRUE(told.empty());
    } else {
      ASSERT_EQ(told.size(), 1U);
      EXPECT_EQ(told[0].kind, Kind::screenText);
      EXPECT_EQ(told[0].at, 2000);
      EXPECT_EQ(told[0].lines, c.told);
    }
  }
}

TEST(TextMirrorScreen, ARefreshOfTheSameFrameAndATextThatComesBack) {
  TextMirror mirror;
  EXPECT_EQ(mirror.refresh(screen(1, {{0, 0, "A"}})).size(), 1U);
  EXPECT_TRUE(mirror.refresh(screen(1, {{0, 0, "A"}})).empty());
  EXPECT_TRUE(mirror.refresh(screen(2, {})).empty());
  EXPECT_EQ(linesOf(mirror.refresh(screen(3, {{9, 9, "A"}}))),
            (std::vector<std::vector<std::string>>{{"A"}}));
}

pc::PortWrite gate(pc::Clocks at, std::uint8_t value) {
  return {at, pc::port::kSpeakerGate, value};
}

TEST(TextMirrorSound, ABurstIsOneCaptionPairAcrossShortPauses) {
  constexpr pc::Clocks gap = TextMirror::kQuietGap;
  TextMirror mirror;
  std::vector<Announcement> all;
  auto take = [&all](std::vector<Announcement> some) {
    all.insert(all.end(), some.begin(), some.end());
  };
  take(mirror.portWrite({5, pc::port::kPitChannel2, 0x34}));  // a count alone sounds nothing
  take(mirror.portWrite(gate(10, 0x01)));                     // the gate without the data line
  take(mirror.portWrite(gate(20, 0x02)));                     // the data line without the gate
  ASSERT_TRUE(all.empty());
  take(mirror.portWrite(gate(100, 0x03)));
  take(mirror.portWrite(gate(200, 0x03)));  // written again while sounding
  take(mirror.portWrite(gate(300, 0x00)));
  take(mirror.advance(300 + gap - 1));
  take(mirror.portWrite(gate(300 + gap - 1, 0x4B)));  // back within the gap, other bits set
  take(mirror.portWrite(gate(1000 + gap, 0x48)));
  take(mirror.advance(1000 + 2 * gap - 1));
  ASSERT_EQ(all.size(), 1U);
  take(mirror.advance(1000 + 2 * gap));
  take(mirror.portWrite(gate(5000 + 3 * gap, 0x03)));  // a second burst
  take(mirror.finish(6000 + 3 * gap));
  EXPECT_EQ(kindsOf(all), (std::vector<Kind>{Kind::soundStarted, Kind::soundStopped,
                                             Kind::soundStarted, Kind::soundStopped}));
  EXPECT_EQ(all[0].at, 100);
  EXPECT_EQ(all[1].at, 1000 + gap);  // when it fell quiet, not when that was known
  EXPECT_EQ(all[2].at, 5000 + 3 * gap);
  EXPECT_EQ(all[3].at, 6000 + 3 * gap);  // still sounding at the end
  EXPECT_TRUE(mirror.finish(7000 + 3 * gap).empty());
}

TEST(TextMirrorSound, AQuietTheEndCutsShortIsToldAtItsStartAndAFrameAlsoMovesTime) {
  TextMirror mirror;
  mirror.portWrite(gate(100, 0x03));
  mirror.portWrite(gate(200, 0x00));
  const std::vector<Announcement> atEnd = mirror.finish(300);
  ASSERT_EQ(atEnd.size(), 1U);
  EXPECT_EQ(atEnd[0].at, 200);

  TextMirror other;
  other.portWrite(gate(100, 0x03));
  other.portWrite(gate(200, 0x00));
  pc::VideoFrame later = screen(1, {});
  later.at = 200 + TextMirror::kQuietGap;
  EXPECT_EQ(kindsOf(other.refresh(later)), (std::vector<Kind>{Kind::soundStopped}));
}

}  // namespace
