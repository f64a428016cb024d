// The recorder program from the outside: its command line, its errors, and
// the files it writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pixels/aspect_scaling.h"
#include "pixels/font.h"
#include "pixels/monitor_picture.h"
#include "recorder/pictures.h"
#include "recorder/show_recording.h"
#include "recorder/sound_file.h"
#include "speaker/speaker_model.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Every signal whose default action ends a process and that a program can
// handle, and the crash signals.
const std::vector<int>& endingSignals() {
  static const std::vector<int> kSignals = [] {
    std::vector<int> s = {SIGINT,  SIGTERM,   SIGHUP,  SIGPIPE,  SIGQUIT,      SIGUSR1,  SIGUSR2,
                          SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,  SIGXFSZ,      SIGSYS,   SIGTRAP,
                          SIGPWR,  SIGSTKFLT, SIGIO,   SIGRTMIN, SIGRTMIN + 1, SIGRTMAX, SIGSEGV,
                          SIGBUS,  SIGFPE,    SIGILL,  SIGABRT};
    return s;
  }();
  return kSignals;
}

struct Result {
  int status = -1;
  std::string out, err;
};

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class IntroRecord : public testing::Test {
 protected:
  void SetUp() override {
    // Of this process too: two builds' tests may run at once.
    base = fs::path(testing::TempDir()) /
           ("intro-record-" +
            std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
            std::to_string(getpid()));
    fs::remove_all(base);
    fs::create_directories(base / "out");
  }
  void TearDown() override { fs::remove_all(base); }

  std::string out(const std::string& name) const { return (base / "out" / name).string(); }

  std::set<std::string> written() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(base / "out")) names.insert(e.path().filename());
    return names;
  }

  // Starts the program with its standard output on `out` (a file in the
  // test's folder when -1) and its standard error in a file, in the folder
  // `folder` is open on (this one when -1); returns its process id, or -1.
  pid_t start(std::vector<std::string> args, int out = -1, int folder = -1) const {
    args.insert(args.begin(), INTRO_RECORD_PATH);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string outPath = (base / "stdout").string(), errPath = (base / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out < 0) {
      posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0644);
    } else {
      posix_spawn_file_actions_adddup2(&actions, out, 1);
    }
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    if (folder >= 0) posix_spawn_file_actions_addfchdir_np(&actions, folder);
    // The signals as a shell started from a terminal would leave them,
    // whatever the test runner does with its own.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, ending;
    sigemptyset(&none);
    sigemptyset(&ending);
    for (int s : endingSignals()) sigaddset(&ending, s);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &ending);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ) != 0) pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  // Starts a long recording that cannot end by itself, once the temporary
  // files of `outputs` (options and files) are made: the WAV of a
  // ten-minute wait goes to a pipe no one reads. Returns the process id;
  // `reader` is the pipe's reading end.
  pid_t startLongRecording(const std::vector<std::string>& outputs, int& reader) const {
    int pipe_[2];
    // Only the program's standard output may hold the pipe's writing end.
    if (pipe2(pipe_, O_CLOEXEC) != 0) return -1;
    std::vector<std::string> args = {"--key-after", "600", "--wav", "-"};
    args.insert(args.end(), outputs.begin(), outputs.end());
    const pid_t pid = start(args, pipe_[1]);
    close(pipe_[1]);
    reader = pipe_[0];
    // The temporary files are made before the recording starts.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (written().size() < outputs.size() / 2 && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return pid;
  }

  Result run(std::vector<std::string> args) const {
    const pid_t pid = start(std::move(args));
    Result result;
    if (pid > 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    result.out = slurp(base / "stdout");
    result.err = slurp(base / "stderr");
    return result;
  }

  fs::path base;
};

// One line on standard error, naming the program.
void expectOneErrorLine(const Result& r, const std::string& mentions) {
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  ASSERT_FALSE(r.err.empty());
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  EXPECT_EQ(r.err.rfind("intro-record: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find(mentions), std::string::npos) << r.err;
}

TEST_F(IntroRecord, BadCommandLinesGiveOneLineAndStatusTwoAndWriteNothing) {
  const struct {
    std::vector<std::string> args;
    std::string mentions;
  } cases[] = {
      {{}, "at least one output"},
      {{"--at", "25:00:00.00"}, "--at"},
      {{"--at", "12:60:00"}, "--at"},
      {{"--at", "noon"}, "--at"},
      {{"--at", "12:00:00.5"}, "--at"},
      {{"--at", "1:00:00.00"}, "--at"},
      {{"--key-after", "-1"}, "--key-after"},
      {{"--key-after", "soon"}, "--key-after"},
      {{"--key-after", "1e3"}, "--key-after"},
      {{"--key-after", "600.5"}, "--key-after"},
      {{"--key-after", "2", "--type-ahead"}, "--key-after"},
      {{"--start-mode", "7"}, "--start-mode"},
      {{"--bogus"}, "--bogus"},
      {{"--wav"}, "--wav"},
      {{"--speaker", "cone"}, "exact or speaker"},
      {{"--speaker", "Exact"}, "--speaker"},
      {{"--scale", "0"}, "--scale"},
      {{"--scale", "5"}, "--scale"},
      {{"--scale", "two"}, "--scale"},
      {{"--scale", "1.5"}, "--scale"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    if (!c.args.empty()) {
      args.insert(args.begin(), {"--cast", out("show.cast"), "--png", out("show.png")});
    }
    const Result r = run(args);
    SCOPED_TRACE(c.mentions + " " + (c.args.empty() ? "" : c.args.back()));
    expectOneErrorLine(r, c.mentions);
    EXPECT_TRUE(written().empty());
  }
}

TEST_F(IntroRecord, AnUnwritableOutputStopsEveryOutput) {
  for (const std::string bad : {"/nonexistent/folder/show.wav", "/dev/null/show.wav"}) {
    const Result r = run({"--cast", out("show.cast"), "--wav", bad, "--tones", out("tones.csv")});
    expectOneErrorLine(r, "cannot write " + bad);
    EXPECT_TRUE(written().empty()) << bad;
  }
}

// What a message quotes comes from the command line or from a file someone
// else made: the line printed holds no escape sequence and no control
// character, and a few hundred bytes at most.
TEST_F(IntroRecord, ErrorsShowWhatTheyQuoteAsOneShortLineOfText) {
  std::ofstream(base / "escapes.log") << "intro-input-log 1\n\x1b]0;owned\x07\x1b[2J\x9b"
                                         "31m\n";
  std::ofstream(base / "long.log") << "intro-input-log 1\n" << std::string(1 << 20, 'x') << "\n";
  const std::vector<std::string> cases[] = {
      {"--replay", (base / "escapes.log").string()},
      {"--replay", (base / "long.log").string()},
      {"--cast", "/nonexistent/\x1b[31mred\x1b[0m\r\x07.cast"},
      {"--cast", "/nonexistent/" + std::string(5000, 'n') + "\x1b[2J"},
      {"--at",
       "\x1b[2J\xc2\x9b"
       "1m"},
  };
  for (const auto& args : cases) {
    std::vector<std::string> all = args;
    if (args[0] != "--cast") all.insert(all.end(), {"--tones", out("tones.csv")});
    const Result r = run(all);
    SCOPED_TRACE(args[0]);
    ASSERT_EQ(r.status, 2);
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1);
    EXPECT_LE(r.err.size(), std::string("intro-record: \n").size() + 300) << r.err.size();
    for (const char c : r.err.substr(0, r.err.size() - 1)) {
      const auto byte = static_cast<unsigned char>(c);
      // C2 9B is the one-byte CSI of the C1 controls.
      EXPECT_TRUE(byte >= 0x20 && byte != 0x7F && byte != 0xC2) << static_cast<int>(byte);
    }
    EXPECT_TRUE(written().empty());
  }
}

TEST_F(IntroRecord, AFontThatCannotBeReadStopsEveryOutput) {
  std::ofstream(base / "text.psf") << "not a font at all";
  // A good PSF1 font, but of 8 lines: the pictures need 16.
  std::string small = {'\x36', '\x04', '\x00', '\x08'};
  small.append(256 * 8, '\x18');
  std::ofstream(base / "small.psf", std::ios::binary) << small;
  for (const std::string& font :
       std::vector<std::string>{"/nonexistent/default8x16.psf.gz", (base / "text.psf").string(),
                                (base / "small.psf").string()}) {
    const Result r = run({"--cast", out("show.cast"), "--png", out("show.png"), "--font", font});
    expectOneErrorLine(r, "font " + font + ": ");
    EXPECT_TRUE(written().empty()) << font;
  }
  // Without pictures no font is needed.
  const Result r = run({"--tones", out("tones.csv"), "--font", "/nonexistent/font"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(written(), (std::set<std::string>{"tones.csv"}));
}

TEST_F(IntroRecord, HelpNamesTheOptionsInLinesOfEightyColumns) {
  const Result r = run({"--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* option :
       {"--at", "--key-after", "--type-ahead", "--start-mode", "--replay", "--cast", "--wav",
        "--gif", "--png", "--tones", "--font", "--aspect", "--scale", "--look", "--version"}) {
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
  }
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

TEST_F(IntroRecord, VersionNamesTheProgramAndItsVersion) {
  const Result r = run({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(std::regex_match(r.out, std::regex("intro-record [0-9]+(\\.[0-9]+)*\n"))) << r.out;
  // The show's own program, built beside this one, is of the same version.
  const fs::path intro =
      fs::path(INTRO_RECORD_PATH).parent_path().parent_path() / "intro" / "intro";
  if (!fs::exists(intro)) return;
  const std::string outPath = (base / "intro-version").string();
  const int status = std::system((intro.string() + " --version > " + outPath).c_str());
  ASSERT_EQ(status, 0);
  const std::string introVersion = slurp(outPath);
  EXPECT_EQ(r.out.substr(r.out.find(' ')), introVersion.substr(introVersion.find(' ')));
}

TEST_F(IntroRecord, OutputsNamingOneFileAreRefusedHoweverTheNamesAreSpelt) {
  std::ofstream(out("old.wav")) << "kept";
  fs::create_symlink(out("old.wav"), out("link.wav"));
  const std::string dotted = (base / "out" / "." / "show.gif").string();
  const std::string roundabout = (base / "out" / ".." / "out" / "show.gif").string();
  const std::vector<std::string> cases[] = {
      {"--wav", out("show.gif"), "--gif", dotted},
      {"--gif", roundabout, "--tones", out("show.gif")},
      {"--wav", out("old.wav"), "--cast", out("link.wav")},
      {"--tones", "-", "--cast", "-"},
  };
  for (const auto& args : cases) {
    const Result r = run(args);
    SCOPED_TRACE(args[1] + " " + args[3]);
    if (args[1] == "-") {
      expectOneErrorLine(r, "standard output (-) is named for two outputs");
    } else {
      // The message names both, in whichever order the outputs were taken.
      expectOneErrorLine(r, " names too");
      EXPECT_NE(r.err.find(args[1]), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(args[3]), std::string::npos) << r.err;
    }
    EXPECT_EQ(written(), (std::set<std::string>{"old.wav", "link.wav"}));
    EXPECT_EQ(slurp(out("old.wav")), "kept");
  }
}

TEST_F(IntroRecord, ADashSendsThatOutputToStandardOutput) {
  const Result toFile = run({"--tones", out("tones.csv")});
  ASSERT_EQ(toFile.status, 0) << toFile.err;
  const std::string tones = slurp(out("tones.csv"));
  fs::remove(out("tones.csv"));
  const Result r = run({"--tones", "-", "--cast", out("show.cast")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, tones);
  EXPECT_EQ(written(), (std::set<std::string>{"show.cast"}));
}

// What goes to standard output waits in a temporary file without a name
// in $TMPDIR, which is left as it was, or in memory where none can be made
// there or a file size limit is set: the same bytes each way (a long
// silence, too).
TEST_F(IntroRecord, StandardOutputWaitsInANamelessFileOrInMemory) {
  const std::vector<std::string> wait = {"--key-after", "60", "--wav"};
  std::vector<std::string> args = wait;
  args.push_back(out("show.wav"));
  const Result toFile = run(args);
  ASSERT_EQ(toFile.status, 0) << toFile.err;
  const std::string wav = slurp(out("show.wav"));
  fs::remove(out("show.wav"));
  args = wait;
  args.push_back("-");
  const char* const before = std::getenv("TMPDIR");
  const std::string kept = before != nullptr ? before : "";
  fs::create_directories(base / "tmp");
  for (const fs::path& folder : {base / "tmp", base / "no such folder"}) {
    SCOPED_TRACE(folder.string());
    ::setenv("TMPDIR", folder.c_str(), 1);
    const Result r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out == wav) << r.out.size() << " bytes, not " << wav.size();
  }
  if (before != nullptr) {
    ::setenv("TMPDIR", kept.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  EXPECT_TRUE(fs::is_empty(base / "tmp"));
  EXPECT_TRUE(written().empty());

  // Under a file size limit smaller than the file, standard output a pipe:
  // the limit is no standard output's, which waits in memory.
  int pipe_[2];
  ASSERT_EQ(pipe2(pipe_, O_CLOEXEC), 0);
  rlimit limit{}, unlimited{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &unlimited), 0);
  limit = unlimited;
  limit.rlim_cur = 1 << 20;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  const pid_t pid = start(args, pipe_[1]);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &unlimited), 0);
  close(pipe_[1]);
  std::string piped;
  char block[65536];
  for (ssize_t n; (n = read(pipe_[0], block, sizeof block)) > 0;) {
    piped.append(block, static_cast<std::size_t>(n));
  }
  close(pipe_[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(piped == wav) << piped.size() << " bytes, not " << wav.size();
}

// A signal during a long recording: the program ends as the signal ends
// any program, and no temporary file is left; for SIGPIPE the pipe's
// reader goes away instead. The crash signals included: a sanitizer's
// report may end the program in their place.
TEST_F(IntroRecord, EverySignalThatEndsTheProgramLeavesNoTemporaryFile) {
  // No core files from the signals that make one.
  rlimit cores{};
  getrlimit(RLIMIT_CORE, &cores);
  const rlimit noCores{0, cores.rlim_max};
  setrlimit(RLIMIT_CORE, &noCores);
  for (const int signal : endingSignals()) {
    SCOPED_TRACE(strsignal(signal));
    int reader = -1;
    const pid_t pid =
        startLongRecording({"--cast", out("show.cast"), "--gif", out("show.gif")}, reader);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(written().size(), 2u);
    if (signal == SIGPIPE) {
      close(reader);
    } else {
      kill(pid, signal);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (signal != SIGPIPE) close(reader);
    const bool sanitizer = slurp(base / "stderr").find("Sanitizer") != std::string::npos;
    if (!sanitizer) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    }
    EXPECT_TRUE(written().empty());
  }
  setrlimit(RLIMIT_CORE, &cores);
}

// The file size limit (ulimit -f) reached by the WAV: SIGXFSZ as the
// kernel sends it.
TEST_F(IntroRecord, TheFileSizeLimitLeavesNoTemporaryFile) {
  const std::string wav = out("show.wav");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const rlimit oneMegabyte{1 << 20, 1 << 20};
    setrlimit(RLIMIT_FSIZE, &oneMegabyte);
    signal(SIGXFSZ, SIG_DFL);
    execl(INTRO_RECORD_PATH, INTRO_RECORD_PATH, "--key-after", "60", "--wav", wav.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
  EXPECT_TRUE(written().empty());
}

// Every output with a stack of 64 KB (ulimit -s 64): no large object lives
// on the stack.
TEST_F(IntroRecord, EveryOutputIsWrittenWithAStackOf64Kilobytes) {
  std::vector<std::string> args = {INTRO_RECORD_PATH, "--cast", out("show.cast"), "--wav",
                                   out("show.wav"),   "--gif",  out("show.gif"),  "--png",
                                   out("show.png"),   "--icon", out("icon.png"),  "--tones",
                                   out("tones.csv")};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const rlimit small{64 * 1024, 64 * 1024};
    setrlimit(RLIMIT_STACK, &small);
    // No environment: the arguments and the environment must fit in a
    // quarter of the stack.
    char* noEnvironment[] = {nullptr};
    execve(argv[0], argv.data(), noEnvironment);
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(written(), (std::set<std::string>{"show.cast", "show.wav", "show.gif", "show.png",
                                              "icon.png", "tones.csv"}));
}

// The output folder renamed during the recording: a signal then leaves
// nothing in it under its new name, and a recording that goes on to its
// end puts its file there.
TEST_F(IntroRecord, ARenamedOutputFolderKeepsNoTemporaryFile) {
  const fs::path moved = base / "moved";
  const auto inMoved = [&moved] {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(moved)) names.insert(e.path().filename());
    return names;
  };
  for (const bool signalled : {true, false}) {
    SCOPED_TRACE(signalled ? "ended by SIGTERM" : "to its end");
    fs::remove_all(moved);
    fs::create_directories(base / "out");
    int reader = -1;
    const pid_t pid = startLongRecording({"--cast", out("show.cast")}, reader);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(written().size(), 1u);
    fs::rename(base / "out", moved);
    if (signalled) {
      kill(pid, SIGTERM);
    } else {
      char buffer[65536];
      while (read(reader, buffer, sizeof buffer) > 0) {
      }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(reader);
    if (signalled) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
      EXPECT_EQ(inMoved(), std::set<std::string>{});
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << slurp(base / "stderr");
      EXPECT_EQ(inMoved(), std::set<std::string>{"show.cast"});
    }
  }
}

// An output named relative to a folder whose path is longer than the
// longest path the system takes (PATH_MAX): written all the same.
TEST_F(IntroRecord, AnOutputIsWrittenInAFolderWhosePathIsLongerThanAnyPath) {
  const std::string name(200, 'd');
  std::vector<int> folders = {open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
  ASSERT_GE(folders.back(), 0);
  std::size_t length = base.string().size();
  while (length <= PATH_MAX) {
    ASSERT_EQ(mkdirat(folders.back(), name.c_str(), 0755), 0) << strerror(errno);
    folders.push_back(openat(folders.back(), name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_GE(folders.back(), 0);
    length += 1 + name.size();
  }
  const pid_t pid = start({"--tones", "tones.csv", "--cast", "./show.cast"}, -1, folders.back());
  ASSERT_GT(pid, 0);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << slurp(base / "stderr");
  for (const char* output : {"tones.csv", "show.cast"}) {
    EXPECT_EQ(faccessat(folders.back(), output, F_OK, 0), 0) << output;
    unlinkat(folders.back(), output, 0);
  }
  // fs::remove_all cannot reach so deep.
  for (std::size_t i = folders.size() - 1; i > 0; --i) {
    close(folders[i]);
    EXPECT_EQ(unlinkat(folders[i - 1], name.c_str(), AT_REMOVEDIR), 0) << strerror(errno);
  }
  close(folders[0]);
}

TEST_F(IntroRecord, TheSameOptionsGiveByteIdenticalFiles) {
  const std::vector<std::string> names = {"show.cast", "show.wav", "show.gif", "show.png",
                                          "tones.csv"};
  std::vector<std::string> first;
  for (int run_ = 0; run_ < 2; ++run_) {
    const Result r = run({"--at", "08:15:30.25", "--key-after", "0.5", "--cast", out("show.cast"),
                          "--wav", out("show.wav"), "--gif", out("show.gif"), "--png",
                          out("show.png"), "--tones", out("tones.csv")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Only the outputs are left: no temporary files.
    EXPECT_EQ(written(), std::set<std::string>(names.begin(), names.end()));
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string bytes = slurp(out(names[i]));
      EXPECT_GT(bytes.size(), 100u) << names[i];
      if (run_ == 0) {
        first.push_back(bytes);
      } else {
        EXPECT_TRUE(bytes == first[i]) << names[i] << " differs between two runs";
      }
      fs::remove(out(names[i]));
    }
  }
}

// --wav writes the sound --speaker names: the exact renderer's by default,
// or the one through the speaker's model, as the recorder's own code makes
// each.
TEST_F(IntroRecord, SpeakerChoosesTheSoundTheWavHolds) {
  const recorder::Recording recording = recorder::recordShow(recorder::ShowSettings{});
  const struct {
    std::vector<std::string> args;
    speaker::SpeakerOutput sound;
  } cases[] = {
      {{}, speaker::SpeakerOutput::exact},
      {{"--speaker", "exact"}, speaker::SpeakerOutput::exact},
      {{"--speaker", "speaker"}, speaker::SpeakerOutput::speaker},
      {{"--speaker=speaker"}, speaker::SpeakerOutput::speaker},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--wav", out("show.wav")});
    const Result r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(slurp(out("show.wav")) ==
                recorder::wavFile(recorder::speakerSamples(recording, c.sound)))
        << (c.args.empty() ? "no --speaker" : c.args.back());
  }
  EXPECT_NE(
      recorder::wavFile(recorder::speakerSamples(recording, speaker::SpeakerOutput::exact)),
      recorder::wavFile(recorder::speakerSamples(recording, speaker::SpeakerOutput::speaker)));
}

// The first tone's start, from a tone list.
long long firstToneStart(const std::string& csv) {
  std::istringstream in(csv);
  std::string header, line;
  std::getline(in, header);
  std::getline(in, line);
  return std::stoll(line.substr(0, line.find(',')));
}

TEST_F(IntroRecord, TheKeyAndTheClockOptionsChangeTheShow) {
  const auto tones = [this](std::vector<std::string> args) {
    args.insert(args.end(), {"--tones", out("tones.csv")});
    const Result r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return slurp(out("tones.csv"));
  };
  const std::string noon = tones({});
  const std::string later = tones({"--key-after", "2.5"});
  const std::string early = tones({"--type-ahead"});
  const std::string evening = tones({"--at", "19:30:00.00"});
  // The burst starts with the key: 1.5 s later is 1789770 clocks later.
  EXPECT_EQ(firstToneStart(later) - firstToneStart(noon), 1789770);
  // A key typed ahead answers the prompt at once, and the burst comes
  // before the second the default key waits.
  EXPECT_LT(firstToneStart(early), firstToneStart(noon) - 1193180 + 1);
  // Another time of day draws other tones at the same moments.
  EXPECT_EQ(firstToneStart(evening), firstToneStart(noon));
  EXPECT_NE(evening, noon);
}

// A PNG file as RGB rows (a palette PNG through its palette), with its
// pixels per unit across and down.
struct DecodedPng {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  png_uint_32 across = 0, down = 0;
};

DecodedPng readPng(const std::string& path) {
  DecodedPng out;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    ADD_FAILURE() << "no " << path;
    return out;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    ADD_FAILURE() << path << " does not decode";
    return DecodedPng{};
  }
  png_init_io(png, file);
  png_read_info(png, info);
  png_set_palette_to_rgb(png);
  png_read_update_info(png, info);
  out.width = static_cast<int>(png_get_image_width(png, info));
  out.height = static_cast<int>(png_get_image_height(png, info));
  out.rgb.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 3);
  std::vector<png_bytep> rows(static_cast<std::size_t>(out.height));
  for (std::size_t y = 0; y < rows.size(); ++y) {
    rows[y] = out.rgb.data() + y * static_cast<std::size_t>(out.width) * 3;
  }
  png_read_image(png, rows.data());
  int unit = 0;
  png_get_pHYs(png, info, &out.across, &out.down, &unit);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return out;
}

// The logical screen's size in a GIF's header.
std::pair<int, int> gifScreen(const std::string& bytes) {
  if (bytes.size() < 10) return {0, 0};
  const auto byte = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  return {byte(6) | byte(7) << 8, byte(8) | byte(9) << 8};
}

// --scale N: at 9:5 every dot of the picture at scale 1 becomes N x N pixels
// of its colour, the pixels' shape unchanged; at 4:3 the picture is what
// the window shows when its inside is exactly N times 720 x 540, in the
// look asked for (crt only from 3 on: below that it is drawn sharp, and
// said once). The GIF's frames are of the same size.
TEST_F(IntroRecord, ScaleDrawsThePicturesAsTheWindowDrawsThemThatMuchBigger) {
  const Result plain = run({"--png", out("plain.png")});
  ASSERT_EQ(plain.status, 0) << plain.err;
  const DecodedPng dots = readPng(out("plain.png"));
  ASSERT_EQ(dots.width, 720);
  ASSERT_EQ(dots.height, 400);
  const pixels::IndexedImage last = recorder::lastPicture(
      recorder::recordShow(recorder::ShowSettings{}), pixels::loadFont(pixels::defaultFontPath()));

  // The GIF's size is looked at where it is quick to make (at 4:3 every
  // frame is scaled).
  const struct {
    std::string aspect;
    int scale;
    std::string look;
    int width, height;
    bool gif;
  } cases[] = {
      {"9:5", 2, "sharp", 1440, 800, true}, {"9:5", 3, "crt", 2160, 1200, true},
      {"4:3", 1, "sharp", 720, 540, false}, {"4:3", 2, "sharp", 1440, 1080, true},
      {"4:3", 2, "crt", 1440, 1080, true},  {"4:3", 3, "sharp", 2160, 1620, false},
      {"4:3", 3, "crt", 2160, 1620, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.aspect + " at " + std::to_string(c.scale) + ", " + c.look);
    std::vector<std::string> args = {"--aspect", c.aspect, "--scale", std::to_string(c.scale),
                                     "--look",   c.look,   "--png",   out("show.png")};
    if (c.gif) args.insert(args.end(), {"--gif", out("show.gif")});
    const Result r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const bool crtDrawn = c.aspect == "4:3" && c.look == "crt" && c.scale >= 3;
    if (c.aspect == "4:3" && c.look == "crt" && !crtDrawn) {
      EXPECT_EQ(r.err, "intro-record: " + pixels::crtFallbackMessage(400, c.height) + "\n");
    } else {
      EXPECT_EQ(r.err, "");
    }
    if (c.gif) {
      EXPECT_EQ(gifScreen(slurp(out("show.gif"))), std::make_pair(c.width, c.height));
    }
    const DecodedPng png = readPng(out("show.png"));
    ASSERT_EQ(png.width, c.width);
    ASSERT_EQ(png.height, c.height);
    if (c.aspect == "9:5") {
      EXPECT_EQ(std::make_pair(png.across, png.down), std::make_pair(27u, 20u));
      std::size_t differing = 0;
      for (int y = 0; y < png.height; ++y) {
        for (int x = 0; x < png.width; ++x) {
          const auto at = [](const DecodedPng& p, int px, int py) {
            return static_cast<std::size_t>(py * p.width + px) * 3;
          };
          if (std::memcmp(&png.rgb[at(png, x, y)], &dots.rgb[at(dots, x / c.scale, y / c.scale)],
                          3) != 0) {
            ++differing;
          }
        }
      }
      EXPECT_EQ(differing, 0u);
    } else {
      // The window of that size fills its whole inside with the picture.
      pixels::MonitorPicture window(crtDrawn ? pixels::Look::kCrt : pixels::Look::kSharp, 720, 400,
                                    c.width, c.height);
      ASSERT_EQ(window.destination(), (pixels::Rect{0, 0, c.width, c.height}));
      ASSERT_EQ(window.fellBack(), false);
      pixels::RgbImage expected;
      window.draw(last, expected);
      EXPECT_EQ(std::make_pair(png.across, png.down), std::make_pair(1u, 1u));
      EXPECT_TRUE(png.rgb == expected.rgb);
      // The two looks differ where crt is drawn.
      EXPECT_EQ(
          png.rgb == pixels::drawMonitorPicture(last, pixels::Look::kSharp, c.width, c.height).rgb,
          !crtDrawn);
    }
  }
}

}  // namespace
