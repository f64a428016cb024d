/*
 * Feeds byte writes to the PC's timer and speaker ports through the decoders and checks what the
 * speaker does with them. SpeakerGate is tested on single bytes. SpeakerPorts gets one list of
 * stamped writes in order, because a mode word or half a count changes how later writes are read.
 * The last test runs such a list through tonesPlayed and compares the tones' starts, pitches,
 * divisors and lengths.
 */
#include "platform/pit/speaker_ports.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/sim/tones_played.h"

namespace pc {
namespace {

using Kind = SpeakerEvent::Kind;

// The upper six bits must not matter: 0xFC has both low bits clear and counts as off, 0x4F has
// both set and sounds. With just one of the two bits set the gate neither sounds nor is off.
TEST(SpeakerGate, ReadsTheTwoSpeakerBitsOfPort61hAndNothingElse) {
  struct Case {
    std::uint8_t value;
    SpeakerGate gate;
    bool sounds, off;
  };
  for (const Case& c :
       {Case{0x00, {false, false}, false, true}, Case{0x01, {true, false}, false, false},
        Case{0x02, {false, true}, false, false}, Case{0x03, {true, true}, true, false},
        Case{0xFC, {false, false}, false, true}, Case{0x4F, {true, true}, true, false}}) {
    const SpeakerGate g = SpeakerGate::fromByte(c.value);
    EXPECT_EQ(g, c.gate) << int{c.value};
    EXPECT_EQ(g.sounds(), c.sounds) << int{c.value};
    EXPECT_EQ(g.off(), c.off) << int{c.value};
  }
}

TEST(SpeakerPorts, TurnsStampedWritesIntoTheSpeakersEvents) {
  struct Step {
    PortWrite w;
    Kind kind;
    std::uint8_t mode = 3;
    std::uint32_t count = 0;
    SpeakerGate gate{};
  };
  const std::vector<Step> steps = {
      {{10, port::kPitControl, 0x36}, Kind::none},        // channel 0's mode word
      {{11, port::kPitChannel0, 0x12}, Kind::none},       // channel 0's count
      {{12, port::kPitControl, 0xB6}, Kind::modeSet, 3},  // channel 2, low then high, mode 3
      {{13, port::kPitChannel2, 0x97}, Kind::none},       // the low byte alone
      {{14, port::kPitControl, 0x80}, Kind::none},        // a latch: the byte order goes on
      {{15, port::kPitChannel2, 0x0A}, Kind::countLoaded, 3, 0x0A97},
      {{16, port::kSpeakerGate, 0x4B}, Kind::gateWritten, 3, 0, {true, true}},
      {{17, port::kSpeakerGate, 0x4B},
       Kind::gateWritten,
       3,
       0,
       {true, true}},  // unchanged: still told
      {{18, port::kPitChannel2, 0x00}, Kind::none},
      {{19, port::kPitChannel2, 0x00}, Kind::countLoaded, 3, 65536},  // 0 stands for 65536
      {{20, port::kPitControl, 0x9C}, Kind::modeSet, 6 - 4},  // mode 6 is mode 2; low byte only
      {{21, port::kPitChannel2, 0x40}, Kind::countLoaded, 2, 0x40},
      {{22, port::kCgaStatus, 0x03}, Kind::none},
      {{23, port::kSpeakerGate, 0x00}, Kind::gateWritten, 2, 0, {false, false}},
  };
  // One decoder takes the whole list, so the order of the steps matters: 0x97 at 13 waits for 0x0A
  // at 15 to make 0x0A97, and the mode 2 set at 20 is still reported with the gate write at 23.
  SpeakerPorts ports;
  for (const Step& s : steps) {
    const SpeakerEvent e = ports.decode(s.w);
    EXPECT_EQ(e.kind, s.kind) << "write at " << s.w.at;
    if (e.kind == Kind::none) continue;
    EXPECT_EQ(e.at, s.w.at);
    EXPECT_EQ(e.mode, s.mode) << "write at " << s.w.at;
    if (e.kind == Kind::countLoaded) {
      EXPECT_EQ(e.count, s.count) << "write at " << s.w.at;
    }
    if (e.kind == Kind::gateWritten) {
      EXPECT_EQ(e.gate, s.gate) << "write at " << s.w.at;
    }
  }
}

TEST(SpeakerPorts, OnlyTheSpeakersThreePortsAreItsOwn) {
  for (std::uint16_t p = 0; p < 0x400; ++p) {
    EXPECT_EQ(isSpeakerPort(p),
              p == port::kPitChannel2 || p == port::kPitControl || p == port::kSpeakerGate)
        << p;
  }
}

TEST(TonesPlayed, TakesItsDivisorsFromTheChannelsCountRegister) {
  const Clocks period = kPlayerPeriodClocks;
  const std::vector<PortWrite> writes = {
      {0, port::kPitControl, 0xB6},
      {0, port::kPitChannel2, 0x97},
      {1, port::kPitControl, 0x80},  // a latch between the bytes changes nothing
      {2, port::kPitChannel2, 0x0A},
      {3, port::kSpeakerGate, 0x03},
      {2 + 3 * period, port::kPitChannel2, 0x00},
      {2 + 3 * period, port::kPitChannel2, 0x00},  // 65536, kept as 0
      {2 + 5 * period, port::kSpeakerGate, 0x01},  // the data line alone: the tone goes on
      {2 + 7 * period, port::kSpeakerGate, 0x00},  // off: it ends
  };
  // The first tone starts at 2, where the high byte completes 0x0A97 (2711, and 1193180 / 2711 is
  // about 440 Hz), not at 3 where the gate opens. It lasts 3 periods, until the new count; the
  // second lasts 4, until the gate closes.
  const std::vector<sim::PlayedTone> expected = {
      {2, 440, 0x0A97, 3},
      {2 + 3 * period, 0, 0, 4},
  };
  EXPECT_EQ(sim::tonesPlayed(writes), expected);
}

}  // namespace
}  // namespace pc
