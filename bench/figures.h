// Output of the figure programs: a table for a person, or key=value lines
// for scripts/bench (--figures).
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

namespace bench {

inline bool machineReadable = false;

// printf for a person; nothing in --figures mode.
inline void human(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline void human(const char* format, ...) {
  if (machineReadable) return;
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
}

// One figure for the script; nothing in a person's table.
inline void figure(const std::string& key, double value) {
  if (machineReadable) std::printf("%s=%.6g\n", key.c_str(), value);
}

}  // namespace bench
