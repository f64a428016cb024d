// The show's numbers as digests, one line each: every time-of-day reading of
// the day, and the tones of whole shows started at times spread over the
// day. The lines are the same on every processor the show builds for; with
// --expect FILE the program compares them with the lines in FILE and fails
// on any difference.
#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/bit_cast.h"
#include "platform/sim/sim_pc.h"
#include "platform/sim/tones_played.h"
#include "program_frame/program_frame.h"
#include "services/time_of_day.h"

namespace {

constexpr std::int32_t kHundredthsPerDay = 8'640'000;

// FNV-1a over 64 bits. Every value goes in as little-endian bytes of a fixed
// width, so the digest does not depend on the byte order or the type sizes
// of the machine.
class Fnv1a64 {
 public:
  void add(std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      hash_ ^= (value >> (8 * i)) & 0xFF;
      hash_ *= kPrime;
    }
  }
  std::uint64_t value() const { return hash_; }

 private:
  static constexpr std::uint64_t kPrime = 0x0000'0100'0000'01B3;
  std::uint64_t hash_ = 0xCBF2'9CE4'8422'2325;
};

// The whole show on the simulated PC, started at `startHundredths` with
// Enter pressed one second after the prompt: the tones the speaker played.
std::vector<pc::sim::PlayedTone> tonesOfShow(std::uint32_t startHundredths) {
  pc::sim::SimOptions options;
  options.startHundredths = startHundredths;
  pc::sim::SimPc sim(options);
  sim.scriptKeyAfterWait(pc::kTimerInputHz, pc::Keystroke{0x1C, 0x0D});
  program_frame::ProgramFrame program(sim.pc());
  try {
    program.run();
  } catch (const pc::ProcessEnded&) {
  }
  return pc::sim::tonesPlayed(sim.portWrites());
}

// Start times over the whole day, a step apart that is not a multiple of
// the clock's 5 and 6 hundredths, so the hundredths digits vary; noon and
// the last reading of the day; and the last twelve seconds before midnight,
// where the clock wraps while the show runs.
std::vector<std::uint32_t> showStarts() {
  std::vector<std::uint32_t> starts;
  for (std::uint32_t h = 0; h < kHundredthsPerDay; h += 2879) starts.push_back(h);
  starts.push_back(4'320'000);
  for (std::uint32_t h = kHundredthsPerDay - 1200; h < kHundredthsPerDay; h += 7) {
    starts.push_back(h);
  }
  starts.push_back(kHundredthsPerDay - 1);
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  return starts;
}

std::string hexLine(const char* name, const char* countName, std::size_t count,
                    std::uint64_t digest, const std::string& extra = "") {
  char line[160];
  std::snprintf(line, sizeof line, "%s %s=%zu%s fnv1a64=%016" PRIx64, name, countName, count,
                extra.c_str(), digest);
  return line;
}

// Every reading of the day as its single's bit pattern.
std::string timeOfDayDigest() {
  Fnv1a64 hash;
  for (std::int32_t h = 0; h < kHundredthsPerDay; ++h) {
    hash.add(common::bitCast<std::uint32_t>(services::secondsSinceMidnight(h)), 4);
  }
  return hexLine("time-of-day", "readings", kHundredthsPerDay, hash.value());
}

// The tone lists of all the shows, in the order of their start times: for
// each show its start and tone count, then per tone its start, divisor,
// frequency and length. The shows run on a few threads, each on its own
// simulated PC.
std::string showTonesDigest(unsigned jobs) {
  const std::vector<std::uint32_t> starts = showStarts();
  std::vector<std::vector<pc::sim::PlayedTone>> tones(starts.size());
  auto runShare = [&](unsigned j) {
    for (std::size_t i = j; i < starts.size(); i += jobs) tones[i] = tonesOfShow(starts[i]);
  };
  if (jobs == 1) {
    runShare(0);  // also where there are no threads (a browser without them)
  } else {
    std::vector<std::exception_ptr> failures(jobs);
    std::vector<std::thread> workers;
    for (unsigned j = 0; j < jobs; ++j) {
      workers.emplace_back([&, j] {
        try {
          runShare(j);
        } catch (...) {
          failures[j] = std::current_exception();
        }
      });
    }
    for (std::thread& w : workers) w.join();
    for (const std::exception_ptr& failure : failures) {
      if (failure) std::rethrow_exception(failure);
    }
  }

  Fnv1a64 hash;
  std::size_t toneCount = 0;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    hash.add(starts[i], 4);
    hash.add(tones[i].size(), 4);
    for (const pc::sim::PlayedTone& t : tones[i]) {
      hash.add(static_cast<std::uint64_t>(t.start), 8);
      hash.add(t.divisor, 2);
      hash.add(static_cast<std::uint32_t>(t.frequency), 4);
      hash.add(static_cast<std::uint64_t>(t.periods), 8);
    }
    toneCount += tones[i].size();
  }
  return hexLine("show-tones", "shows", starts.size(), hash.value(),
                 " tones=" + std::to_string(toneCount));
}

std::vector<std::string> readLines(const char* path) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "show_digest: cannot read %s\n", path);
    std::exit(2);
  }
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  }
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  const char* expectPath = nullptr;
  unsigned jobs = 4;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--expect") == 0 && i + 1 < argc) {
      expectPath = argv[++i];
    } else if (std::strcmp(argv[i], "--jobs") == 0 && i + 1 < argc) {
      jobs = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
    } else {
      std::fprintf(stderr, "usage: show_digest [--expect FILE] [--jobs N]\n");
      return 2;
    }
  }

  std::vector<std::string> lines;
  try {
    lines = {timeOfDayDigest(), showTonesDigest(jobs)};
  } catch (const std::exception& e) {
    std::fprintf(stderr, "show_digest: a show failed: %s\n", e.what());
    return 1;
  }
  for (const std::string& line : lines) std::printf("%s\n", line.c_str());
  if (expectPath == nullptr) return 0;

  const std::vector<std::string> expected = readLines(expectPath);
  bool same = expected.size() == lines.size();
  for (std::size_t i = 0; i < std::min(expected.size(), lines.size()); ++i) {
    if (expected[i] != lines[i]) {
      std::fprintf(stderr, "differs from %s:\n  expected %s\n  got      %s\n", expectPath,
                   expected[i].c_str(), lines[i].c_str());
      same = false;
    }
  }
  if (expected.size() != lines.size()) {
    std::fprintf(stderr, "%s holds %zu digests, the program prints %zu\n", expectPath,
                 expected.size(), lines.size());
  }
  return same ? 0 : 1;
}
