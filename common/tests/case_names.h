// Names for the cases of parameterised tests, made from the values they
// test, so that a case keeps its name when cases are added or reordered.
// Only letters, digits and underscores: "Minus2_5", "0_023", "MinusInf".
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

namespace common::tests {

// A whole number: "440", "Minus32768".
inline std::string integerName(long long value) {
  return value < 0 ? "Minus" + std::to_string(-value) : std::to_string(value);
}

// A real value (a single or a double) in the fewest decimal digits that give
// it back, whole numbers in full: the sign as "Minus", the point as "_", an
// exponent as "e" ("9_1835496eMinus41").
template <typename Real>
std::string realName(Real value) {
  const std::string sign = std::signbit(value) ? "Minus" : "";
  const Real magnitude = std::fabs(value);
  if (std::isnan(value)) return sign + "NaN";
  if (std::isinf(value)) return sign + "Inf";
  if (magnitude < 1e15 && magnitude == std::floor(magnitude)) {
    return sign + std::to_string(static_cast<long long>(magnitude));
  }
  char digits[40] = "";
  for (int precision = 1; precision <= std::numeric_limits<Real>::max_digits10; ++precision) {
    std::snprintf(digits, sizeof digits, "%.*g", precision, static_cast<double>(magnitude));
    if (static_cast<Real>(std::strtod(digits, nullptr)) == magnitude) break;
  }
  std::string name = sign;
  for (const char* c = digits; *c != '\0'; ++c) {
    if (*c == '.') {
      name += '_';
    } else if (*c == '-') {
      name += "Minus";
    } else if (*c != '+') {
      name += *c;
    }
  }
  return name;
}

}  // namespace common::tests
