#include "common/real.h"

#include <cfenv>
#include <cmath>

#include "common/run_error.h"

namespace common {

Extended floorReal(Extended r) {
  return std::floor(r);
}

std::int16_t roundToInt16(Extended r) {
  // The arithmetic mode is round to nearest, ties to even, for the whole run;
  // nearbyint follows it without raising the inexact flag.
  const Extended rounded = std::nearbyint(r);
  if (!(rounded >= -32768.0L && rounded <= 32767.0L)) {  // also catches NaN
    throw RunError(ErrorCode::kOverflow);
  }
  return static_cast<std::int16_t>(rounded);
}

}  // namespace common
