#include "front/replay/input_log.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace front {

namespace {

constexpr const char* kHeader = "intro-input-log 1";

// Clock 2290000 with scan 1Ch and character 0Dh gives "key 2290000 1c 0d": the clock is decimal,
// the bytes are hex.
std::string keyLine(const LoggedKey& k) {
  char line[64];
  std::snprintf(line, sizeof line, "key %" PRId64 " %02x %02x\n", k.at, k.key.scan,
                k.key.character);
  return line;
}

}  // namespace

std::string formatInputLog(const InputLog& log) {
  std::string text = std::string(kHeader) + "\n";
  text += "start-us " + std::to_string(log.startMicroseconds) + "\n";
  // to_string promotes the byte to int, so mode 3 is written as the digit 3.
  text += "start-mode " + std::to_string(log.startBiosMode) + "\n";
  for (const LoggedKey& k : log.keys) text += keyLine(k);
  return text;
}

InputLog readInputLog(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error(path + ": " + std::strerror(errno));
  InputLog log;
  std::string line;
  int number = 0;
  bool sawStart = false;
  // Captures `number` by reference, so the message names the line being read when it is called. It
  // only builds the exception; the caller throws it.
  const auto wrong = [&](const std::string& why) {
    return std::runtime_error(path + ":" + std::to_string(number) + ": " + why);
  };
  while (std::getline(in, line)) {
    ++number;
    if (number == 1) {
      if (line != kHeader) throw wrong("not an input log");
      continue;
    }
    std::istringstream fields(line);
    std::string word;
    // A blank line leaves `word` empty and passes through all the branches unremarked.
    fields >> word;
    if (word == "start-us") {
      // The limit is one day, 24 x 3600 x 1,000,000 microseconds, so 86399999999 is the last value
      // accepted.
      if (!(fields >> log.startMicroseconds) || log.startMicroseconds < 0 ||
          log.startMicroseconds >= std::int64_t{86'400'000'000}) {
        throw wrong("start-us needs microseconds since midnight");
      }
      sawStart = true;
    } else if (word == "start-mode") {
      // Read as unsigned because extracting into a uint8_t would take the character '3' as 51.
      unsigned mode = 0;
      if (!(fields >> mode) || (mode != 2 && mode != 3 && mode != 7)) {
        throw wrong("start-mode needs 2, 3 or 7");
      }
      log.startBiosMode = static_cast<std::uint8_t>(mode);
    } else if (word == "key") {
      LoggedKey k;
      unsigned scan = 0, character = 0;
      // The clock is extracted before std::hex switches the base. The bytes are range-checked
      // while still wide, since the casts below would cut 100h to 0. Equal clocks pass; only a
      // step backwards is refused.
      if (!(fields >> k.at >> std::hex >> scan >> character) || k.at < 0 || scan > 0xFF ||
          character > 0xFF || (!log.keys.empty() && k.at < log.keys.back().at)) {
        throw wrong("key needs a clock in order and two hex bytes");
      }
      k.key = pc::Keystroke{static_cast<std::uint8_t>(scan), static_cast<std::uint8_t>(character)};
      log.keys.push_back(k);
    } else if (!word.empty()) {
      throw wrong("unknown line '" + word + "'");
    }
  }
  if (number == 0) throw std::runtime_error(path + ": empty, not an input log");
  // Without a start-mode line the default of 3 stands, but the time of day has to be given.
  if (!sawStart) throw wrong("no start-us line");
  return log;
}

InputLogWriter::InputLogWriter(const std::string& path) {
  // Mode "w" empties a file that already exists.
  file_ = std::fopen(path.c_str(), "w");
  if (file_ == nullptr) throw std::runtime_error(path + ": " + std::strerror(errno));
}

void InputLogWriter::start(std::int64_t startMicroseconds, std::uint8_t startBiosMode) {
  InputLog head;
  head.startMicroseconds = startMicroseconds;
  head.startBiosMode = startBiosMode;
  // A log without keys formats as just the header and the two start lines.
  std::fputs(formatInputLog(head).c_str(), file_);
  std::fflush(file_);
}

InputLogWriter::~InputLogWriter() {
  if (file_ != nullptr) std::fclose(file_);
}

// Calls must come in clock order, or readInputLog will refuse the file. Flushing after each key
// moves the line out of stdio's buffer, which a killed process would lose.
void InputLogWriter::keyEntered(pc::Clocks at, pc::Keystroke key) {
  std::fputs(keyLine(LoggedKey{at, key}).c_str(), file_);
  std::fflush(file_);
}

}  // namespace front
