// Run-time errors: an error number with its message. An operation given a
// value outside its range raises one; the program frame reports it once and
// ends the program. No operation returns an error code.
#pragma once

#include <cstdint>
#include <exception>
#include <string_view>

namespace common {

enum class ErrorCode : std::uint16_t {
  kIllegalFunctionCall = 5,
  kOverflow = 6,
  kOutOfMemory = 7,
};

// The message of an error number; "Unprintable error" for a number without one.
std::string_view errorMessage(std::uint16_t code);

// Where in the source a call was made: the file and the line. (Both
// compilers the project builds with give these as builtins.)
struct CallSite {
  const char* file = "";
  unsigned line = 0;
  static constexpr CallSite current(const char* file = __builtin_FILE(),
                                    unsigned line = __builtin_LINE()) noexcept {
    return CallSite{file, line};
  }
};

class RunError : public std::exception {
 public:
  explicit RunError(ErrorCode code, CallSite where = CallSite::current()) noexcept
      : code_(static_cast<std::uint16_t>(code)), where_(where) {}

  std::uint16_t code() const noexcept { return code_; }
  // Where the error was raised, for the report's address.
  const CallSite& where() const noexcept { return where_; }
  const char* what() const noexcept override;

 private:
  std::uint16_t code_;
  CallSite where_;
};

}  // namespace common
