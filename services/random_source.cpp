#include "services/random_source.h"

#include "common/bit_cast.h"

namespace services {

void RandomSource::reseed(double x) {
  const auto bits = common::bitCast<std::uint64_t>(x);
  const auto upper = static_cast<std::uint32_t>(bits >> 48);             // sign, exponent, 4 bits
  const auto lower = static_cast<std::uint32_t>((bits >> 32) & 0xFFFF);  // the next 16 bits
  const std::uint32_t seed = upper ^ lower;
  state_ = (seed << 8) | (state_ & 0xFF);
}

common::Single RandomSource::nextRandom() {
  // Unsigned 32-bit arithmetic wraps modulo 2^32, a multiple of 2^24, so the
  // mask afterwards gives the state modulo 2^24.
  state_ = (state_ * kMultiplier + kIncrement) & kStateMask;
  ++valuesDrawn_;
  // A 24-bit integer is exact as a single, and so is its quotient by 2^24.
  return static_cast<common::Single>(state_) / 16'777'216.0f;
}

}  // namespace services
