// The BIOS's time of day: the count of timer interrupts since midnight in
// the BIOS data area (0040:006C, a dword), advanced by the BIOS's handler of
// IRQ0 (vector 08h) and read by DOS.
//
// The count wraps to 0 when it reaches 1800B0h (1,573,040 ticks: the
// 24 hours of 1193180 / 65536 Hz rounded to a whole count), and the BIOS
// then sets the midnight flag at 0040:0070.
#pragma once

#include <cstdint>

#include "platform/pc.h"

namespace pc::bios {

inline constexpr std::uint32_t kTicksPerDay = 0x1800B0;
inline constexpr std::int64_t kMicrosecondsPerDay = 86'400'000'000;

std::uint32_t tickCount(const Memory& memory);
void setTickCount(Memory& memory, std::uint32_t ticks);

// Where the BIOS stands when the machine is switched on at a time of day:
// the whole ticks since midnight, and how far into the current tick it is.
struct TickPhase {
  std::uint32_t ticks = 0;
  Clocks intoTick = 0;  // 0 to 65535 clocks since the last tick
  friend bool operator==(const TickPhase&, const TickPhase&) = default;
};
// `microseconds` since midnight, 0 to a day (a later value is taken modulo
// a day).
TickPhase tickPhaseAt(std::int64_t microseconds);

// The BIOS's handler of the timer interrupt: counts one tick (wrapping at
// midnight), calls INT 1Ch, and ends the interrupt at the controller.
void timerTick(Memory& memory, Cpu& cpu);

}  // namespace pc::bios
