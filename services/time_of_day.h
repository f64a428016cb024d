// The time of day, as seconds since midnight.
#pragma once

#include <cstdint>

#include "common/real.h"
#include "platform/pc.h"

namespace services {

// Seconds since midnight to the hundredth, read from DOS's system time at the
// moment of the call (DOS counts timer interrupts, so all readings within one
// ClockTick are equal). From 0 to 86399.9921875, the single nearest 86399.99.
common::Single timeOfDay(pc::Dos& dos);

// The reading for a count of hundredths since midnight (0 to 8,639,999): the
// single nearest hundredths / 100.
common::Single secondsSinceMidnight(std::int32_t hundredths);

}  // namespace services
