// How long the monitor's picture takes in each look: the sharp look beside
// the crt look at a full-HD screen (where the crt look does not fit and is
// drawn sharp), at three times the monitor's size and at a 4K screen.
// Making each picture's tables once, then each draw, the median over many
// runs; for the show's prompt picture (text on black, where the crt look
// leaves out what no light reaches) and for a screen lit at every dot (its
// dearest picture). Not a test: run
// build/<preset>/bench/pixels/monitor_picture_bench.
//
//   monitor_picture_bench [--figures] [RUNS]   (--figures: key=value lines for scripts)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/picture_figures.h"
#include "pixels/font.h"
#include "pixels/monitor_picture.h"
#include "pixels/text_painter.h"
#include "recorder/show_recording.h"
#include "recorder/tests/prompt_frame.h"

namespace {

// Runs of one to eight dots of the 15 colours other than black, in a fixed
// pseudo-random order: no dot unlit, colour edges everywhere.
pixels::IndexedImage litPicture(int width, int height) {
  static const std::uint8_t kColours[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38,
                                          0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
  pixels::IndexedImage image;
  image.width = width;
  image.height = height;
  std::uint32_t state = 1;
  const auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return state >> 16;
  };
  for (int i = 0; i < width * height;) {
    const std::uint8_t colour = kColours[next() % std::size(kColours)];
    for (int run = 1 + static_cast<int>(next() % 8); run > 0 && i < width * height; --run, ++i) {
      image.pixels.push_back(colour);
    }
  }
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = bench::runsFromArguments(argc, argv, 51);
  const pixels::Font font = pixels::loadFont(pixels::defaultFontPath());
  const pixels::IndexedImage prompt = bench::promptPicture(font, "monitor_picture_bench");
  const pixels::IndexedImage lit = litPicture(prompt.width, prompt.height);
  struct Size {
    int width, height;
  };
  const Size sizes[] = {{1920, 1080}, {2160, 1620}, {3840, 2160}};
  bench::human("%d x %d dots; median of %d runs, ms\n", prompt.width, prompt.height, runs);
  bench::human("%-7s %-11s %-11s %-6s %12s %10s %10s %9s %9s\n", "screen", "output", "picture",
               "crt is", "sharp tables", "crt tables", "sharp draw", "crt draw", "crt/sharp");
  for (const auto& [name, picture] :
       {std::pair<const char*, const pixels::IndexedImage&>{"prompt", prompt}, {"lit", lit}}) {
    for (const Size& s : sizes) {
      const auto tables = [&](pixels::Look look) {
        return bench::medianMs(runs, [&](int) {
          const pixels::MonitorPicture p(look, picture.width, picture.height, s.width, s.height);
          if (p.destination().empty()) std::abort();
        });
      };
      const auto draw = [&](pixels::Look look) {
        pixels::MonitorPicture p(look, picture.width, picture.height, s.width, s.height);
        pixels::RgbImage out;
        return bench::medianMs(runs, [&](int) { p.draw(picture, out); });
      };
      const double sharpTables = tables(pixels::Look::kSharp);
      const double crtTables = tables(pixels::Look::kCrt);
      const double sharpDraw = draw(pixels::Look::kSharp);
      const double crtDraw = draw(pixels::Look::kCrt);
      const pixels::MonitorPicture crt(pixels::Look::kCrt, picture.width, picture.height, s.width,
                                       s.height);
      const pixels::Rect& d = crt.destination();
      char output[32], rect[32];
      std::snprintf(output, sizeof output, "%dx%d", s.width, s.height);
      std::snprintf(rect, sizeof rect, "%dx%d", d.width, d.height);
      bench::human("%-7s %-11s %-11s %-6s %12.3f %10.3f %10.3f %9.3f %9.2f\n", name, output, rect,
                   crt.fellBack() ? "sharp" : "crt", sharpTables, crtTables, sharpDraw, crtDraw,
                   crtDraw / sharpDraw);
      const std::string key = std::string("monitor_") + name + "_" + output;
      bench::figure(key + "_sharp_tables_ms", sharpTables);
      bench::figure(key + "_crt_tables_ms", crtTables);
      bench::figure(key + "_sharp_draw_ms", sharpDraw);
      bench::figure(key + "_crt_draw_ms", crtDraw);
    }
  }
  return 0;
}
