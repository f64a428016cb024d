// The captions of the speaker's sound: where it sounds, from the port
// writes; the bursts; the WebVTT file; and the show's own burst.
#include "recorder/captions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pit/tones_played.h"
#include "recorder/show_recording.h"

namespace {

using pc::PortWrite;
using recorder::Caption;
using recorder::Sounding;

// A tone of `divisor` loaded at `at` (mode 3, low byte then high byte).
void tone(std::vector<PortWrite>& w, pc::Clocks at, std::uint16_t divisor) {
  w.push_back({at, pc::port::kPitControl, 0xB6});
  w.push_back({at, pc::port::kPitChannel2, static_cast<std::uint8_t>(divisor & 0xFF)});
  w.push_back({at, pc::port::kPitChannel2, static_cast<std::uint8_t>(divisor >> 8)});
}
void gate(std::vector<PortWrite>& w, pc::Clocks at, std::uint8_t bits) {
  w.push_back({at, pc::port::kSpeakerGate, bits});
}

TEST(Soundings, TheSpeakerSoundsWhileGatedOnWithACount) {
  struct Case {
    const char* what;
    std::vector<PortWrite> writes;
    pc::Clocks end;
    std::vector<Sounding> expected;
  };
  std::vector<Case> cases;
  {
    Case c{"count, then gate on and off", {}, 10'000, {{100, 500}}};
    tone(c.writes, 50, 1000), gate(c.writes, 100, 3), gate(c.writes, 500, 0);
    cases.push_back(c);
  }
  {
    Case c{"gate on first: sound from the count", {}, 10'000, {{200, 900}}};
    gate(c.writes, 100, 3), tone(c.writes, 200, 1000), gate(c.writes, 900, 0);
    cases.push_back(c);
  }
  {
    Case c{"a new count while sounding is a new tone", {}, 10'000, {{100, 300}, {300, 700}}};
    tone(c.writes, 100, 1000), gate(c.writes, 100, 3), tone(c.writes, 300, 2000);
    gate(c.writes, 700, 0);
    cases.push_back(c);
  }
  {
    Case c{"one bit alone sounds nothing", {}, 10'000, {}};
    tone(c.writes, 100, 1000), gate(c.writes, 100, 1), gate(c.writes, 200, 2);
    gate(c.writes, 300, 0);
    cases.push_back(c);
  }
  {
    Case c{"gate without a count sounds nothing", {}, 10'000, {}};
    gate(c.writes, 100, 3), gate(c.writes, 200, 0);
    cases.push_back(c);
  }
  {
    Case c{"a sound left on ends with the show", {}, 5'000, {{100, 5'000}}};
    tone(c.writes, 100, 1000), gate(c.writes, 100, 3);
    cases.push_back(c);
  }
  {
    Case c{"other bits of 61h and other ports do not matter", {}, 10'000, {{100, 400}}};
    tone(c.writes, 50, 1000), gate(c.writes, 100, 0x4F);
    c.writes.push_back({200, 0x40, 0x12});
    gate(c.writes, 400, 0x4C);
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    EXPECT_EQ(recorder::soundings(c.writes, c.end), c.expected) << c.what;
  }
}

TEST(SoundCaptions, SoundsCloserThanTheGapAreOneBurst) {
  const pc::Clocks gap = recorder::kBurstGap;
  const std::string beep(recorder::kOneBeepCaption), burst(recorder::kBurstCaption);
  EXPECT_EQ(recorder::soundCaptions({}), std::vector<Caption>{});
  EXPECT_EQ(recorder::soundCaptions({{100, 200}}), (std::vector<Caption>{{100, 200, beep}}));
  // Touching, and just within the gap: one burst to the end of the last.
  EXPECT_EQ(recorder::soundCaptions({{100, 200}, {200, 300}, {299 + gap, 400 + gap}}),
            (std::vector<Caption>{{100, 400 + gap, burst}}));
  // A silence of the whole gap parts them.
  EXPECT_EQ(recorder::soundCaptions({{100, 200}, {200, 300}, {300 + gap, 400 + gap}}),
            (std::vector<Caption>{{100, 300, burst}, {300 + gap, 400 + gap, beep}}));
}

TEST(WebVtt, TimesAndCues) {
  EXPECT_EQ(recorder::webVttTime(0), "00:00:00.000");
  EXPECT_EQ(recorder::webVttTime(3'723'004), "01:02:03.004");
  EXPECT_EQ(recorder::webVttTime(100 * 3'600'000LL), "100:00:00.000");
  EXPECT_EQ(recorder::captionMilliseconds(pc::kTimerInputHz), 1000);
  EXPECT_EQ(recorder::captionMilliseconds(1193), 1);  // 0.9998 ms
  EXPECT_EQ(recorder::captionMilliseconds(596), 0);   // 0.4995 ms
  EXPECT_EQ(recorder::webVttFile({}), "WEBVTT\n");
  EXPECT_EQ(recorder::webVttFile({{pc::kTimerInputHz * 3 / 2, pc::kTimerInputHz * 2, "[x]"}}),
            "WEBVTT\n\n00:00:01.500 --> 00:00:02.000\n[x]\n");
}

// The show plays one burst of random tones: one caption, from its first tone
// to the end of its last, within the show.
TEST(SoundCaptions, TheShowHasOneBurstFromItsFirstToneToItsEnd) {
  const recorder::Recording recording = recorder::recordShow(recorder::ShowSettings{});
  const std::vector<pc::PlayedTone> tones = pc::tonesPlayed(recording.portWrites);
  ASSERT_GT(tones.size(), 10u);
  const std::vector<Caption> captions =
      recorder::soundCaptions(recorder::soundings(recording.portWrites, recording.end));
  ASSERT_EQ(captions.size(), 1u);
  EXPECT_EQ(captions[0].text, recorder::kBurstCaption);
  EXPECT_EQ(captions[0].start, tones.front().start);
  const pc::Clocks lastEnd = tones.back().start + tones.back().periods * pc::kPlayerPeriodClocks;
  // The last tone's end, to within the player period its length is counted in.
  EXPECT_GE(captions[0].end, lastEnd);
  EXPECT_LT(captions[0].end, lastEnd + pc::kPlayerPeriodClocks);
  EXPECT_LE(captions[0].end, recording.end);

  // The writer told the port writes as they come writes the same captions.
  recorder::StringSink sink;
  recorder::WebVttWriter writer(sink);
  for (const pc::PortWrite& w : recording.portWrites) writer.portWritten(w);
  recorder::ShowEnd end;
  end.end = recording.end;
  writer.end(end);
  EXPECT_EQ(sink.bytes(), recorder::webVttFile(captions));
  EXPECT_NE(sink.bytes().find(" --> "), std::string::npos);
}

}  // namespace
