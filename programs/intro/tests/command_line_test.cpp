// The command lines of intro and intro-window, as a user gives them: what
// each takes, what it says of a bad one (one line naming the option and the
// value, then the usage, on standard error, status 2), its help and its
// version, under its own name and another. Good values are seen where the
// program goes with them: an input log in a folder that does not exist
// stops the program with that log's name before the show starts, so every
// case ends at once and no show plays.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string kIntroUsage =
    "usage: intro [--window | --terminal] [--mute] [--plain] [--pixels HOW]\n"
    "             [--look LOOK] [--input-log FILE] [--help] [--version]\n";
const std::string kWindowUsage =
    "usage: intro-window [--look LOOK] [--mute] [--input-log FILE] [--help]\n"
    "                    [--version]\n";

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

class CommandLine : public testing::Test {
 protected:
  void SetUp() override {
    base = fs::path(testing::TempDir()) /
           ("intro-command-line-" +
            std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
            std::to_string(getpid()));
    fs::remove_all(base);
    fs::create_directories(base);
  }
  void TearDown() override { fs::remove_all(base); }

  // Runs `path` as `argv0` with `args`, from the test's folder, with no
  // terminal and no display: standard input from /dev/null, the outputs in
  // files.
  Result run(const std::string& path, const std::string& argv0,
             std::vector<std::string> args) const {
    args.insert(args.begin(), argv0);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("WAYLAND_DISPLAY=", 0) != 0) {
        environment.push_back(entry);
      }
    }
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string outPath = (base / "stdout").string(), errPath = (base / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addchdir_np(&actions, base.c_str());
    Result result;
    pid_t pid = -1;
    if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    result.out = slurp(base / "stdout");
    result.err = slurp(base / "stderr");
    return result;
  }

  // The files the program left in its folder (an input log it should not
  // have made), but for the test's own.
  std::vector<std::string> made() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(base)) {
      const std::string name = e.path().filename();
      if (name != "stdout" && name != "stderr") names.push_back(name);
    }
    return names;
  }

  fs::path base;
};

struct Case {
  std::vector<std::string> args;
  int status;
  std::string err;  // all of standard error
};

// The case's status and whole standard error, and nothing on standard
// output.
void expectCase(const Result& r, const Case& c) {
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.out, "");
}

TEST_F(CommandLine, IntroSaysABadCommandLineInOneLineAndTheUsage) {
  const auto bad = [](const std::string& line) { return "intro: " + line + "\n" + kIntroUsage; };
  const std::string notAWay =
      " is not a way to draw pixels; the ways are auto, kitty, sixel or off";
  const Case cases[] = {
      {{"--bogus"}, 2, bad("unknown option '--bogus'")},
      {{"-x"}, 2, bad("unknown option '-x'")},
      {{"--terminal", "--bogus", "--more"}, 2, bad("unknown option '--bogus'")},
      {{"show"}, 2, bad("unexpected argument 'show'")},
      {{"--", "--window"}, 2, bad("unexpected argument '--window'")},
      // Not --input-log by another spelling.
      {{"--input", "x"}, 2, bad("unknown option '--input'")},
      {{"--Input-log", "x"}, 2, bad("unknown option '--Input-log'")},
      {{"--input-log"}, 2, bad("--input-log: 1 required FILE missing")},
      {{"--input-log="}, 2, bad("--input-log needs a file name")},
      {{"--input-log", ""}, 2, bad("--input-log needs a file name")},
      // Every name given is looked at, not only the one that counts.
      {{"--input-log", "", "--input-log", "/nonexistent/x"},
       2,
       bad("--input-log needs a file name")},
      {{"--input-log=/nonexistent/x", "--input-log="}, 2, bad("--input-log needs a file name")},
      // The empty value after = is the option's, not the next argument.
      {{"--input-log=", "--terminal"}, 2, bad("--input-log needs a file name")},
      {{"--window=yes"}, 2, bad("--window takes no value: '--window=yes'")},
      {{"--terminal="}, 2, bad("--terminal takes no value: '--terminal='")},
      {{"--mute=no"}, 2, bad("--mute takes no value: '--mute=no'")},
      {{"--plain=1"}, 2, bad("--plain takes no value: '--plain=1'")},
      // The screen reader's lines are the terminal's.
      {{"--plain", "--window"}, 2, bad("--plain is the terminal's show, not the window's")},
      {{"--window", "--plain"}, 2, bad("--plain is the terminal's show, not the window's")},
      {{"--help=1"}, 2, bad("--help takes no value: '--help=1'")},
      {{"--pixels", "Kitty"}, 2, bad("--pixels: 'Kitty'" + notAWay)},
      {{"--pixels="}, 2, bad("--pixels: ''" + notAWay)},
      {{"--pixels"}, 2, bad("--pixels: 1 required HOW missing")},
      {{"--look", "tube"}, 2, bad("--look: 'tube' is not a look; the looks are sharp or crt")},
      // The other programs' settings are not this one's.
      {{"--at", "12:00:00"}, 2, bad("unknown option '--at'")},
      {{"--speaker", "exact"}, 2, bad("unknown option '--speaker'")},
      // What it quotes is shown as text.
      {{"--\x1b]0;owned\x07"}, 2, bad("unknown option '--\\x1b]0;owned\\x07'")},
  };
  // INTRO_PIXELS is read as --pixels is, and the option wins over it: with
  // it the show plays (with no terminal, its texts to standard output).
  ::setenv("INTRO_PIXELS", "pictures", 1);
  expectCase(run(INTRO_PATH, "intro", {}), Case{{}, 2, bad("INTRO_PIXELS: 'pictures'" + notAWay)});
  const Result overridden = run(INTRO_PATH, "intro", {"--mute", "--pixels", "off"});
  EXPECT_EQ(overridden.status, 0);
  EXPECT_EQ(overridden.err, "");
  ::unsetenv("INTRO_PIXELS");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
    expectCase(run(INTRO_PATH, "intro", c.args), c);
    EXPECT_TRUE(made().empty());
  }
}

// A log in a folder that does not exist: the program reads the name, then
// stops at it before the show, saying which program tried to make it (the
// window's, when the show was to be in a window).
TEST_F(CommandLine, IntroTakesTheInputLogAndTheFrontAsGiven) {
  const auto noLog = [](const std::string& program, const std::string& path) {
    return program + ": " + path + ": No such file or directory\n";
  };
  const Case cases[] = {
      {{"--input-log", "/nonexistent/run.log"}, 2, noLog("intro", "/nonexistent/run.log")},
      {{"--input-log=/nonexistent/run.log"}, 2, noLog("intro", "/nonexistent/run.log")},
      // Names CLI11 might take for something else are names.
      {{"--input-log", "/nonexistent/a b=c,[d]"}, 2, noLog("intro", "/nonexistent/a b=c,[d]")},
      {{"--input-log=/nonexistent/[a,b]"}, 2, noLog("intro", "/nonexistent/[a,b]")},
      {{"--input-log", "/nonexistent/-x"}, 2, noLog("intro", "/nonexistent/-x")},
      // The last one given counts.
      {{"--input-log", "/nonexistent/first", "--input-log", "/nonexistent/last"},
       2,
       noLog("intro", "/nonexistent/last")},
      {{"--terminal", "--input-log", "/nonexistent/t"}, 2, noLog("intro", "/nonexistent/t")},
      // The window gets the log's name; the last choice counts.
      {{"--window", "--input-log", "/nonexistent/w"}, 2, noLog("intro-window", "/nonexistent/w")},
      {{"--input-log=/nonexistent/w", "--terminal", "--window"},
       2,
       noLog("intro-window", "/nonexistent/w")},
      {{"--window", "--terminal", "--input-log=/nonexistent/t"},
       2,
       noLog("intro", "/nonexistent/t")},
      {{"--window", "--window", "--input-log=/nonexistent/w"},
       2,
       noLog("intro-window", "/nonexistent/w")},
      // With no display, the window is refused (its own message).
      {{"--window"},
       2,
       "intro-window: no display to open (neither DISPLAY nor WAYLAND_DISPLAY is set)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
    expectCase(run(INTRO_PATH, "intro", c.args), c);
  }
}

TEST_F(CommandLine, IntroWindowSaysABadCommandLineInOneLineAndTheUsage) {
  const auto bad = [](const std::string& line) {
    return "intro-window: " + line + "\n" + kWindowUsage;
  };
  const auto noLog = [](const std::string& path) {
    return "intro-window: " + path + ": No such file or directory\n";
  };
  const Case cases[] = {
      {{"--bogus"}, 2, bad("unknown option '--bogus'")},
      // The window is all there is: no --terminal.
      {{"--terminal"}, 2, bad("unknown option '--terminal'")},
      {{"--window=no"}, 2, bad("--window takes no value: '--window=no'")},
      {{"--input-log"}, 2, bad("--input-log: 1 required FILE missing")},
      {{"--input-log="}, 2, bad("--input-log needs a file name")},
      {{"--input-log", ""}, 2, bad("--input-log needs a file name")},
      {{"--input-log=", "--window"}, 2, bad("--input-log needs a file name")},
      {{"show.log"}, 2, bad("unexpected argument 'show.log'")},
      {{"--input-log", "/nonexistent/w"}, 2, noLog("/nonexistent/w")},
      {{"--window", "--input-log=/nonexistent/w"}, 2, noLog("/nonexistent/w")},
      {{"--input-log", "/nonexistent/first", "--input-log=/nonexistent/last"},
       2,
       noLog("/nonexistent/last")},
      // The name quoted as text.
      {{"--input-log", "/nonexistent/\x1b[2J"}, 2, noLog("/nonexistent/\\x1b[2J")},
      {{}, 2, "intro-window: no display to open (neither DISPLAY nor WAYLAND_DISPLAY is set)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.front());
    expectCase(run(INTRO_WINDOW_PATH, "intro-window", c.args), c);
    EXPECT_TRUE(made().empty());
  }
}

// -h and --help print the help to standard output, --version the name and
// version; under another name (a link, an installed name) the program says
// that name, in its errors too.
TEST_F(CommandLine, HelpAndVersionNameTheProgramAsStarted) {
  const struct {
    std::string path, argv0, name, usage;
    std::vector<std::string> options;
  } programs[] = {
      {INTRO_PATH,
       "intro",
       "intro",
       kIntroUsage,
       {"--window", "--terminal", "--mute", "--plain", "--pixels", "--look", "--input-log"}},
      // Too long for one line of 80 columns: broken between the parts.
      {INTRO_PATH,
       "/usr/games/tyrn-intro",
       "tyrn-intro",
       "usage: tyrn-intro [--window | --terminal] [--mute] [--plain] [--pixels HOW]\n"
       "                  [--look LOOK] [--input-log FILE] [--help] [--version]\n",
       {"--window", "--terminal", "--mute", "--plain", "--pixels", "--look", "--input-log"}},
      {INTRO_WINDOW_PATH,
       "intro-window",
       "intro-window",
       kWindowUsage,
       {"--window", "--look", "--mute", "--input-log"}},
      {INTRO_WINDOW_PATH,
       "tyrn-intro-window",
       "tyrn-intro-window",
       "usage: tyrn-intro-window [--look LOOK] [--mute] [--input-log FILE] [--help]\n"
       "                         [--version]\n",
       {"--window", "--look", "--mute", "--input-log"}},
  };
  for (const auto& p : programs) {
    SCOPED_TRACE(p.argv0);
    std::string help;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-h"}, {"--help"}, {"--input-log=/nonexistent/x", "--help"}}) {
      const Result r = run(p.path, p.argv0, args);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out.rfind(p.usage + p.name + " - ", 0), 0u) << r.out;
      if (help.empty()) help = r.out;
      EXPECT_EQ(r.out, help) << args.front();
    }
    std::istringstream lines(help);
    std::vector<std::string> listed;
    for (std::string line; std::getline(lines, line);) {
      EXPECT_LE(line.size(), 80u) << line;
      if (line.rfind("  -", 0) == 0) listed.push_back(line.substr(2, line.find(' ', 2) - 2));
    }
    std::vector<std::string> expected = p.options;
    expected.insert(expected.end(), {"-h,--help", "--version"});
    EXPECT_EQ(listed, expected);

    const Result version = run(p.path, p.argv0, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.err, "");
    EXPECT_TRUE(std::regex_match(version.out, std::regex(p.name + " [0-9]+(\\.[0-9]+)*\n")))
        << version.out;

    const Result bad = run(p.path, p.argv0, {"--bogus"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err, p.name + ": unknown option '--bogus'\n" + p.usage);
    EXPECT_EQ(bad.out, "");
  }
  // With no name at all, the program's own.
  const Result r = run(INTRO_PATH, "", {"--version"});
  EXPECT_TRUE(std::regex_match(r.out, std::regex("intro [0-9]+(\\.[0-9]+)*\n"))) << r.out;
}

}  // namespace
