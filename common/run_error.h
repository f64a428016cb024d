// Run-time errors: an error number with its message. An operation given a
// value outside its range raises one; the program frame reports it once and
// ends the program. No operation returns an error code.
#pragma once

#include <cstdint>
#include <exception>
#include <source_location>
#include <string_view>

namespace common {

enum class ErrorCode : std::uint16_t {
  kIllegalFunctionCall = 5,
  kOverflow = 6,
  kOutOfMemory = 7,
};

// The message of an error number; "Unprintable error" for a number without one.
std::string_view errorMessage(std::uint16_t code);

class RunError : public std::exception {
 public:
  explicit RunError(ErrorCode code,
                    std::source_location where = std::source_location::current()) noexcept
      : code_(static_cast<std::uint16_t>(code)), where_(where) {}

  std::uint16_t code() const noexcept { return code_; }
  // Where the error was raised, for the report's address.
  const std::source_location& where() const noexcept { return where_; }
  const char* what() const noexcept override;

 private:
  std::uint16_t code_;
  std::source_location where_;
};

}  // namespace common
