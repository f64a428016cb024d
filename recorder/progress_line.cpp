/*
 * Rewrites one terminal line in place, the clock limiting how often, and shown_ recording whether
 * there is a line to erase.
 */
#include "recorder/progress_line.h"

#include <unistd.h>

#include <cerrno>

namespace recorder {

// clock_ must stay declared before started_, whose initialiser calls it.
ProgressLine::ProgressLine(int fd, std::string program, Clock clock)
    : fd_(fd), program_(std::move(program)), clock_(std::move(clock)), started_(clock_()) {}

ProgressLine::~ProgressLine() {
  erase();
}

void ProgressLine::reached(pc::Clocks machineTime) {
  const auto now = clock_();
  // written_ is unset until the first line, so shown_ guards its use.
  if (now - started_ < kQuiet || (shown_ && now - written_ < kEvery)) return;
  written_ = now;
  shown_ = true;
  put("\r" + program_ + ": recording, " + std::to_string(machineTime / pc::kTimerInputHz) +
      " s of the show so far\x1b[K");
}

void ProgressLine::erase() {
  if (shown_) put("\r\x1b[K");
  shown_ = false;
}

void ProgressLine::put(std::string_view text) const {
  // The terminal as it is: a line that cannot be shown is no failure.
  while (!text.empty()) {
    const ssize_t n = ::write(fd_, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    // A write may take only part of the text; the loop sends the rest.
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace recorder
