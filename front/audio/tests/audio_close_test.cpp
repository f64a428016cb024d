// Closing whatever the sound system does: the close probe (a program that
// plays a tone and closes) run in a process of its own against sound systems
// that never answer, and against one that works.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "front/audio/tests/paced_script.h"

extern char** environ;

namespace front::audio {
namespace {

using namespace std::chrono_literals;

struct ProbeRun {
  bool ended = false;  // by itself, within the time given
  int status = -1;
  std::map<std::string, std::string> said;  // its key=value lines
  std::string errors;                       // its standard error
};

// Runs the probe with `variables` set (and SDL's other audio variables
// cleared), giving it `longest` to end.
ProbeRun runProbe(const std::map<std::string, std::string>& variables,
                  std::chrono::milliseconds longest) {
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (name.starts_with("SDL_") || name.starts_with("PULSE_") || variables.contains(name)) {
      continue;
    }
    environment.push_back(entry);
  }
  for (const auto& [name, value] : variables) environment.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  const std::string out = testing::tempPath("probe_out");
  const std::string err = testing::tempPath("probe_err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string program = AUDIO_CLOSE_PROBE;
  char* argv[] = {program.data(), nullptr};
  pid_t pid = -1;
  ProbeRun run;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start the probe: " << std::strerror(spawned);
    return run;
  }
  const auto giveUp = std::chrono::steady_clock::now() + longest;
  while (true) {
    const pid_t done = ::waitpid(pid, &run.status, WNOHANG);
    if (done == pid) {
      run.ended = true;
      break;
    }
    if (std::chrono::steady_clock::now() >= giveUp) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &run.status, 0);
      break;
    }
    std::this_thread::sleep_for(10ms);
  }
  std::istringstream lines(testing::readText(out));
  for (std::string line; std::getline(lines, line);) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) run.said[line.substr(0, eq)] = line.substr(eq + 1);
  }
  run.errors = testing::readText(err);
  std::remove(out.c_str());
  std::remove(err.c_str());
  return run;
}

// The design bound is the delay plus 250 ms; a sanitizer's build on a busy
// machine is given room, a process that never ends is not.
constexpr double kCloseMsAtMost = 2000;
constexpr auto kProbeAtMost = 15s;

void expectEndedWell(const ProbeRun& run) {
  ASSERT_TRUE(run.ended) << "the probe did not end by itself";
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
  EXPECT_EQ(run.errors, "");
  ASSERT_TRUE(run.said.contains("close_ms"));
  EXPECT_LT(std::stod(run.said.at("close_ms")), kCloseMsAtMost);
}

// A working device, and the media library's loading: not at start, not when
// AudioOut is made, only once the first sound comes.
TEST(AudioClose, TheMediaLibraryIsLoadedAtTheFirstWriteAndTheDeviceCloses) {
  const std::string file = testing::tempPath("probe_disk");
  const ProbeRun run =
      runProbe({{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", file}}, kProbeAtMost);
  std::remove(file.c_str());
  expectEndedWell(run);
  EXPECT_EQ(run.said.at("sdl_at_start"), "0");
  EXPECT_EQ(run.said.at("sdl_constructed"), "0");
  EXPECT_EQ(run.said.at("sdl_first_write"), "1");
  EXPECT_EQ(run.said.at("closed"), "finished");
}

// SDL's disk writer opening a FIFO that no one reads blocks in the open for
// good; with a reader that never reads it blocks in a write once the pipe is
// full.
struct FifoCase {
  std::string name;
  bool opened;  // someone holds the reading end
};

void PrintTo(const FifoCase& c, std::ostream* os) {
  *os << c.name;
}

class StuckFifoTest : public ::testing::TestWithParam<FifoCase> {};

TEST_P(StuckFifoTest, CloseReturnsAndTheProcessEnds) {
  const std::string fifo = testing::tempPath(("probe_fifo_" + GetParam().name).c_str());
  std::remove(fifo.c_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  int reader = -1;
  if (GetParam().opened) {
    reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ::fcntl(reader, F_SETPIPE_SZ, 4096);  // full after a few blocks
  }
  const ProbeRun run = runProbe(
      {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", fifo}, {"SDL_DISKAUDIODELAY", "0"}},
      kProbeAtMost);
  if (reader >= 0) ::close(reader);  // only now: the probe's writes must not fail instead
  std::remove(fifo.c_str());
  expectEndedWell(run);
  EXPECT_EQ(run.said.at("closed"), "left_behind");
}

INSTANTIATE_TEST_SUITE_P(AudioClose, StuckFifoTest,
                         ::testing::Values(FifoCase{"NobodyOpensIt", false},
                                           FifoCase{"NobodyReadsIt", true}),
                         [](const auto& p) { return p.param.name; });

// A sound server that takes the connection and never says a word: the
// socket listens and never accepts, so the client's connect succeeds and its
// first request waits for an answer.
TEST(AudioClose, ASoundServerThatNeverAnswersDoesNotHoldTheEndUp) {
  const std::string socketPath = testing::tempPath("probe_pulse");
  std::remove(socketPath.c_str());
  const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(server, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(server, 16), 0);
  const ProbeRun run = runProbe(
      {{"SDL_AUDIODRIVER", "pulseaudio"}, {"PULSE_SERVER", "unix:" + socketPath}}, kProbeAtMost);
  ::close(server);
  std::remove(socketPath.c_str());
  expectEndedWell(run);
  EXPECT_EQ(run.said.at("closed"), "left_behind");
}

}  // namespace
}  // namespace front::audio
