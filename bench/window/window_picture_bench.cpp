// What a picture costs the window at 1920 x 1080 (a full HD screen, the
// picture 1440 x 1080 between black bars), the median over many pictures:
// the MonitorPicture's drawing of it in software (sharp and crt), the
// window's whole show() of a new picture (that drawing, its copy into the
// streaming texture, the upload and the present), and a repaint of the
// same picture (the texture copied to the output and presented). The
// upload and present of a new picture is the show less the drawing. Once
// for each renderer SDL gives here (SDL_RENDER_DRIVER picks one; by
// default the one SDL chooses, then its software renderer). Not a test:
// run it under an X server (xvfb-run -a -s "-screen 0 1920x1080x24"
// build/<preset>/bench/window/window_picture_bench); with no display it
// uses SDL's offscreen driver.
//
//   window_picture_bench [--figures] [PICTURES]   (--figures: key=value lines)
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/picture_figures.h"
#include "front/window/window_display.h"
#include "pixels/font.h"
#include "pixels/monitor_picture.h"
#include "pixels/text_painter.h"
#include "recorder/show_recording.h"
#include "recorder/tests/prompt_frame.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// The last frame that shows the prompt, painted; and the same with one dot
// changed, so that each show() is a new picture.
std::vector<pixels::IndexedImage> promptPictures(const pixels::Font& font) {
  std::vector<pixels::IndexedImage> pictures(2);
  pictures[0] = bench::promptPicture(font, "window_picture_bench");
  pictures[1] = pictures[0];
  pictures[1].pixels[0] ^= 0x3F;
  return pictures;
}

void measure(const std::string& renderer, const std::vector<pixels::IndexedImage>& pictures,
             int runs) {
  if (!renderer.empty()) ::setenv("SDL_RENDER_DRIVER", renderer.c_str(), 1);
  front::window::WindowDisplay display("window picture bench", pixels::Size{kWidth, kHeight});
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(SDL_GetRenderer(SDL_GetWindowFromID(display.windowId())), &info);
  const std::string name = info.name != nullptr ? info.name : "?";
  if (!renderer.empty() && name != renderer) {
    bench::human("%s: SDL gives the %s renderer instead; left out\n", renderer.c_str(),
                 name.c_str());
    return;
  }
  display.show(pictures[0]);  // the texture made
  const double showMs = bench::medianMs(
      runs, [&](int i) { display.show(pictures[static_cast<std::size_t>(i + 1) % 2]); });
  const double repaintMs = bench::medianMs(runs, [&](int) { display.repaint(); });
  pixels::MonitorPicture monitor(pixels::Look::kSharp, pictures[0].width, pictures[0].height,
                                 kWidth, kHeight);
  pixels::RgbImage out;
  const double drawMs = bench::medianMs(
      runs, [&](int i) { monitor.draw(pictures[static_cast<std::size_t>(i) % 2], out); });
  const pixels::Size size = display.outputSize();
  bench::human(
      "%-10s output %dx%d: show %.3f ms = draw %.3f + upload and present %.3f; repaint "
      "%.3f ms\n",
      name.c_str(), size.width, size.height, showMs, drawMs, showMs - drawMs, repaintMs);
  const std::string key = "window_" + name + "_1920x1080";
  bench::figure(key + "_show_ms", showMs);
  bench::figure(key + "_upload_present_ms", showMs - drawMs);
  bench::figure(key + "_repaint_ms", repaintMs);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = bench::runsFromArguments(argc, argv, 51);
  const char* display = std::getenv("DISPLAY");
  if ((display == nullptr || *display == 0) && std::getenv("SDL_VIDEODRIVER") == nullptr) {
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  }
  ::setenv("SDL_AUDIODRIVER", "dummy", 0);
  ::setenv("LP_NUM_THREADS", "2", 0);
  const pixels::Font font = pixels::loadFont(pixels::defaultFontPath());
  const std::vector<pixels::IndexedImage> pictures = promptPictures(font);

  bench::human("the prompt picture at %dx%d; median of %d pictures\n", kWidth, kHeight, runs);
  for (const pixels::Look look : {pixels::Look::kSharp, pixels::Look::kCrt}) {
    // crt needs 1200 lines: at 1080 it would be drawn sharp, so it is timed
    // at 1600 x 1200, its least 4:3 size, and at 2560 x 1440.
    for (const pixels::Size s :
         {pixels::Size{kWidth, kHeight}, pixels::Size{1600, 1200}, pixels::Size{2560, 1440}}) {
      if ((look == pixels::Look::kSharp) != (s.width == kWidth)) continue;
      pixels::MonitorPicture monitor(look, pictures[0].width, pictures[0].height, s.width,
                                     s.height);
      pixels::RgbImage out;
      const double ms = bench::medianMs(
          runs, [&](int i) { monitor.draw(pictures[static_cast<std::size_t>(i) % 2], out); });
      const std::string look_name(pixels::lookName(monitor.drawn()));
      bench::human("MonitorPicture %-5s %dx%d: %.3f ms a picture\n", look_name.c_str(), s.width,
                   s.height, ms);
      bench::figure("monitor_" + look_name + "_" + std::to_string(s.width) + "x" +
                        std::to_string(s.height) + "_draw_ms",
                    ms);
    }
  }
  const char* asked = std::getenv("SDL_RENDER_DRIVER");
  if (asked != nullptr && *asked != 0) {
    measure(asked, pictures, runs);
  } else {
    measure("", pictures, runs);
    measure("software", pictures, runs);
  }
  return 0;
}
