// The 8253 programmable interval timer, as the PC wires it:
//
//   channel 0  the system timer: its output is IRQ0, at 1193180 / count Hz
//              (the BIOS programs count 0 = 65536: 18.2 ticks a second)
//   channel 1  memory refresh (never touched by the program)
//   channel 2  the speaker's tone, gated by port 61h bit 0
//
// Channel 0 is kept as the clock of its next interrupt. A new count starts a
// fresh period at the clock of the write that completes it (the program
// always writes a whole new count, so the one-period lag of the chip's own
// reload is not modelled). Channel 2's count is kept for whoever reads the
// speaker back; its sound is the speaker renderer's business.
#pragma once

#include <cstdint>

#include "platform/pc.h"
#include "platform/pit/count_register.h"

namespace pc {

class TimerChip {
 public:
  // The first interrupt of channel 0 comes at `firstInterrupt` (the phase
  // the machine was switched on at), then every count.
  explicit TimerChip(Clocks firstInterrupt = kClockTickClocks) : nextInterrupt_(firstInterrupt) {}

  // A write to port 40h, 42h or 43h at machine time `at`; others are ignored.
  void write(Clocks at, std::uint16_t port, std::uint8_t value) {
    const CountRegisterEvent zero = channel0_.write(port, value);
    if (zero.kind == CountRegisterEvent::Kind::countLoaded) {
      channel0Count_ = zero.count;
      nextInterrupt_ = at + channel0Count_;
    }
    const CountRegisterEvent two = channel2_.write(port, value);
    if (two.kind == CountRegisterEvent::Kind::countLoaded) channel2Count_ = two.count;
  }

  // The clock of channel 0's next interrupt.
  Clocks nextInterrupt() const { return nextInterrupt_; }
  // That interrupt has been raised: the next comes one period later.
  void interruptRaised() { nextInterrupt_ += channel0Count_; }

  // 1 to 65536.
  std::uint32_t channel0Count() const { return channel0Count_; }
  std::uint32_t channel2Count() const { return channel2Count_; }

 private:
  CountRegister channel0_{0};
  CountRegister channel2_{2};
  std::uint32_t channel0Count_ = 65536;
  std::uint32_t channel2Count_ = 65536;
  Clocks nextInterrupt_;
};

}  // namespace pc
