#include "services/time_of_day.h"

namespace services {

common::Single timeOfDay(pc::Dos& dos) {
  const pc::SystemTime time = dos.systemTime();
  // Hundredths since midnight, at most 8,639,999: exact in any integer type.
  const std::int32_t hundredths =
      ((std::int32_t{time.hour} * 60 + time.minute) * 60 + time.second) * 100 + time.hundredths;
  return secondsSinceMidnight(hundredths);
}

common::Single secondsSinceMidnight(std::int32_t hundredths) {
  // Hundredths are below 2^24 and so exact as a single: this is one division
  // of two singles, rounded once, to the single nearest hundredths / 100.
  // Rounding the quotient to a 64-bit significand first and to single after
  // gives the same single. The quotient is never a midpoint between two
  // singles (below 2^17 those are odd multiples of 2^-8 or finer, and the
  // quotient is a multiple of 1/100), and it lies at least 1/200 of a
  // single's step from one, far more than the 2^-41 of a step by which the
  // rounding to 64 bits can move it.
  return static_cast<common::Single>(hundredths) / common::Single{100};
}

}  // namespace services
