// The moments of the monitor's refreshes in the files' units: the VGA
// refreshes the text screen 70 times a second, refresh k at machine time
// k * 1193180 / 70 clocks exactly.
#pragma once

#include <cstdint>

#include "platform/machine/machine.h"

namespace recorder {

using pc::kRefreshHz;
// The first refresh at or after machine time t.
using pc::refreshAtOrAfter;

// Microseconds from refresh 0 to refresh k, rounded to nearest.
std::int64_t refreshMicroseconds(std::int64_t refresh);

// Centiseconds from refresh 0 to refresh k, rounded to nearest.
std::int64_t refreshCentiseconds(std::int64_t refresh);

}  // namespace recorder
