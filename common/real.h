// Real values of the show.
//
// Every number the show keeps is an IEEE single. Intermediate results of an
// expression are held with a 64-bit significand (the x87 extended format,
// which is `long double` on x86-64 Linux) and rounded to nearest, ties to
// even; a result becomes a single only when it is stored into a variable.
#pragma once

#include <compare>
#include <cstdint>

namespace common {

using Single = float;
using Extended = long double;

static_assert(sizeof(Single) == 4, "a single is 32 bits");
static_assert(__LDBL_MANT_DIG__ == 64, "extended values need a 64-bit significand");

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
