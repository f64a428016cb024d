// Real values of the show.
//
// Every number the show keeps is an IEEE single. Intermediate results of an
// expression are held with a 64-bit significand and rounded to nearest, ties
// to even; a result becomes a single only when it is stored into a variable.
//
// The results must not depend on the processor, so nothing here relies on
// the width of `long double` (64 significand bits on x86-64, 113 on aarch64
// and in WebAssembly, 53 where it is a double). Extended only carries the
// intermediates, and the show forms just three kinds of them:
//   - sums of two singles, stored at once (the counters);
//   - products and sums of small whole numbers or of a single and a whole
//     number (the cursor rows, 1000 times a random value, 22 times a
//     duration), which need at most 48 bits and are exact in every format;
//   - the integer parts of those (floorReal, roundToInt16), which are exact.
// A sum of two singles rounded to any format of at least 2 x 24 + 2 bits
// and then to single is the correctly rounded sum, the same as with a 64-bit
// significand, so storeSingle of it does not depend on the format either.
// The one division, the time of day's, is done on singles (sound/time_of_day).
#pragma once

#include <compare>
#include <cstdint>
#include <limits>

namespace common {

using Single = float;
using Extended = long double;

static_assert(std::numeric_limits<Single>::is_iec559 && std::numeric_limits<Single>::digits == 24,
              "a single is an IEEE single");
static_assert(std::numeric_limits<Extended>::radix == 2 &&
                  std::numeric_limits<Extended>::digits >=
                      2 * std::numeric_limits<Single>::digits + 2,
              "a product of two singles is exact as an intermediate, and a sum of two singles "
              "stored as a single is the correctly rounded sum");

// Rounds an extended intermediate to the single it is stored as.
inline Single storeSingle(Extended value) {
  return static_cast<Single>(value);
}

// The greatest integral value not above r, kept at extended precision.
Extended floorReal(Extended r);

// r rounded to the nearest integer, ties to even, as a signed 16-bit integer.
// Raises error 6 ("Overflow") when the rounded value does not fit.
std::int16_t roundToInt16(Extended r);

// Exact comparison at full precision, no tolerance.
inline std::partial_ordering compareReals(Extended a, Extended b) {
  return a <=> b;
}

}  // namespace common
