// What the picture figure programs share: the median time of a piece of
// work, the show's prompt painted as the monitor shows it, and the number
// of runs from the command line (a number; --figures for key=value lines).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string_view>
#include <vector>

#include "bench/figures.h"
#include "pixels/font.h"
#include "pixels/text_painter.h"
#include "recorder/show_recording.h"
#include "recorder/tests/prompt_frame.h"

namespace bench {

// The median of `runs` timings of work(i), i = 0, 1, ..., in milliseconds.
inline double medianMs(int runs, const std::function<void(int)>& work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work(i);
    const auto end = std::chrono::steady_clock::now();
    times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  std::sort(times.begin(), times.end());
  const std::size_t n = times.size();
  return n % 2 == 1 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2.0;
}

// The last frame of the default show that shows the prompt, painted; the
// program ends with a line naming `program` if there is none.
inline pixels::IndexedImage promptPicture(const pixels::Font& font, const char* program) {
  const recorder::Recording recording = recorder::recordShow({});
  const pc::VideoFrame* frame = recorder::testing::promptFrame(recording);
  if (frame == nullptr) {
    std::fprintf(stderr, "%s: no frame shows the prompt\n", program);
    std::exit(1);
  }
  pixels::IndexedImage image;
  pixels::paintFrame(*frame, font, pixels::BlinkPhase{}, image);
  return image;
}

// The runs asked for (default `runs`); --figures sets machineReadable.
inline int runsFromArguments(int argc, char** argv, int runs) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--figures") {
      machineReadable = true;
    } else {
      runs = std::max(1, std::atoi(argv[i]));
    }
  }
  return runs;
}

}  // namespace bench
