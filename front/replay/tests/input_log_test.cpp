// The input log: what the show writes reads back the same, and a log that is
// wrong, too big or not a file at all is refused with one short line that
// names where it went wrong.
#include "front/replay/input_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using front::replay::InputLog;
using front::replay::LoggedKey;

const std::string kHead = "intro-input-log 1\nstart-us 43200000000\n";

// The error the log's bytes give; empty when they are read.
std::string errorOf(const std::string& text) {
  try {
    front::replay::parseInputLog(text, "log");
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

std::string errorReading(const std::string& path) {
  try {
    front::replay::readInputLog(path);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

// One short line of printable ASCII: nothing of the file reaches the
// terminal as a control.
testing::AssertionResult isShortLine(const std::string& message) {
  if (message.empty()) return testing::AssertionFailure() << "no error";
  if (message.size() > 320) return testing::AssertionFailure() << message.size() << " bytes";
  for (const char c : message) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F) {
      return testing::AssertionFailure() << "byte " << int{byte} << " in: " << message;
    }
  }
  return testing::AssertionSuccess();
}

class InputLogFile : public testing::Test {
 protected:
  void SetUp() override {
    folder =
        fs::path(testing::TempDir()) /
        ("input-log-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  std::string write(const std::string& name, const std::string& text) const {
    const std::string path = (folder / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  fs::path folder;
};

TEST(InputLog, WhatIsWrittenReadsBackTheSame) {
  InputLog log;
  log.startMicroseconds = 86'399'999'999;
  log.startBiosMode = 7;
  log.keys = {{0, {0x1C, 0x0D}},
              {5, {0xFF, 0x00}},
              {5, {0x01, 0x1B}},
              {front::replay::kLatestKeyClock, {0x39, 0x20}}};
  EXPECT_EQ(front::replay::parseInputLog(front::replay::formatInputLog(log), "log"), log);

  log.startMicroseconds = 0;
  log.startBiosMode = 2;
  log.keys.clear();
  EXPECT_EQ(front::replay::parseInputLog(front::replay::formatInputLog(log), "log"), log);
}

TEST(InputLog, ReadsWhatTheOldReaderTook) {
  // Blank lines, fields apart by runs of spaces and tabs, hex in either case
  // and one digit, no start-mode (mode 3), no newline at the end.
  const InputLog log = front::replay::parseInputLog(
      "intro-input-log 1\n\n  start-us\t\t7  \nkey 10 1C d\n\nkey 10 ff 0", "log");
  EXPECT_EQ(log.startMicroseconds, 7);
  EXPECT_EQ(log.startBiosMode, 3);
  EXPECT_EQ(log.keys, (std::vector<LoggedKey>{{10, {0x1C, 0x0D}}, {10, {0xFF, 0x00}}}));
}

struct Refused {
  std::string text;
  std::string error;  // what the message holds
};

TEST(InputLog, RefusesWhatIsWrongNamingTheLine) {
  const std::string far = std::to_string(front::replay::kLatestKeyClock + 1);
  const std::vector<Refused> cases = {
      {"", "log: empty, not an input log"},
      {"\n", "log:1: not an input log: it begins ''"},
      {"intro-input-log 2\nstart-us 0\n", "log:1: not an input log"},
      {"intro-input-log 1 \nstart-us 0\n", "log:1: not an input log"},
      {"intro-input-log 1\n", "log: no start-us line"},
      {"intro-input-log 1\nkey 1 1c 0d\n", "log: no start-us line"},
      // Every field whole: no trailing junk, no sign, no second value.
      {"intro-input-log 1\nstart-us 5x\n",
       "log:2: start-us needs microseconds since midnight, "
       "0 to 86399999999, not '5x'"},
      {"intro-input-log 1\nstart-us +5\n", "log:2: start-us needs"},
      {"intro-input-log 1\nstart-us -5\n", "log:2: start-us needs"},
      {"intro-input-log 1\nstart-us 86400000000\n", "log:2: start-us needs"},
      {"intro-input-log 1\nstart-us 99999999999999999999999\n", "log:2: start-us needs"},
      {"intro-input-log 1\nstart-us\n", "log:2: start-us needs"},
      {"intro-input-log 1\nstart-us 5 6\n",
       "log:2: start-us needs microseconds since midnight, "
       "0 to 86399999999, not 'start-us 5 6'"},
      {kHead + "start-mode 4\n", "log:3: start-mode needs 2, 3 or 7, not '4'"},
      {kHead + "start-mode 3x\n", "log:3: start-mode needs 2, 3 or 7, not '3x'"},
      {kHead + "key 100 1c 0d garbage\n",
       "log:3: key needs a clock, a scan code and a character ('key 2290000 1c 0d'), not "
       "'key 100 1c 0d garbage'"},
      {kHead + "key 100 1c\n", "log:3: key needs a clock, a scan code and a character"},
      {kHead + "key +100 1c 0d\n", "log:3: key needs a clock, a number of clocks, not '+100'"},
      {kHead + "key -1 1c 0d\n", "log:3: key needs a clock, a number of clocks, not '-1'"},
      {kHead + "key 0x10 1c 0d\n", "log:3: key needs a clock, a number of clocks, not '0x10'"},
      {kHead + "key 100 1cc 0d\n", "log:3: key needs a scan code, a hex byte, not '1cc'"},
      {kHead + "key 100 -1 0d\n", "log:3: key needs a scan code, a hex byte, not '-1'"},
      {kHead + "key 100 1c 0g\n", "log:3: key needs a character, a hex byte, not '0g'"},
      {kHead + "key 200 1c 0d\nkey 199 1c 0d\n",
       "log:4: a key at clock 199, before the key before it (clock 200)"},
      // No later than the show reaches, however big the number.
      {kHead + "key " + far + " 1c 0d\n",
       "log:3: a key at clock " + far + ", later than a replay reaches (clock " +
           std::to_string(front::replay::kLatestKeyClock) +
           ": the show's 10 s and the 600 s wait for a key the recorder plays)"},
      {kHead + "key 1000000000000000 1c 0d\n", "log:3: a key at clock 1000000000000000, later"},
      {kHead + "key 18446744073709551616 1c 0d\n", "log:3: key needs a clock, a number of"},
      // One header, one start-us, one start-mode.
      {kHead + "start-us 5\n", "log:3: a second start-us line"},
      {kHead + "intro-input-log 1\n", "log:3: a second header line"},
      {kHead + "start-mode 3\nstart-mode 3\n", "log:4: a second start-mode line"},
      {kHead + "frobnicate 1\n", "log:3: unknown line 'frobnicate 1'"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string error = errorOf(c.text);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_TRUE(isShortLine(error));
  }
}

TEST(InputLog, QuotesAFewDozenBytesOfTheFileWithItsControlsMasked) {
  const std::vector<Refused> cases = {
      {"\x1b]0;owned\x07\x1b[2J\n",
       "log:1: not an input log: it begins "
       "'\\x1b]0;owned\\x07\\x1b[2J'"},
      {kHead + "\x1b[31mred\r\n", "log:3: unknown line '\\x1b[31mred\\x0d'"},
      {"intro-input-log 1\nstart-us 1\x9b"
       "2\n",
       "log:2: start-us needs microseconds since midnight, "
       "0 to 86399999999, not '1\\x9b2'"},
      {kHead + "key \\x1b 1c 0d\n", "not '\\x5cx1b'"},
      // Cut after 40 bytes.
      {kHead + std::string(100, 'z') + "\n",
       "log:3: unknown line '" + std::string(40, 'z') + "...'"},
      {kHead + "key 1 1c 0d " + std::string(100, '\x1b') + "\n",
       "log:3: key needs a clock, a scan code and a character ('key 2290000 1c 0d'), not "
       "'key 1 1c 0d \\x1b\\x1b"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string error = errorOf(c.text);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_TRUE(isShortLine(error));
  }
  // The file's name is masked the same way.
  const std::string error = errorReading("no such log \x1b[2J\n");
  EXPECT_EQ(error, "no such log \\x1b[2J\\x0a: No such file or directory");
}

TEST(InputLog, RefusesALineLongerThanTheLimitWhereverItEnds) {
  // A key line spaced out to exactly the longest line is read.
  std::string line = "key 1 1c 0d";
  line.insert(3, front::replay::kLongestLineBytes - line.size(), ' ');
  EXPECT_EQ(errorOf(kHead + line + "\n"), "");
  EXPECT_EQ(errorOf(kHead + line), "");

  const std::string longer = "key  " + line.substr(4);
  const std::string error = "log:3: a line longer than 128 bytes, not an input log";
  EXPECT_EQ(errorOf(kHead + longer + "\n"), error);
  EXPECT_EQ(errorOf(kHead + longer), error);
  // Refused as it comes, however long: a line of 100 MB, the first line.
  EXPECT_EQ(errorOf(kHead + std::string(100'000'000, 'k')), error);
  EXPECT_EQ(errorOf(std::string(1000, '\0')),
            "log:1: a line longer than 128 bytes, not an input log");
}

TEST_F(InputLogFile, ReadsAsManyKeysAsTheLimitAndRefusesOneMore) {
  // The lines cross the reader's pieces of the file at every place.
  InputLog log;
  log.startMicroseconds = 1;
  log.keys.resize(front::replay::kMostKeys);
  for (std::size_t i = 0; i < log.keys.size(); ++i) {
    log.keys[i] = LoggedKey{static_cast<pc::Clocks>(i * 600),
                            pc::Keystroke{static_cast<std::uint8_t>(i), 0x0D}};
  }
  std::string text = front::replay::formatInputLog(log);
  EXPECT_EQ(front::replay::readInputLog(write("most.log", text)), log);

  text += "key 700000000 1c 0d\n";
  const std::string error = errorReading(write("more.log", text));
  const std::string says = std::to_string(front::replay::kMostKeys + 4) +
                           ": more than 1048576 keys, more than the log of a run holds";
  EXPECT_NE(error.find(says), std::string::npos) << error;
}

TEST_F(InputLogFile, RefusesAFileLongerThanTheLimit) {
  std::string text = kHead;
  text.resize(front::replay::kLongestLogBytes, '\n');
  EXPECT_EQ(front::replay::readInputLog(write("longest.log", text)).startMicroseconds,
            43'200'000'000);
  text += "\n";
  const std::string path = write("longer.log", text);
  EXPECT_EQ(errorReading(path), path +
                                    ": longer than 33554432 bytes, more than the log of a run "
                                    "holds");
}

TEST_F(InputLogFile, RefusesWhatIsNotARegularFileWithoutWaiting) {
  // Opening a FIFO nobody writes would wait for ever; it is refused at once,
  // as a directory and a device are.
  const std::string fifo = (folder / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(errorReading(fifo), fifo + ": a FIFO, not an input log");
  EXPECT_EQ(errorReading(folder.string()), folder.string() + ": a directory, not an input log");
  EXPECT_EQ(errorReading("/dev/zero"), "/dev/zero: a character device, not an input log");
  const std::string missing = (folder / "missing.log").string();
  EXPECT_EQ(errorReading(missing), missing + ": No such file or directory");
}

TEST_F(InputLogFile, TheWriterWritesWhatTheReaderReads) {
  const std::string path = (folder / "run.log").string();
  {
    front::replay::InputLogWriter writer(path);
    writer.start(43'200'123'456, 3);
    writer.keyEntered(2'290'000, pc::Keystroke{0x1C, 0x0D});
    writer.keyEntered(2'290'000, pc::Keystroke{0x01, 0x1B});
  }
  InputLog log;
  log.startMicroseconds = 43'200'123'456;
  log.keys = {{2'290'000, {0x1C, 0x0D}}, {2'290'000, {0x01, 0x1B}}};
  EXPECT_EQ(front::replay::readInputLog(path), log);
}

TEST_F(InputLogFile, ARunThatNeverStartedLeavesTheFileAsItWas) {
  // Ctrl-C while the show waits for a terminal large enough: no run, so an
  // old log keeps what it held and no new file stays behind.
  const std::string old = write("old.log", kHead + "key 2290000 1c 0d\n");
  const std::string fresh = (folder / "fresh.log").string();
  { front::replay::InputLogWriter writer(old); }
  { front::replay::InputLogWriter writer(fresh); }
  EXPECT_EQ(front::replay::readInputLog(old).keys.size(), 1u);
  EXPECT_FALSE(fs::exists(fresh));

  // A run that starts replaces the old log with its own.
  {
    front::replay::InputLogWriter writer(old);
    writer.start(43'200'000'000, 3);
  }
  InputLog log;
  log.startMicroseconds = 43'200'000'000;
  EXPECT_EQ(front::replay::readInputLog(old), log);

  // A symbolic link to no file makes the file it names, as it always did.
  const std::string link = (folder / "link.log").string();
  const std::string target = (folder / "target.log").string();
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  {
    front::replay::InputLogWriter writer(link);
    writer.start(43'200'000'000, 3);
  }
  EXPECT_EQ(front::replay::readInputLog(target), log);
}

}  // namespace
