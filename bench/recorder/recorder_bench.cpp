// How fast the recorder turns the whole show into its files: each stage
// timed over several runs, the median printed, and the whole set against the
// show's own length. Not a test: run build/<preset>/bench/recorder_bench.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/sim/tones_played.h"
#include "recorder/asciicast.h"
#include "recorder/pictures.h"
#include "recorder/show_recording.h"
#include "recorder/sound_file.h"
#include "recorder/tone_list.h"

namespace {

double medianMs(int runs, const std::function<std::size_t()>& work, std::size_t& bytes) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    bytes = work();
    const auto end = std::chrono::steady_clock::now();
    times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  const pixels::Font font = pixels::loadFont(pixels::defaultFontPath());
  const recorder::Recording recording = recorder::recordShow({});
  const double showSeconds = static_cast<double>(recording.end) / pc::kTimerInputHz;

  struct Stage {
    const char* name;
    std::function<std::size_t()> work;
  };
  const std::vector<Stage> stages = {
      {"run the show", [] { return recorder::recordShow({}).frames.size(); }},
      {"asciicast", [&] { return recorder::asciicast(recording).size(); }},
      {"WAV", [&] { return recorder::wavFile(recorder::speakerSamples(recording)).size(); }},
      {"GIF", [&] { return recorder::gifFile(recording, font).size(); }},
      {"PNG", [&] { return recorder::pngFile(recorder::lastPicture(recording, font)).size(); }},
      {"tone list",
       [&] { return recorder::toneList(pc::sim::tonesPlayed(recording.portWrites)).size(); }},
  };
  std::printf("the show lasts %.3f s of machine time; median of %d runs\n", showSeconds, runs);
  double sum = 0;
  for (const Stage& s : stages) {
    std::size_t bytes = 0;
    const double ms = medianMs(runs, s.work, bytes);
    sum += ms;
    std::printf("  %-13s %8.2f ms  (%zu)\n", s.name, ms, bytes);
  }
  std::size_t ignored = 0;
  const double all = medianMs(
      runs,
      [&] {
        const recorder::Recording r = recorder::recordShow({});
        return recorder::asciicast(r).size() +
               recorder::wavFile(recorder::speakerSamples(r)).size() +
               recorder::gifFile(r, font).size() +
               recorder::pngFile(recorder::lastPicture(r, font)).size() +
               recorder::toneList(pc::sim::tonesPlayed(r.portWrites)).size();
      },
      ignored);
  std::printf("  every output  %8.2f ms  (sum of stages %.2f ms)\n", all, sum);
  std::printf("  %.0f times faster than real time (goal 50)\n", showSeconds * 1000 / all);
  return 0;
}
