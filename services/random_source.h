// The show's pseudo-random generator: a 24-bit linear congruential generator
// whose values are its states divided by 2^24.
#pragma once

#include <cstdint>

#include "common/real.h"

namespace services {

class RandomSource {
 public:
  static constexpr std::uint32_t kStartState = 0x050000;
  static constexpr std::uint32_t kMultiplier = 0xFD43FD;
  static constexpr std::uint32_t kIncrement = 0xC39EC3;
  static constexpr std::uint32_t kStateMask = 0xFFFFFF;  // the states are taken modulo 2^24

  // Replaces bits 8 to 23 of the state with a seed made from the upper half
  // of x's bit pattern (bits 48-63 XOR bits 32-47); bits 0 to 7 stay. Only
  // the bit pattern counts, so zeros, infinities and NaNs are seeds too.
  void reseed(double x);

  // Advances the state one step and returns it divided by 2^24: a multiple of
  // 2^-24 in [0, 1).
  common::Single nextRandom();

  std::uint32_t state() const { return state_; }
  // How many values nextRandom has handed out since the start.
  std::uint64_t valuesDrawn() const { return valuesDrawn_; }

 private:
  std::uint32_t state_ = kStartState;
  std::uint64_t valuesDrawn_ = 0;
};

}  // namespace services
