/*
 * Checks the simulated PC as a program would meet it: clock ticks, DOS time, a reprogrammed timer,
 * keys, processor time, process end and memory. Each test builds its own SimPc, so nothing carries
 * over between them. Those about time move the machine to exact clocks, often one clock before an
 * event and then onto it, to pin down when it happens.
 */
#include "platform/sim/sim_pc.h"

#include <gtest/gtest.h>

namespace pc::sim {
namespace {

TEST(SimPc, TimerInterruptCountsClockTicksAtTheNormalRate) {
  SimOptions options;
  options.startHundredths = 0;  // as a tick begins
  SimPc sim(options);
  const std::uint32_t start = sim.biosTicks();
  // One clock short of the tenth boundary only nine ticks have been counted; the next call shows
  // that advanceTo also runs an interrupt due exactly at its target.
  sim.advanceTo(kClockTickClocks * 10 - 1);
  EXPECT_EQ(sim.biosTicks(), start + 9);
  sim.advanceTo(kClockTickClocks * 10);
  EXPECT_EQ(sim.biosTicks(), start + 10);
}

TEST(SimPc, SystemTimeStepsOncePerTickFromTheTickCount) {
  SimOptions options;
  options.startHundredths = 0;
  SimPc sim(options);
  EXPECT_EQ(sim.pc().dos.systemTime(), (SystemTime{0, 0, 0, 0}));
  sim.advanceTo(kClockTickClocks - 1);
  EXPECT_EQ(sim.pc().dos.systemTime(), (SystemTime{0, 0, 0, 0}));
  sim.advanceTo(kClockTickClocks);
  EXPECT_EQ(sim.pc().dos.systemTime(), (SystemTime{0, 0, 0, 5}));
  sim.advanceTo(kClockTickClocks * 2);
  EXPECT_EQ(sim.pc().dos.systemTime(), (SystemTime{0, 0, 0, 10}));
  sim.advanceTo(kClockTickClocks * 3);
  EXPECT_EQ(sim.pc().dos.systemTime(), (SystemTime{0, 0, 0, 16}));
}

TEST(SimPc, SwitchedOnPartwayThroughATickTheFirstTickCompletesIt) {
  // Noon is 786520 ticks and 1280 clocks after midnight: DOS reads the
  // count, 11:59:59.99, until the tick completes 64256 clocks later.
  SimOptions options;
  options.startHundredths = 12 * 360000;
  SimPc sim(options);
  EXPECT_EQ(sim.biosTicks(), 786'520u);
  EXPECT_EQ(sim.pc().dos.systemTime(), (SystemTime{11, 59, 59, 99}));
  sim.advanceTo(64'255);
  EXPECT_EQ(sim.biosTicks(), 786'520u);
  // 1280 of the tick's 65536 clocks had passed at power-on, which leaves 64256. The new count of
  // 786521 ticks is 43200.054 seconds, hence the reading of 12:00:00.05 below.
  sim.advanceTo(64'256);
  EXPECT_EQ(sim.biosTicks(), 786'521u);
  EXPECT_EQ(sim.pc().dos.systemTime(), (SystemTime{12, 0, 0, 5}));
}

TEST(SimPc, SystemTimeWrapsAtMidnight) {
  // 23:59:59.99 is tick 1573039, 9372 clocks before the count reaches
  // 1800B0h and wraps.
  SimOptions options;
  options.startHundredths = 8'639'999;
  SimPc sim(options);
  EXPECT_EQ(sim.pc().dos.systemTime(), (SystemTime{23, 59, 59, 94}));
  sim.advanceTo(9'371);
  EXPECT_EQ(sim.biosTicks(), 1'573'039u);
  // The day's 1573040 ticks end 2560 clocks before 86400 seconds are up. The start lies 11932
  // clocks before that moment, and 11932 - 2560 = 9372.
  sim.advanceTo(9'372);
  EXPECT_EQ(sim.biosTicks(), 0u);
  EXPECT_EQ(sim.pc().dos.systemTime(), (SystemTime{0, 0, 0, 0}));
  // The wrap also leaves a mark in the BIOS data area, since the count alone cannot tell that a
  // day has passed.
  EXPECT_EQ(sim.memory().read(seg::kBiosData, bda::kMidnight), 1);
}

TEST(SimPc, ReprogrammedTimerInterruptsAtTheNewRate) {
  SimPc sim;
  int fast = 0;
  // The lambda captures nothing and gets its state through the context pointer, so `context` has
  // to live as long as the vector may be called.
  auto handler = [](void* context) {
    auto& self = *static_cast<std::pair<SimPc*, int*>*>(context);
    ++*self.second;
    // Without this end of interrupt the controller would keep the first request in service and
    // deliver no other.
    self.first->pc().cpu.out(port::kPicCommand, 0x20);
  };
  std::pair<SimPc*, int*> context{&sim, &fast};
  Cpu& cpu = sim.pc().cpu;
  cpu.setVector(vec::kTimer, InterruptHandler{handler, &context});
  sim.advanceTo(100);
  // Channel 0 starts out taking the low byte first, so these two writes make 0x0800. The new
  // period begins with the second one, at clock 100, which is why the times below are counted from
  // there.
  cpu.out(port::kPitChannel0, 0x00);
  cpu.out(port::kPitChannel0, 0x08);  // count 2048
  sim.advanceTo(100 + kPlayerPeriodClocks * 5);
  EXPECT_EQ(fast, 5);
  cpu.out(port::kPicMask, 0x01);  // IRQ0 masked: nothing arrives
  sim.advanceTo(100 + kPlayerPeriodClocks * 9);
  EXPECT_EQ(fast, 5);
  // Periods six to nine ended under the mask, but the controller holds a single request, so the
  // count rises by one and not by four. It is delivered inside this write, with no advanceTo.
  cpu.out(port::kPicMask, 0x00);  // the latched request arrives at the unmask
  EXPECT_EQ(fast, 6);
}

TEST(SimPc, ScriptedKeysReachTheBufferAtTheirTime) {
  SimPc sim;
  sim.scriptKey(1000, Keystroke{0x1E, 'a'});
  KeyboardBios& keyboard = sim.pc().keyboard;
  EXPECT_FALSE(keyboard.peekKeystroke(true));
  sim.advanceTo(999);
  EXPECT_FALSE(keyboard.peekKeystroke(true));
  sim.advanceTo(1000);
  ASSERT_TRUE(keyboard.peekKeystroke(true));
  EXPECT_EQ(keyboard.takeKeystroke(true), (Keystroke{0x1E, 'a'}));
  // The buffer is empty and no scripted key is left, so a wait could not end; it throws instead of
  // hanging.
  EXPECT_THROW(keyboard.waitForKeystroke(), Stalled);
}

TEST(SimPc, KeyAfterWaitCountsFromTheFirstWait) {
  SimPc sim;
  sim.scriptKeyAfterWait(kTimerInputHz, Keystroke{0x1C, 0x0D});
  sim.advanceTo(5000);
  KeyboardBios& keyboard = sim.pc().keyboard;
  EXPECT_FALSE(keyboard.peekKeystroke(true));
  // The delay starts at this wait, at clock 5000, and not when the key was scripted at clock 0.
  // The wait itself moves machine time on to the key.
  keyboard.waitForKeystroke();
  EXPECT_EQ(sim.now(), 5000 + kTimerInputHz);
  EXPECT_EQ(keyboard.takeKeystroke(true), (Keystroke{0x1C, 0x0D}));
}

TEST(SimPc, BufferHoldsFifteenKeystrokes) {
  SimPc sim;
  for (int i = 0; i < 20; ++i)
    sim.scriptKey(10, Keystroke{0x1E, static_cast<std::uint8_t>('a' + i)});
  sim.advanceTo(10);
  // The PC's keyboard buffer is a ring of 16 entries with one kept empty, to tell full from empty,
  // so five of the twenty keys find no room.
  EXPECT_EQ(sim.keysWaiting(), 15u);
}

TEST(SimPc, EmptyLoopPassesCostTenMicroseconds) {
  SimPc sim;
  for (int i = 0; i < 100'000; ++i) sim.pc().cpu.emptyLoopPass();
  // Ten microseconds are 11.9318 clocks. Rounding each pass to 12 would end at 1,200,000 instead
  // of 1,193,180, so the fractions must be carried along.
  EXPECT_EQ(sim.now(), kTimerInputHz);  // one second, no drift from the fractions
}

TEST(SimPc, TerminateEndsTheProcessWithItsStatus) {
  SimPc sim;
  try {
    sim.pc().dos.terminate(0);
    // Reached only if terminate returned; it has to leave by throwing ProcessEnded.
    FAIL();
  } catch (const ProcessEnded& ended) {
    EXPECT_EQ(ended.status, 0);
  }
}

TEST(SimPc, AllocationFailsWhenMemoryRunsOut) {
  SimOptions options;
  options.memoryBytes = 300;
  SimPc sim(options);
  std::uint8_t* block = sim.pc().dos.allocate(256);
  ASSERT_NE(block, nullptr);
  // The first block leaves 44 of the 300 bytes, too few for a second; releasing it makes room
  // again.
  EXPECT_EQ(sim.pc().dos.allocate(256), nullptr);
  sim.pc().dos.release(block);
  EXPECT_NE(sim.pc().dos.allocate(256), nullptr);
}

}  // namespace
}  // namespace pc::sim
