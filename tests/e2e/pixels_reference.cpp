// The pictures the terminal's pixel show must show, for the end-to-end
// tests: a frame of the whole show (recorded on the simulated PC) drawn as
// the presenter draws it, at a size in pixels, as a binary PPM.
//
//   pixels_reference WIDTH HEIGHT prompt|credits OUT.ppm
//     prompt   the frame that waits at the prompt
//     credits  the frame after the prompt's: the credits page, shown for
//              some 2 s after the key (before the farewell line and the end)
//   pixels_reference --timeline   each frame shown: its first refresh, and
//                                 whether it shows the prompt
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pixels/font.h"
#include "pixels/monitor_picture.h"
#include "pixels/text_painter.h"
#include "recorder/show_recording.h"
#include "recorder/tests/prompt_frame.h"

int main(int argc, char** argv) {
  const recorder::Recording recording = recorder::recordShow({});
  if (argc == 2 && std::strcmp(argv[1], "--timeline") == 0) {
    const pc::VideoFrame* prompt = recorder::testing::promptFrame(recording);
    for (const recorder::ShownFrame& shown : recording.shown) {
      std::printf("%lld %s\n", static_cast<long long>(shown.first),
                  &recording.frames[shown.frame] == prompt ? "prompt" : "");
    }
    std::printf("%lld end\n", static_cast<long long>(recording.lastRefresh));
    return 0;
  }
  if (argc != 5) {
    std::fprintf(stderr, "usage: pixels_reference WIDTH HEIGHT prompt|credits OUT.ppm\n");
    return 2;
  }
  const int width = std::atoi(argv[1]);
  const int height = std::atoi(argv[2]);
  const std::string which = argv[3];
  const pc::VideoFrame* prompt = recorder::testing::promptFrame(recording);
  const pc::VideoFrame* frame = which == "prompt" ? prompt : nullptr;
  for (std::size_t i = 0; which == "credits" && i + 1 < recording.shown.size(); ++i) {
    if (&recording.frames[recording.shown[i].frame] == prompt) {
      frame = &recording.frames[recording.shown[i + 1].frame];
    }
  }
  if (frame == nullptr || width <= 0 || height <= 0) return 1;
  const pixels::Font font = pixels::loadFont(pixels::defaultFontPath());
  pixels::IndexedImage painted;
  pixels::paintFrame(*frame, font, pixels::BlinkPhase{true, false}, painted);
  const pixels::RgbImage picture =
      pixels::drawMonitorPicture(painted, pixels::Look::kSharp, width, height);
  std::FILE* out = std::fopen(argv[4], "wb");
  if (out == nullptr) return 1;
  std::fprintf(out, "P6\n%d %d\n255\n", picture.width, picture.height);
  std::fwrite(picture.rgb.data(), 1, picture.rgb.size(), out);
  return std::fclose(out) == 0 ? 0 : 1;
}
