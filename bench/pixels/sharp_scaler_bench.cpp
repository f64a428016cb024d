// How long the sharp scaler takes to draw the show's prompt picture at the
// sizes of windows and screens: making the scaler (its tables) once, then
// each picture, the median over many runs; beside it the two-step
// sharp-bilinear scaling at the same rectangle. Not a test: run
// build/<preset>/bench/pixels/sharp_scaler_bench.
//
//   sharp_scaler_bench [--figures] [RUNS]   (--figures: key=value lines for scripts)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/picture_figures.h"
#include "pixels/aspect_scaling.h"
#include "pixels/font.h"
#include "pixels/sharp_scaler.h"
#include "pixels/text_painter.h"
#include "recorder/show_recording.h"
#include "recorder/tests/prompt_frame.h"

namespace {}  // namespace

int main(int argc, char** argv) {
  const int runs = bench::runsFromArguments(argc, argv, 51);
  const pixels::Font font = pixels::loadFont(pixels::defaultFontPath());
  const pixels::IndexedImage picture = bench::promptPicture(font, "sharp_scaler_bench");
  struct Size {
    int width, height;
  };
  const Size sizes[] = {{720, 540},   {1067, 800},  {1366, 768},
                        {1920, 1080}, {2560, 1440}, {3840, 2160}};
  bench::human("the prompt picture (%d x %d dots); median of %d runs, ms\n", picture.width,
               picture.height, runs);
  bench::human("%-11s %-11s %10s %12s %16s\n", "output", "picture", "tables", "sharp draw",
               "sharp-bilinear");
  for (const Size& s : sizes) {
    const double tablesMs = bench::medianMs(runs, [&](int) {
      const pixels::SharpScaler scaler(picture.width, picture.height, s.width, s.height);
      if (scaler.destination().empty()) std::abort();
    });
    pixels::SharpScaler scaler(picture.width, picture.height, s.width, s.height);
    pixels::RgbImage out;
    const double drawMs = bench::medianMs(runs, [&](int) { scaler.draw(picture, out); });
    const pixels::ScalePlan plan =
        pixels::planScaling(picture.width, picture.height, s.width, s.height);
    const double bilinearMs = bench::medianMs(runs, [&](int) {
      const pixels::RgbImage b = pixels::scaleSharpBilinear(
          picture, plan.integerScale, plan.destination.width, plan.destination.height);
      if (b.rgb.empty()) std::abort();
    });
    const pixels::Rect& d = scaler.destination();
    char output[32], rect[32];
    std::snprintf(output, sizeof output, "%dx%d", s.width, s.height);
    std::snprintf(rect, sizeof rect, "%dx%d", d.width, d.height);
    bench::human("%-11s %-11s %10.3f %12.3f %16.3f\n", output, rect, tablesMs, drawMs, bilinearMs);
    const std::string key = std::string("sharp_") + output;
    bench::figure(key + "_tables_ms", tablesMs);
    bench::figure(key + "_draw_ms", drawMs);
    bench::figure(key + "_bilinear_ms", bilinearMs);
  }
  return 0;
}
