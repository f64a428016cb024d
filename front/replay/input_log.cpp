#include "front/replay/input_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace front::replay {

namespace {

constexpr std::string_view kHeader = "intro-input-log 1";
constexpr std::string_view kHeaderWord = "intro-input-log";
constexpr std::uint64_t kMicrosecondsPerDay = 86'400'000'000;
// The most bytes of a file's content an error quotes.
constexpr std::size_t kQuotedBytes = 40;
// A file is read this much at a time.
constexpr std::size_t kPieceBytes = 64 * 1024;

// Clock 2290000 with scan 1Ch and character 0Dh gives "key 2290000 1c 0d": the clock is decimal,
// the bytes are hex.
std::string keyLine(const LoggedKey& k) {
  char line[64];
  std::snprintf(line, sizeof line, "key %" PRId64 " %02x %02x\n", k.at, k.key.scan,
                k.key.character);
  return line;
}

// `text` as a message may show it: every byte outside printable ASCII (and
// the backslash) as \xNN, so that no escape sequence or line break reaches
// the terminal; cut after `most` bytes.
std::string masked(std::string_view text, std::size_t most) {
  std::string out;
  for (std::size_t i = 0; i < text.size() && i < most; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      out += static_cast<char>(byte);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      out += hex;
    }
  }
  if (text.size() > most) out += "...";
  return out;
}

std::string quoted(std::string_view text) {
  std::string out = "'";
  out += masked(text, kQuotedBytes);
  out += '\'';
  return out;
}

// The fields of a line, apart by spaces or tabs. A line with more fields
// than any line of a log has is wrong whatever they hold: `count` says
// kMostFields then.
constexpr std::size_t kMostFields = 5;
struct Fields {
  std::array<std::string_view, kMostFields> field;
  std::size_t count = 0;
};

Fields fieldsOf(std::string_view line) {
  Fields f;
  std::size_t i = 0;
  while (f.count < kMostFields) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == line.size()) break;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    f.field[f.count++] = line.substr(start, i - start);
  }
  return f;
}

// A decimal number, all of the field: digits only (no sign, no space), not
// beyond 64 bits.
std::optional<std::uint64_t> decimal(std::string_view field) {
  if (field.empty() || field.front() < '0' || field.front() > '9') return std::nullopt;
  std::uint64_t value = 0;
  const char* const end = field.data() + field.size();
  const auto [stop, error] = std::from_chars(field.data(), end, value);
  if (error != std::errc{} || stop != end) return std::nullopt;
  return value;
}

// A byte as one or two hex digits, all of the field.
std::optional<std::uint8_t> hexByte(std::string_view field) {
  if (field.empty() || field.size() > 2) return std::nullopt;
  unsigned value = 0;
  const char* const end = field.data() + field.size();
  const auto [stop, error] = std::from_chars(field.data(), end, value, 16);
  if (error != std::errc{} || stop != end) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

// Reads a log from its bytes as they come, a piece at a time: what it holds
// at any moment is the log so far and at most one line.
class Parser {
 public:
  explicit Parser(std::string name) : name_(std::move(name)) {}

  void feed(std::string_view bytes) {
    bytes_ += bytes.size();
    if (bytes_ > kLongestLogBytes) {
      throw std::runtime_error(name_ + ": longer than " + std::to_string(kLongestLogBytes) +
                               " bytes, more than the log of a run holds");
    }
    while (!bytes.empty()) {
      const std::size_t newline = bytes.find('\n');
      const std::string_view piece = bytes.substr(0, newline);
      if (partial_.size() + piece.size() > kLongestLineBytes) {
        ++line_;
        fail("a line longer than " + std::to_string(kLongestLineBytes) +
             " bytes, not an input log");
      }
      if (newline == std::string_view::npos) {
        partial_ += piece;
        return;
      }
      if (partial_.empty()) {
        take(piece);
      } else {
        partial_ += piece;
        take(partial_);
        partial_.clear();
      }
      bytes.remove_prefix(newline + 1);
    }
  }

  InputLog finish() {
    if (bytes_ == 0) throw std::runtime_error(name_ + ": empty, not an input log");
    if (!partial_.empty()) take(partial_);  // a last line without its newline
    if (!sawStart_) throw std::runtime_error(name_ + ": no start-us line");
    return std::move(log_);
  }

 private:
  [[noreturn]] void fail(const std::string& why) const {
    throw std::runtime_error(name_ + ":" + std::to_string(line_) + ": " + why);
  }

  void take(std::string_view line) {
    ++line_;
    if (line_ == 1) {
      if (line != kHeader) fail("not an input log: it begins " + quoted(line));
      return;
    }
    const Fields f = fieldsOf(line);
    if (f.count == 0) return;  // a blank line
    const std::string_view word = f.field[0];
    if (word == "start-us") {
      takeStart(f, line);
    } else if (word == "start-mode") {
      takeMode(f, line);
    } else if (word == "key") {
      takeKey(f, line);
    } else if (word == kHeaderWord) {
      fail("a second header line");
    } else {
      fail("unknown line " + quoted(line));
    }
  }

  void takeStart(const Fields& f, std::string_view line) {
    if (sawStart_) fail("a second start-us line");
    const std::optional<std::uint64_t> us = f.count == 2 ? decimal(f.field[1]) : std::nullopt;
    if (!us || *us >= kMicrosecondsPerDay) {
      fail("start-us needs microseconds since midnight, 0 to " +
           std::to_string(kMicrosecondsPerDay - 1) + ", not " +
           quoted(f.count == 2 ? f.field[1] : line));
    }
    log_.startMicroseconds = static_cast<std::int64_t>(*us);
    sawStart_ = true;
  }

  void takeMode(const Fields& f, std::string_view line) {
    if (sawMode_) fail("a second start-mode line");
    const std::optional<std::uint64_t> mode = f.count == 2 ? decimal(f.field[1]) : std::nullopt;
    if (!mode || (*mode != 2 && *mode != 3 && *mode != 7)) {
      fail("start-mode needs 2, 3 or 7, not " + quoted(f.count == 2 ? f.field[1] : line));
    }
    log_.startBiosMode = static_cast<std::uint8_t>(*mode);
    sawMode_ = true;
  }

  void takeKey(const Fields& f, std::string_view line) {
    if (f.count != 4) {
      fail("key needs a clock, a scan code and a character ('key 2290000 1c 0d'), not " +
           quoted(line));
    }
    if (log_.keys.size() == kMostKeys) {
      fail("more than " + std::to_string(kMostKeys) + " keys, more than the log of a run holds");
    }
    const std::optional<std::uint64_t> at = decimal(f.field[1]);
    if (!at) fail("key needs a clock, a number of clocks, not " + quoted(f.field[1]));
    if (*at > static_cast<std::uint64_t>(kLatestKeyClock)) {
      fail("a key at clock " + std::to_string(*at) + ", later than a replay reaches (clock " +
           std::to_string(kLatestKeyClock) + ": the show's " +
           std::to_string(kShowSecondsBesidesTheWait) + " s and the " +
           std::to_string(kLongestKeyDelaySeconds) + " s wait for a key the recorder plays)");
    }
    const auto clock = static_cast<pc::Clocks>(*at);
    if (!log_.keys.empty() && clock < log_.keys.back().at) {
      fail("a key at clock " + std::to_string(clock) + ", before the key before it (clock " +
           std::to_string(log_.keys.back().at) + ")");
    }
    const std::optional<std::uint8_t> scan = hexByte(f.field[2]);
    if (!scan) fail("key needs a scan code, a hex byte, not " + quoted(f.field[2]));
    const std::optional<std::uint8_t> character = hexByte(f.field[3]);
    if (!character) fail("key needs a character, a hex byte, not " + quoted(f.field[3]));
    log_.keys.push_back(LoggedKey{clock, pc::Keystroke{*scan, *character}});
  }

  const std::string name_;
  std::string partial_;      // the line being read, at most kLongestLineBytes
  std::uint64_t bytes_ = 0;  // read so far
  std::uint64_t line_ = 0;   // the number of the line last taken
  bool sawStart_ = false;
  bool sawMode_ = false;
  InputLog log_;
};

// What a file that is not a regular one is, for the error.
const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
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

InputLog parseInputLog(std::string_view text, const std::string& name) {
  // In the pieces a file is read in, so that the same bytes give the same
  // error either way.
  Parser parser(masked(name, name.size()));
  for (std::size_t at = 0; at < text.size(); at += kPieceBytes) {
    parser.feed(text.substr(at, kPieceBytes));
  }
  return parser.finish();
}

InputLog readInputLog(const std::string& path) {
  const std::string name = masked(path, path.size());
  const auto failure = [&name](int error) {
    return std::runtime_error(name + ": " + std::strerror(error));
  };
  // Without O_NONBLOCK, opening a FIFO would wait for a writer, for ever if
  // none comes; it is refused below without being read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw failure(errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat status {};
  if (::fstat(fd, &status) != 0) throw failure(errno);
  if (!S_ISREG(status.st_mode)) {
    throw std::runtime_error(name + ": " + kindOf(status.st_mode) + ", not an input log");
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) throw failure(errno);

  Parser parser(name);
  std::string chunk(kPieceBytes, '\0');
  while (true) {
    const ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      throw failure(errno);
    }
    if (got == 0) break;
    parser.feed(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
  }
  return parser.finish();
}

// The file is made, or opened as it is, here; what it held is cut off only
// when the run starts. A run that never starts (Ctrl-C while the show waits
// for a terminal large enough) leaves a file that was there as it was, and
// no file where there was none.
InputLogWriter::InputLogWriter(const std::string& path) : path_(path) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd_ >= 0) {
    made_ = true;
  } else if (errno == EEXIST) {
    // There already, kept as it is (a symbolic link to no file makes it).
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  }
  if (fd_ < 0) throw std::runtime_error(path + ": " + std::strerror(errno));
}

void InputLogWriter::start(std::int64_t startMicroseconds, std::uint8_t startBiosMode) {
  started_ = true;
  // An old log is replaced (a pipe or a device has nothing to cut).
  struct stat status {};
  if (!made_ && ::fstat(fd_, &status) == 0 && S_ISREG(status.st_mode) && ::ftruncate(fd_, 0) != 0 &&
      error_ == 0) {
    error_ = errno;
  }
  InputLog head;
  head.startMicroseconds = startMicroseconds;
  head.startBiosMode = startBiosMode;
  put(formatInputLog(head));
}

InputLogWriter::~InputLogWriter() {
  if (fd_ >= 0) ::close(fd_);
  if (made_ && !started_) ::unlink(path_.c_str());
}

void InputLogWriter::keyEntered(pc::Clocks at, pc::Keystroke key) {
  put(keyLine(LoggedKey{at, key}));
}

std::optional<std::string> InputLogWriter::finish() {
  if (fd_ >= 0 && ::close(fd_) != 0 && error_ == 0) error_ = errno;
  fd_ = -1;
  if (error_ == 0) return std::nullopt;
  return "the input log " + path_ + " was not written in full: " + std::strerror(error_);
}

void InputLogWriter::put(std::string_view text) {
  while (!text.empty() && error_ == 0 && fd_ >= 0) {
    const ssize_t n = ::write(fd_, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = n < 0 ? errno : EIO;
    } else {
      text.remove_prefix(static_cast<std::size_t>(n));
    }
  }
}

}  // namespace front::replay
