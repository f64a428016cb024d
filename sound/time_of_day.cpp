#include "sound/time_of_day.h"

namespace sound {

common::Single timeOfDay(pc::Dos& dos) {
  const pc::SystemTime time = dos.systemTime();
  // Hundredths since midnight, at most 8,639,999: exact in any integer type.
  const std::int32_t hundredths =
      ((std::int32_t{time.hour} * 60 + time.minute) * 60 + time.second) * 100 + time.hundredths;
  return secondsSinceMidnight(hundredths);
}

common::Single secondsSinceMidnight(std::int32_t hundredths) {
  // The division is the only rounding. Rounding first to the 64-bit
  // significand and then to single gives the correctly rounded single here:
  // a quotient of hundredths never lies within 2^-64 of a midpoint between
  // two singles.
  return common::storeSingle(static_cast<common::Extended>(hundredths) / 100.0L);
}

}  // namespace sound
