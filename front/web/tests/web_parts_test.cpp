// The web front-end's parts on their own, on the fake page: the pacer's
// sleeps, where the page's keys and taps go, and what the sound does when
// the page is held up or has no sound yet.
#include <gtest/gtest.h>

#include <cmath>

#include "front/web/tests/fake_page.h"
#include "front/web/web_front.h"
#include "front/web/web_pacer.h"
#include "front/web/web_sound.h"
#include "pixels/font.h"

namespace front::web {
namespace {

constexpr pc::Clocks kMs = pc::kTimerInputHz / 1000;  // a millisecond, near enough

TEST(WebPacer, SleepsToEachDeadlineAndCarriesNoOversleep) {
  FakePage page;
  page.timerLatenessMs = 3;
  WebPacer pacer(page);
  const double epoch = page.nowMs();
  pacer.sleepUntil(10 * kMs);
  EXPECT_GE(pacer.wallNow(), 10 * kMs);
  EXPECT_NEAR(page.nowMs() - epoch, 10 + 3, 1.0);
  // The next deadline is counted from machine time 0, not from the late wake.
  pacer.sleepUntil(20 * kMs);
  EXPECT_NEAR(page.nowMs() - epoch, 20 + 3, 1.0);
  // A deadline passed already: no sleep.
  const int sleeps = page.sleeps;
  pacer.sleepUntil(15 * kMs);
  EXPECT_EQ(page.sleeps, sleeps);
  EXPECT_EQ(pacer.nanosecondsUntil(15 * kMs), 0);
  EXPECT_NEAR(static_cast<double>(pacer.nanosecondsUntil(30 * kMs)), 7e6, 1e6);
}

TEST(WebPacer, GivesTheBrowserATurnWhileItCatchesUp) {
  FakePage page;
  WebPacer pacer(page);
  page.advance(500);  // the page was held up: the machine is half a second behind
  double lastTurn = page.nowMs();
  int turns = 0;
  for (pc::Clocks at = 0; at < 400 * kMs; at += kMs) {
    page.advance(0.2);  // each event's work
    const int before = page.zeroSleeps;
    pacer.sleepUntil(at);
    if (page.zeroSleeps != before) {
      EXPECT_LE(page.nowMs() - lastTurn, WebPacer::kLongestRunMs + 0.2);
      lastTurn = page.nowMs();
      ++turns;
    }
  }
  EXPECT_GE(turns, 1);
  EXPECT_LE(page.nowMs() - lastTurn, WebPacer::kLongestRunMs + 0.2);
}

// A machine that shows nothing of its own, for the front's keys.
struct Bench {
  FakePage page;
  PageHandles handles;
  pc::Machine machine{pc::MachineOptions{}, handles};
  pixels::Font font = pixels::loadFont(pixels::defaultFontPath());
  WebFront front{machine, page, font};
  Bench() {
    machine.setKeySource(&front);
    machine.addRefreshListener(&front);
    machine.addKeyListener(&front);
  }
};

TEST(WebFront, KeysWaitForTheNextRefreshAndAFlushDropsThem) {
  Bench b;
  b.machine.advanceTo(pc::refreshClock(1) + 100);
  EXPECT_EQ(b.front.keyDown("KeyA", 'a', modifier::kNumLock), KeyMeaning::Kind::kKeystroke);
  EXPECT_EQ(b.machine.keysWaiting(), 0u);  // the handler ran while the machine slept
  b.machine.advanceTo(pc::refreshClock(2));
  ASSERT_EQ(b.page.keys.size(), 1u);
  EXPECT_EQ(b.page.keys[0].first, pc::refreshClock(2));
  EXPECT_EQ(b.page.keys[0].second, (pc::Keystroke{0x1E, 'a'}));

  b.front.keyDown("KeyB", 'b', 0);
  b.front.flush();
  b.machine.advanceTo(pc::refreshClock(4));
  EXPECT_EQ(b.page.keys.size(), 1u);
}

TEST(WebFront, ATapIsEnterOnlyWhileTheShowWaitsForAKey) {
  Bench b;
  b.front.tapped();  // nothing waits for a key
  b.machine.advanceTo(pc::refreshClock(2));
  EXPECT_TRUE(b.page.keys.empty());

  b.page.inputAt(b.page.nowMs() + 40, [&b] { b.front.tapped(); });
  b.page.inputAt(b.page.nowMs() + 50, [&b] { b.front.tapped(); });  // a second tap, the same wait
  b.front.waitForKey(b.machine.keyInbox(), std::nullopt);
  EXPECT_EQ(b.front.state(), ShowState::kWaitingForKey);
  EXPECT_EQ(b.machine.keyInbox().waiting(), 1u);  // posted, entered at the next read
  EXPECT_TRUE(b.machine.pc().keyboard.peekKeystroke(true));
  ASSERT_EQ(b.page.keys.size(), 1u);
  EXPECT_EQ(b.page.keys[0].second, (pc::Keystroke{0x1C, 0x0D}));
  EXPECT_EQ(b.front.state(), ShowState::kRunning);

  b.front.showEnded();
  b.front.tapped();
  EXPECT_EQ(b.front.keyDown("KeyA", 'a', 0), KeyMeaning::Kind::kKeystroke);
  b.machine.advanceTo(pc::refreshClock(40));
  EXPECT_EQ(b.page.keys.size(), 1u);
}

TEST(WebFront, AWaitForAKeyEndsAtItsTimeoutAndTheMachineResumesAtTheDeadline) {
  Bench b;
  b.page.timerLatenessMs = 4;
  WebPacer pacer(b.page);
  WebFront front(b.machine, b.page, b.font, &pacer);
  const pc::Clocks deadline = 25 * kMs;
  const double start = b.page.nowMs();
  front.waitForKey(b.machine.keyInbox(), pacer.nanosecondsUntil(deadline));
  EXPECT_GE(b.page.nowMs() - start, 25.0);
  // The browser woke it late; the machine's time is the deadline's.
  EXPECT_EQ(pacer.wallNow(), deadline);
  EXPECT_GT(pacer.wallNow(), deadline);  // once: the wall clock reads on

  // A key ends the wait at its own moment.
  b.page.inputAt(b.page.nowMs() + 10, [&front] { front.keyDown("KeyA", 'a', 0); });
  front.waitForKey(b.machine.keyInbox(), pacer.nanosecondsUntil(200 * kMs));
  EXPECT_GT(pacer.wallNow(), 35 * kMs);
  EXPECT_LT(pacer.wallNow(), 45 * kMs);
}

// The speaker sounding a tone from machine time 0.
void soundATone(WebSound& sound) {
  sound.portWrite({0, pc::port::kPitControl, 0xB6});
  sound.portWrite({0, pc::port::kPitChannel2, 0xA9});  // 1193180 / 1193 Hz: about 1 kHz
  sound.portWrite({0, pc::port::kPitChannel2, 0x04});
  sound.portWrite({0, pc::port::kSpeakerGate, 0x33});
}

TEST(WebSound, PlaysNothingBeforeTheAudioRunsAndEachSampleAtItsFrame) {
  FakePage page;
  WebPacer pacer(page);
  WebSound sound(page, [&pacer] { return pacer.wallNow(); });
  soundATone(sound);
  page.advance(100);
  sound.renderUntil(pacer.wallNow());
  EXPECT_TRUE(page.blocks.empty());
  EXPECT_GT(sound.samplesRendered(), 4000);

  page.startAudio(7.0);
  for (int i = 0; i < 10; ++i) {
    page.advance(1000.0 / 70);
    sound.renderUntil(pacer.wallNow());
  }
  ASSERT_EQ(page.blocks.size(), 10u);
  // Machine time t plays at the audio clock's reading at t, plus the delay:
  // the audio clock read 7 s a tenth of a second after machine time 0.
  const double rate = speaker::SpeakerSound::kSampleRate;
  const auto& first = page.blocks.front();
  EXPECT_NEAR(first.when,
              7.0 - 0.1 + WebSound::kDelaySeconds + static_cast<double>(first.first) / rate,
              1 / rate);
  for (std::size_t i = 1; i < page.blocks.size(); ++i) {
    const auto& b = page.blocks[i];
    const auto& a = page.blocks[i - 1];
    EXPECT_EQ(b.first, a.first + static_cast<std::int64_t>(a.samples.size()));
    EXPECT_EQ(std::llround(b.when * rate),
              std::llround(a.when * rate) + static_cast<std::int64_t>(a.samples.size()));
  }
}

TEST(WebSound, ABlockTooLateLosesOnlyThePartWhoseMomentHasPassed) {
  FakePage page;
  WebPacer pacer(page);
  WebSound sound(page, [&pacer] { return pacer.wallNow(); });
  soundATone(sound);
  page.startAudio();
  page.advance(1000.0 / 70);
  sound.renderUntil(pacer.wallNow());
  ASSERT_EQ(page.blocks.size(), 1u);
  const double rate = speaker::SpeakerSound::kSampleRate;
  const std::int64_t base = std::llround(page.blocks[0].when * rate) - page.blocks[0].first;

  page.advance(400);  // held up for far longer than the delay
  sound.renderUntil(pacer.wallNow());
  ASSERT_GE(page.blocks.size(), 2u);
  const auto& late = page.blocks[1];
  // Still on the same frames: sample n at base + n, from the first sample
  // whose moment has not passed.
  EXPECT_EQ(std::llround(late.when * rate), base + late.first);
  EXPECT_GE(late.when, *page.audioTime() + WebSound::kLeadSeconds - 1 / rate);
  EXPECT_LT(late.when, *page.audioTime() + WebSound::kLeadSeconds + 1 / rate);
  // The samples from there on were all rendered and are played, block
  // after block.
  for (std::size_t i = 2; i < page.blocks.size(); ++i) {
    const auto& a = page.blocks[i - 1];
    EXPECT_EQ(page.blocks[i].first, a.first + static_cast<std::int64_t>(a.samples.size()));
    EXPECT_EQ(std::llround(page.blocks[i].when * rate), base + page.blocks[i].first);
  }
  const auto& end = page.blocks.back();
  EXPECT_EQ(end.first + static_cast<std::int64_t>(end.samples.size()), sound.samplesRendered());
}

TEST(WebSound, AMinuteOfSilenceBeforeTheAudioCostsNothingAndTheToneAfterItIsTheRenderers) {
  FakePage page;
  WebPacer pacer(page);
  WebSound sound(page, [&pacer] { return pacer.wallNow(); });
  page.advance(60'000);  // a minute at the prompt
  sound.renderUntil(pacer.wallNow());
  EXPECT_TRUE(page.blocks.empty());
  EXPECT_GT(sound.samplesRendered(), 59 * speaker::SpeakerSound::kSampleRate);

  page.startAudio();  // the prompt's key
  const pc::Clocks on = pacer.wallNow();
  const std::vector<pc::PortWrite> writes = {{on, pc::port::kPitControl, 0xB6},
                                             {on, pc::port::kPitChannel2, 0xA9},
                                             {on, pc::port::kPitChannel2, 0x04},
                                             {on, pc::port::kSpeakerGate, 0x33}};
  for (const auto& w : writes) sound.portWrite(w);
  for (int refresh = 0; refresh < 20; ++refresh) {
    page.advance(1000.0 / 70);
    sound.renderUntil(pacer.wallNow());
  }
  ASSERT_FALSE(page.blocks.empty());

  speaker::SpeakerSound native(0);
  for (const auto& w : writes) native.write(w);
  const auto& last = page.blocks.back();
  std::vector<float> expected(static_cast<std::size_t>(last.first) + last.samples.size());
  native.render(expected.data(), expected.size());
  speaker::SpeakerSound grid(0);
  EXPECT_LE(page.blocks.front().first, grid.samplesBefore(on));
  for (const auto& block : page.blocks) {
    EXPECT_LE(block.samples.size(), WebSound::kLongestBlock);
    for (std::size_t i = 0; i < block.samples.size(); ++i) {
      ASSERT_EQ(block.samples[i], expected[static_cast<std::size_t>(block.first) + i])
          << "sample " << block.first + static_cast<std::int64_t>(i);
    }
  }
}

TEST(WebSound, TheEndPlaysOutTheLastStep) {
  FakePage page;
  WebPacer pacer(page);
  WebSound sound(page, [&pacer] { return pacer.wallNow(); });
  page.startAudio();
  soundATone(sound);
  page.advance(50);
  const pc::Clocks off = pacer.wallNow();
  sound.portWrite({off, pc::port::kSpeakerGate, 0x30});
  sound.finish(off);
  speaker::SpeakerSound grid(0);
  EXPECT_EQ(sound.samplesRendered(), grid.samplesToSettle(off));
  ASSERT_FALSE(page.blocks.empty());
  EXPECT_EQ(page.blocks.back().first + static_cast<std::int64_t>(page.blocks.back().samples.size()),
            sound.samplesRendered());
  EXPECT_EQ(page.blocks.back().samples.back(), 0.0F);
}

}  // namespace
}  // namespace front::web
