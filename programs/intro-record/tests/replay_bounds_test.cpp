// intro-record --replay on hostile input logs: each is refused at once with
// one short line, in bounded memory; the longest logs a replay takes (a key
// at the latest clock, a million keys) play to the show's end. Each run is
// watched for a runaway (time and peak memory), never timed to a target.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "front/replay/input_log.h"

namespace {

namespace fs = std::filesystem;

// What a run that has not run away stays within. Sanitizers' shadow memory
// makes any run bigger; their bound still catches a log read without limit.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kMostKilobytes = 512 * 1024;
#else
constexpr long kMostKilobytes = 64 * 1024;
#endif
constexpr auto kLongestRun = std::chrono::seconds(60);

struct Outcome {
  int status = -1;  // the exit status; -1 when killed or ended by a signal
  std::string err;
  double seconds = 0;
  long peakKilobytes = 0;
};

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ReplayBounds : public testing::Test {
 protected:
  void SetUp() override {
    base = fs::path(testing::TempDir()) /
           ("replay-bounds-" +
            std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(base);
    fs::create_directories(base / "out");
  }
  void TearDown() override { fs::remove_all(base); }

  std::string write(const std::string& name, const std::string& text) const {
    const std::string path = (base / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  fs::path tones() const { return base / "out" / "tones.csv"; }

  // intro-record with `args` and --tones, its standard error in a file;
  // killed if it runs longer than kLongestRun. Its peak resident set, as
  // wait4 tells it, counts the test's own as it forks too (a few MB; the
  // tests hold no big buffer then): a bound of the program's, never below.
  Outcome record(std::vector<std::string> args) const {
    args.insert(args.begin(), INTRO_RECORD_PATH);
    args.insert(args.end(), {"--tones", tones().string()});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string errPath = (base / "stderr").string();

    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int null = ::open("/dev/null", O_RDWR);
      if (err < 0 || null < 0 || ::dup2(err, 2) < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0) {
        ::_exit(126);
      }
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    Outcome run;
    if (pid < 0) return run;
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, WNOHANG, &usage) == 0) {
      if (std::chrono::steady_clock::now() - started > kLongestRun) {
        ::kill(pid, SIGKILL);
        ::wait4(pid, &status, 0, &usage);
        ADD_FAILURE() << "still running after " << kLongestRun.count() << " s: " << args[1] << " "
                      << args[2];
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    run.peakKilobytes = usage.ru_maxrss;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = slurp(errPath);
    return run;
  }

  fs::path base;
};

const std::string kHead = "intro-input-log 1\nstart-us 43200000000\nstart-mode 3\n";

TEST_F(ReplayBounds, HostileLogsAreRefusedAtOnceWithOneShortLine) {
  const std::string fifo = (base / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = (base / "folder").string();
  fs::create_directories(folder);
  const std::string longLine = (base / "long-line.log").string();
  {
    std::ofstream file(longLine, std::ios::binary);
    file << kHead;
    const std::string megabyte(1'000'000, 'k');
    for (int i = 0; i < 100; ++i) file << megabyte;  // a line of 100 MB
    file << "\n";
  }
  const std::string escapes =
      write("escapes.log", kHead + "\x1b]0;owned\x07\x1b[2J" + std::string(60, '\x1b') + "\n");

  const struct {
    std::string path;
    std::string says;
  } cases[] = {
      {write("far.log", kHead + "key 1000000000000000 1c 0d\n"),
       "far.log:4: a key at clock 1000000000000000, later than a replay reaches"},
      {write("past-latest.log",
             kHead + "key " + std::to_string(front::replay::kLatestKeyClock + 1) + " 1c 0d\n"),
       "past-latest.log:4: a key at clock " + std::to_string(front::replay::kLatestKeyClock + 1)},
      {"/dev/zero", "/dev/zero: a character device, not an input log"},
      {longLine, "long-line.log:4: a line longer than 128 bytes, not an input log"},
      {fifo, "fifo: a FIFO, not an input log"},
      {folder, "folder: a directory, not an input log"},
      {write("junk.log", kHead + "key 100 1c 0d garbage\n"), "junk.log:4: key needs a clock"},
      {write("junk-start.log", "intro-input-log 1\nstart-us 5x\n"),
       "junk-start.log:2: start-us needs microseconds since midnight"},
      {write("second-start.log", kHead + "start-us 5\n"),
       "second-start.log:4: a second start-us line"},
      {escapes, "escapes.log:4: unknown line '\\x1b]0;owned\\x07\\x1b[2J\\x1b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const Outcome run = record({"--replay", c.path});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.rfind("intro-record: " + c.path.substr(0, c.path.rfind('/') + 1), 0), 0u)
        << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    // One line, short, nothing in it a terminal would take as a control.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_LT(run.err.size(), 400u);
    for (const char ch : run.err.substr(0, run.err.size() - 1)) {
      EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << run.err;
    }
    EXPECT_LT(run.peakKilobytes, kMostKilobytes);
    EXPECT_FALSE(fs::exists(tones()));
    std::printf("refused %s: %.2f s, peak RSS at most %.1f MB\n",
                fs::path(c.path).filename().c_str(), run.seconds,
                static_cast<double>(run.peakKilobytes) / 1024);
  }
}

TEST_F(ReplayBounds, AKeyAtTheLatestClockIsPlayedToTheShowsEnd) {
  const Outcome run =
      record({"--replay",
              write("latest.log",
                    kHead + "key " + std::to_string(front::replay::kLatestKeyClock) + " 1c 0d\n")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::exists(tones()));
  EXPECT_LT(run.peakKilobytes, kMostKilobytes);
}

TEST_F(ReplayBounds, AMillionKeysArePlayedInBoundedTimeAndMemory) {
  // All of them during the animation: each one is delivered to the BIOS
  // buffer (and dropped while it is full), one after another.
  std::string path;
  {
    front::replay::InputLog log;
    log.startMicroseconds = 43'200'000'000;
    log.keys.resize(1'000'000);
    for (std::size_t i = 0; i < log.keys.size(); ++i) {
      log.keys[i] =
          front::replay::LoggedKey{static_cast<pc::Clocks>(1000 + i), pc::Keystroke{0x1C, 0x0D}};
    }
    path = write("million.log", front::replay::formatInputLog(log));
  }
  const Outcome run = record({"--replay", path});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::exists(tones()));
  EXPECT_LT(run.peakKilobytes, kMostKilobytes);
  std::printf("replay of a million keys: %.2f s, peak RSS at most %.1f MB\n", run.seconds,
              static_cast<double>(run.peakKilobytes) / 1024);
}

TEST_F(ReplayBounds, TheRecordersLongestKeyDelayIsTheOneAReplayAllows) {
  // The wait --key-after allows is the one the reader's latest clock is
  // made of.
  const std::string longest = std::to_string(front::replay::kLongestKeyDelaySeconds);
  EXPECT_EQ(record({"--key-after", longest}).status, 0);
  fs::remove(tones());
  const Outcome over = record({"--key-after", longest + ".000000001"});
  EXPECT_EQ(over.status, 2);
  EXPECT_NE(over.err.find("longer than the " + longest + " the recorder allows"), std::string::npos)
      << over.err;
}

}  // namespace
