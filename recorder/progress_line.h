// How far the recording has come, for a person watching a terminal: one
// line on it, once the recording has taken more than a second, written over
// as the show goes on (a few times a second at most) and erased at the end.
// The program shows one only when standard error is a terminal.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "recorder/show_recording.h"

namespace recorder {

class ProgressLine final : public ShowProgress {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // The line goes to `fd`, after `program` and a colon (`program` as it may
  // be shown). The clock is the steady clock but for tests.
  ProgressLine(int fd, std::string program, Clock clock = &std::chrono::steady_clock::now);
  ~ProgressLine() override;
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void reached(pc::Clocks machineTime) override;
  // Takes the line away, if one is shown.
  void erase();

  static constexpr std::chrono::milliseconds kQuiet{1000};  // nothing said before this
  static constexpr std::chrono::milliseconds kEvery{250};   // nor more often than this

 private:
  void put(std::string_view text) const;

  int fd_;
  std::string program_;
  Clock clock_;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point written_;
  bool shown_ = false;
};

}  // namespace recorder
