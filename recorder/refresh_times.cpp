/*
 * Converts each refresh number directly from refresh 0, so rounding errors do not add up.
 */
#include "recorder/refresh_times.h"

namespace recorder {

std::int64_t refreshMicroseconds(std::int64_t refresh) {
  return (refresh * 1'000'000 + kRefreshHz / 2) / kRefreshHz;
}

std::int64_t refreshCentiseconds(std::int64_t refresh) {
  // Refresh 2: (200 + 35) / 70 gives 3.
  return (refresh * 100 + kRefreshHz / 2) / kRefreshHz;
}

}  // namespace recorder
