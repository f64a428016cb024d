#include "platform/bios/timer_tick.h"

namespace pc::bios {

std::uint32_t tickCount(const Memory& memory) {
  return static_cast<std::uint32_t>(memory.readWord(seg::kBiosData, bda::kTickCount)) |
         static_cast<std::uint32_t>(memory.readWord(seg::kBiosData, bda::kTickCount + 2)) << 16;
}

void setTickCount(Memory& memory, std::uint32_t ticks) {
  memory.writeWord(seg::kBiosData, bda::kTickCount, static_cast<std::uint16_t>(ticks & 0xFFFF));
  memory.writeWord(seg::kBiosData, bda::kTickCount + 2, static_cast<std::uint16_t>(ticks >> 16));
}

TickPhase tickPhaseAt(std::int64_t microseconds) {
  microseconds %= kMicrosecondsPerDay;
  if (microseconds < 0) microseconds += kMicrosecondsPerDay;
  // Timer clocks since midnight: at most 1.031e11, far inside 64 bits even
  // before the division.
  const Clocks clocks = microseconds * kTimerInputHz / 1'000'000;
  const auto ticks = static_cast<std::uint32_t>(clocks / kClockTickClocks);
  // The last 2 ms of the day lie past the BIOS's wrap: the count is 0 there.
  if (ticks >= kTicksPerDay) return TickPhase{0, clocks - Clocks{kTicksPerDay} * kClockTickClocks};
  return TickPhase{ticks, clocks % kClockTickClocks};
}

void timerTick(Memory& memory, Cpu& cpu) {
  std::uint32_t ticks = tickCount(memory) + 1;
  if (ticks >= kTicksPerDay) {
    ticks = 0;
    memory.write(seg::kBiosData, bda::kMidnight, 1);
  }
  setTickCount(memory, ticks);
  cpu.softwareInterrupt(vec::kUserTick);
  cpu.out(port::kPicCommand, 0x20);
}

}  // namespace pc::bios
