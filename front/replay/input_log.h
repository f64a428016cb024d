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
//
// A log is read with bounds, whatever the file holds: the header comes first
// and once, start-us once and start-mode at most once, each field whole (a
// decimal number without a sign, a byte as one or two hex digits), fields
// apart by spaces or tabs. Keys come in the order of their clocks, no later
// than a replay reaches; lines, keys and the whole file have the limits
// below. An error names the file and the line and quotes at most a few
// dozen bytes of it, with control characters and other bytes outside
// printable ASCII written as \xNN.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine/machine.h"

namespace front::replay {

// The longest wait from the prompt to the key that the recorder plays, in
// seconds: intro-record --key-after allows as much and no more (its replay
// tests hold the two together).
inline constexpr int kLongestKeyDelaySeconds = 600;
// The show besides its wait for a key: the prompt comes 1.9 s after
// power-on; after the key come the credits page and at most 79 tones of at
// most 57 ms each (4.5 s; about 2 s as a rule). 10 s leaves room.
inline constexpr int kShowSecondsBesidesTheWait = 10;
// The latest clock a logged key may have: the show's own reach on the
// recorder's machine. A key later than that could only keep a replay
// running (and its recording growing) on a show that has long ended.
inline constexpr pc::Clocks kLatestKeyClock =
    pc::Clocks{kLongestKeyDelaySeconds + kShowSecondsBesidesTheWait} * pc::kTimerInputHz;

// The longest line: the longest valid one ("start-us 86399999999") has 20
// bytes; the rest is room for spaces between the fields.
inline constexpr std::size_t kLongestLineBytes = 128;
// The most keys: a real run logs a handful. A million and more are
// allowed, and kept in 16 MB (the machine holds a copy as it plays them).
inline constexpr std::size_t kMostKeys = std::size_t{1} << 20;
// The longest file: room for kMostKeys key lines as the show writes them
// (at most 20 bytes each, "key 727839800 1c 0d"), with the header and the
// start lines, and to spare. A longer file is no log of a run: it is
// refused before it is read to its end, so that a huge file (or one that
// grows as it is read) takes bounded time.
inline constexpr std::uint64_t kLongestLogBytes = std::uint64_t{32} << 20;

struct LoggedKey {
  pc::Clocks at = 0;
  pc::Keystroke key;
  friend bool operator==(const LoggedKey&, const LoggedKey&) = default;
};

struct InputLog {
  std::int64_t startMicroseconds = 0;
  std::uint8_t startBiosMode = 3;
  std::vector<LoggedKey> keys;
  friend bool operator==(const InputLog&, const InputLog&) = default;
};

// Reads a log from a regular file (a directory, a FIFO or a device is
// refused without being read, and opening one never waits for a writer).
// Throws std::runtime_error with one line naming the file, and the line of
// it that is wrong.
InputLog readInputLog(const std::string& path);
// The same for a log's bytes in memory; `name` stands for the file in the
// errors.
InputLog parseInputLog(std::string_view text, const std::string& name);
std::string formatInputLog(const InputLog& log);

// Writes the log of a run as it goes.
// The run's input log, written as it goes (a run that is killed keeps what
// it had). The first write that fails is kept for the report at the end,
// and nothing is written after it, so that the file holds the start of a
// log, never a log with a line missing.
class InputLogWriter final : public pc::KeyListener {
 public:
  // Makes the file, or opens the one there, before anything else of the
  // run is set up. Throws std::runtime_error when it cannot be had. A
  // writer gone before its run started removes the file it made and leaves
  // one that was there untouched.
  explicit InputLogWriter(const std::string& path);
  // The run's start: the time of day and mode of the PC as it is switched
  // on, written before any key (what an old file held is cut off here).
  void start(std::int64_t startMicroseconds, std::uint8_t startBiosMode);
  ~InputLogWriter() override;
  InputLogWriter(const InputLogWriter&) = delete;
  InputLogWriter& operator=(const InputLogWriter&) = delete;

  void keyEntered(pc::Clocks at, pc::Keystroke key) override;

  // Closes the file. Returns what went wrong, or nothing when the whole log
  // was written.
  std::optional<std::string> finish();

 private:
  void put(std::string_view text);

  std::string path_;
  int fd_ = -1;
  int error_ = 0;
  bool made_ = false;
  bool started_ = false;
};

}  // namespace front::replay
