// A real run and its replay are the same run: the show played in a pty with
// SDL's disk writer as its sound device and its input log written, then the
// log played again by the recorder. The replay's samples equal the device's,
// sample for sample, and the tones the device played are the replay's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Tone {
  long long startClocks = 0;
  int frequency = 0;
  unsigned divisor = 0;
  long long periods = 0;
};

std::vector<float> rawFloats(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<float> samples;
  float value = 0;
  while (in.read(reinterpret_cast<char*>(&value), sizeof value)) samples.push_back(value);
  return samples;
}

std::vector<float> wavSamples(const fs::path& path, int& rate) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return {};
  std::vector<float> samples(static_cast<std::size_t>(info.frames));
  sf_readf_float(file, samples.data(), info.frames);
  sf_close(file);
  rate = info.samplerate;
  return samples;
}

std::vector<Tone> toneList(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);  // the header
  std::vector<Tone> tones;
  while (std::getline(in, line)) {
    Tone t;
    if (std::sscanf(line.c_str(), "%lld,%d,%u,%lld", &t.startClocks, &t.frequency, &t.divisor,
                    &t.periods) == 4) {
      tones.push_back(t);
    }
  }
  return tones;
}

// Runs the show in a pty of 80 x 25 until its prompt, types a key, and
// waits for the end; false when it did not come to its prompt or end.
bool playInPty(const fs::path& intro, const fs::path& log, const fs::path& capture) {
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 25;
  int master = -1;
  const pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) return false;
  if (child == 0) {
    ::setenv("TERM", "xterm-256color", 1);
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
    ::setenv("SDL_DISKAUDIODELAY", "0", 1);
    ::execl(intro.c_str(), intro.c_str(), "--input-log", log.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string seen;
  bool typed = false;
  int status = -1;
  const auto giveUp = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < giveUp) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 20) > 0) {
      char buffer[4096];
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n > 0) seen.append(buffer, static_cast<std::size_t>(n));
    }
    if (!typed && seen.find("Press a key...") != std::string::npos) {
      [[maybe_unused]] const ssize_t n = ::write(master, "k", 1);
      typed = true;
    }
    if (::waitpid(child, &status, WNOHANG) == child) break;
  }
  ::close(master);
  if (status == -1) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return false;
  }
  return typed && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(Replay, ARealRunAndItsReplayGiveTheSameSamplesAndTones) {
  const fs::path work = fs::temp_directory_path() / ("replay_test." + std::to_string(::getpid()));
  fs::create_directories(work);
  const fs::path log = work / "run.log", capture = work / "capture.raw";
  ASSERT_TRUE(playInPty(INTRO_PATH, log, capture)) << "the show did not run to its end";

  const std::string replay = std::string(INTRO_RECORD_PATH) + " --replay " + log.string() +
                             " --wav " + (work / "replay.wav").string() + " --tones " +
                             (work / "replay.csv").string();
  ASSERT_EQ(std::system(replay.c_str()), 0) << replay;

  const std::vector<float> device = rawFloats(capture);
  int rate = 0;
  const std::vector<float> file = wavSamples(work / "replay.wav", rate);
  const std::vector<Tone> tones = toneList(work / "replay.csv");
  fs::remove_all(work);
  ASSERT_EQ(rate, 48'000);
  ASSERT_FALSE(tones.empty());

  // The device's stream began when it opened, the file at power-on: the
  // first edge of the first tone aligns them. The file's 16-bit samples
  // round the step's faint first ripples to zero, so the edge is where the
  // level passes half the speaker's; a sample within a quantisation step of
  // that mark may fall either side of it, so the neighbouring alignments are
  // weighed too, and the closest one is the file's.
  const auto edge = [](const std::vector<float>& s) {
    return static_cast<std::ptrdiff_t>(
        std::find_if(s.begin(), s.end(), [](float v) { return std::fabs(v) > 0.125F; }) -
        s.begin());
  };
  const std::ptrdiff_t inDevice = edge(device), inFile = edge(file);
  ASSERT_LT(inDevice, std::ssize(device));
  ASSERT_LT(inFile, std::ssize(file));
  // 16-bit PCM in the file: within its quantisation.
  const double step = 1.0 / 32768.0;
  struct Comparison {
    std::ptrdiff_t offset = 0;  // file index = device index + offset
    double worst = 0.0;
    std::ptrdiff_t worstAt = 0;
  };
  const auto compare = [&device, &file](std::ptrdiff_t offset) {
    Comparison c{offset};
    const std::ptrdiff_t overlap = std::min(std::ssize(device), std::ssize(file) - offset);
    for (std::ptrdiff_t n = std::max<std::ptrdiff_t>(0, -offset); n < overlap; ++n) {
      const double d = std::fabs(double{device[static_cast<std::size_t>(n)]} -
                                 double{file[static_cast<std::size_t>(n + offset)]});
      if (d > c.worst) {
        c.worst = d;
        c.worstAt = n;
      }
    }
    return c;
  };
  Comparison best = compare(inFile - inDevice);
  for (const std::ptrdiff_t neighbour : {inFile - inDevice - 1, inFile - inDevice + 1}) {
    const Comparison c = compare(neighbour);
    if (c.worst < best.worst) best = c;
  }
  const std::ptrdiff_t offset = best.offset;
  ASSERT_GE(offset, 0);
  // The tone burst (about two seconds) both hold, and the silence after it.
  const std::ptrdiff_t overlap = std::min(std::ssize(device), std::ssize(file) - offset);
  ASSERT_GT(overlap - inDevice, 48'000);
  EXPECT_LE(best.worst, step) << "at device sample " << best.worstAt;

  // Every tone of the replay's list sounds in the device's samples where the
  // list says, at its pitch: the half-periods between its crossings.
  const double samplesPerClock = 48'000.0 / 1'193'180.0;
  int checked = 0;
  for (const Tone& t : tones) {
    if (t.periods < 4 || t.frequency < 40) continue;
    const double begin =
        static_cast<double>(t.startClocks) * samplesPerClock - static_cast<double>(offset);
    const double end = begin + static_cast<double>(t.periods * 2048) * samplesPerClock;
    std::vector<double> edges;
    for (auto n = static_cast<std::ptrdiff_t>(begin + 40);
         n + 1 < std::ssize(device) && static_cast<double>(n) < end - 40; ++n) {
      const auto i = static_cast<std::size_t>(n);
      if ((device[i] < 0.0F) != (device[i + 1] < 0.0F)) edges.push_back(static_cast<double>(n));
    }
    if (edges.size() < 3) continue;
    const double halfPeriod =
        (edges.back() - edges.front()) / static_cast<double>(edges.size() - 1);
    EXPECT_NEAR(halfPeriod, static_cast<double>(t.divisor) / 2.0 * samplesPerClock, 1.0)
        << "tone at " << t.startClocks;
    ++checked;
  }
  EXPECT_GT(checked, 20);
}

}  // namespace
