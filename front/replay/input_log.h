// The input log of a run: what a real run took in from outside, so that the
// recorder can play the same run again on the unpaced machine.
//
// The machine is deterministic but for two inputs: the time of day it was
// switched on at, and the keystrokes with the machine time each entered the
// BIOS buffer. The log is a few text lines:
//
//   intro-input-log 1
//   start-us 43200123456      microseconds since midnight at power-on
//   start-mode 3              the BIOS text mode found at power-on
//   key 2290000 1c 0d         machine time in clocks, scan code, character
//
// Lines are written as they happen (so a run that is killed keeps what it
// had), in the order of their clocks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/machine/machine.h"

namespace front {

struct LoggedKey {
  pc::Clocks at = 0;
  pc::Keystroke key;
  friend bool operator==(const LoggedKey&, const LoggedKey&) = default;
};

struct InputLog {
  std::int64_t startMicroseconds = 0;
  std::uint8_t startBiosMode = 3;
  std::vector<LoggedKey> keys;
};

// Reads a log; throws std::runtime_error naming the line that is wrong.
InputLog readInputLog(const std::string& path);
std::string formatInputLog(const InputLog& log);

// Writes the log of a run as it goes.
class InputLogWriter final : public pc::KeyListener {
 public:
  // Makes the file, before anything else of the run is set up. Throws
  // std::runtime_error when it cannot be made.
  explicit InputLogWriter(const std::string& path);
  // The run's start: the time of day and mode of the PC as it is switched
  // on, written before any key.
  void start(std::int64_t startMicroseconds, std::uint8_t startBiosMode);
  ~InputLogWriter() override;
  InputLogWriter(const InputLogWriter&) = delete;
  InputLogWriter& operator=(const InputLogWriter&) = delete;

  void keyEntered(pc::Clocks at, pc::Keystroke key) override;

 private:
  std::FILE* file_ = nullptr;
};

}  // namespace front
