// How fast the recorder turns the whole show into its files: each stage
// timed over several runs, the median printed, and the whole set against the
// show's own length. Not a test: run build/<preset>/bench/recorder/recorder_bench.
//
//   recorder_bench [--figures] [RUNS]   (--figures: key=value lines for scripts)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/tones_played.h"
#include "recorder/asciicast.h"
#include "recorder/pictures.h"
#include "recorder/show_recording.h"
#include "recorder/sound_file.h"
#include "recorder/tone_list.h"

namespace {

// Times how long one recorded show takes to become each kind of output, then how long a complete
// pass takes from recording to the last output. main loads the font and records the show once; the
// conversion stages share both by reference, so their times leave that preparation out. Each piece
// of work returns a size, which timed() hands back beside the median and the slowest run. Results
// go out either as a table or as key=value lines.
struct Timing {
  double medianMs = 0;
  double worstMs = 0;
};

// Needs at least one run, since the median and times.back() read from a non-empty vector; main
// clamps the count to 1 or more. After sorting, 9 runs give times[4], while 4 runs give the mean
// of times[1] and times[2]. bytes keeps the last run's result.
Timing timed(int runs, const std::function<std::size_t()>& work, std::size_t& bytes) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    bytes = work();
    const auto end = std::chrono::steady_clock::now();
    times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  std::sort(times.begin(), times.end());
  const std::size_t n = times.size();
  return {n % 2 == 1 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2.0, times.back()};
}

}  // namespace

int main(int argc, char** argv) {
  bool figures = false;
  int runs = 9;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--figures") {
      figures = true;
    } else {
      // atoi gives 0 for text that is not a number, so such an argument means one run. With
      // several counts, the last one wins.
      runs = std::max(1, std::atoi(argv[i]));
    }
  }
  const pixels::Font font = pixels::loadFont(pixels::defaultFontPath());
  const recorder::Recording recording = recorder::recordShow({});
  const double showSeconds = static_cast<double>(recording.end) / pc::kTimerInputHz;

  struct Stage {
    const char* name;
    const char* key;
    std::function<std::size_t()> work;
  };
  // The first stage returns a number of frames, not bytes, so that is what its brackets show in
  // the table. The WAV, PNG and tone list stages also include deriving their samples, picture or
  // tones from the recording.
  const std::vector<Stage> stages = {
      {"run the show", "show", [] { return recorder::recordShow({}).frames.size(); }},
      {"asciicast", "cast", [&] { return recorder::asciicast(recording).size(); }},
      {"WAV", "wav", [&] { return recorder::wavFile(recorder::speakerSamples(recording)).size(); }},
      {"GIF", "gif", [&] { return recorder::gifFile(recording, font).size(); }},
      {"PNG", "png",
       [&] { return recorder::pngFile(recorder::lastPicture(recording, font)).size(); }},
      {"tone list", "tones",
       [&] { return recorder::toneList(pc::sim::tonesPlayed(recording.portWrites)).size(); }},
  };
  if (!figures) {
    std::printf("the show lasts %.3f s of machine time; median of %d runs\n", showSeconds, runs);
  }
  double sum = 0;
  for (const Stage& s : stages) {
    std::size_t bytes = 0;
    const Timing t = timed(runs, s.work, bytes);
    sum += t.medianMs;
    if (figures) {
      std::printf("stage.%s.median_ms=%.6g\nstage.%s.worst_ms=%.6g\n", s.key, t.medianMs, s.key,
                  t.worstMs);
    } else {
      std::printf("  %-13s %8.2f ms  (%zu)\n", s.name, t.medianMs, bytes);
    }
  }
  std::size_t ignored = 0;
  // Records afresh in every run, so this time covers the recording as well as the five
  // conversions.
  const Timing all = timed(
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
  if (figures) {
    std::printf("show_seconds=%.6g\nruns=%d\n", showSeconds, runs);
    std::printf("all.median_ms=%.6g\nall.worst_ms=%.6g\n", all.medianMs, all.worstMs);
    // Show length in ms over run time in ms: a 60 s show made in 500 ms gives 120. The slowest run
    // gives the lowest speed.
    std::printf("speed.median=%.6g\nspeed.worst=%.6g\n", showSeconds * 1000 / all.medianMs,
                showSeconds * 1000 / all.worstMs);
    return 0;
  }
  std::printf("  every output  %8.2f ms  (worst %.2f ms; sum of stages %.2f ms)\n", all.medianMs,
              all.worstMs, sum);
  std::printf("  %.0f times faster than real time (worst run %.0f; goal 50)\n",
              showSeconds * 1000 / all.medianMs, showSeconds * 1000 / all.worstMs);
  return 0;
}
