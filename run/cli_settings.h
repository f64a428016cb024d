// The shared settings as the programs' command lines take them: CLI11
// validators that read each value with run/setting_grammar.h, so that a bad
// value is said as "--at: 'noon' is not a time of day ...".
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "run/setting_grammar.h"

namespace run {

// A check that passes the values `read` finds one in and says its problem
// for the others.
template <typename Read>
CLI::Validator grammarCheck(Read read, const std::string& name) {
  return CLI::Validator(
      [read](std::string& text) {
        const auto reading = read(text);
        return reading.value ? std::string() : reading.problem;
      },
      "", name);
}

inline CLI::Validator timeOfDayCheck() {
  return grammarCheck(readTimeOfDay, "TIME");
}
inline CLI::Validator keyDelayCheck() {
  return grammarCheck(readKeyDelay, "SECONDS");
}
inline CLI::Validator startModeCheck() {
  return grammarCheck(readStartMode, "MODE");
}

}  // namespace run
