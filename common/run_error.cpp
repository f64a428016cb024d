/*
 * Turns error numbers into fixed texts, which what() also hands out.
 */
#include "common/run_error.h"

namespace common {

std::string_view errorMessage(std::uint16_t code) {
  switch (code) {
    case 5:
      return "Illegal function call";
    case 6:
      return "Overflow";
    case 7:
      return "Out of memory";
    default:
      return "Unprintable error";
  }
}

const char* RunError::what() const noexcept {
  // Null-terminated only because errorMessage returns views of whole string literals.
  return errorMessage(code_).data();
}

}  // namespace common
