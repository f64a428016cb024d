// Holds a screenshot of the window at the show's prompt (a PNG of the
// window's inside, as the X server has it) against the picture that
// pixels::MonitorPicture draws of the prompt's frame at the screenshot's
// size, and measures how sharp it is:
//
//   monitor_shot_check [--look sharp|crt] [--size WxH] SHOT.png
//
// It prints one line of key=value figures: the screenshot's size, the
// pixels that differ from the software picture and by how many levels at
// most, the look the software picture is drawn in, the pixels of the
// picture's rectangle whose colour the palette does not have and the count
// of pixels the dots' colour edges cross (sharp: the first may not exceed
// the second), and the contrast between the middle of the source lines and
// their edges (crt: at least kLinesSeen, the lines seen). Exit status 0 when the screenshot is the
// software picture within 1 level (and of the size asked for), sharp within the bound, crt with its
// lines seen; 1 when not; 2 for a bad command line or a file that cannot be read.
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pixels/font.h"
#include "pixels/monitor_picture.h"
#include "pixels/tests/sharpness_measure.h"
#include "pixels/text_painter.h"
#include "recorder/show_recording.h"
#include "recorder/tests/prompt_frame.h"

namespace {

// The PNG as 8-bit RGB, or nothing.
std::optional<pixels::RgbImage> readPng(const char* path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path) == 0) return std::nullopt;
  image.format = PNG_FORMAT_RGB;
  pixels::RgbImage out;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr) == 0) {
    png_image_free(&image);
    return std::nullopt;
  }
  return out;
}

double rowBrightness(const pixels::RgbImage& image, int y, const pixels::Rect& r) {
  double sum = 0;
  for (int x = r.x; x < r.x + r.width; ++x) {
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                           static_cast<std::size_t>(x)) *
                          3;
    sum += image.rgb[i] + image.rgb[i + 1] + image.rgb[i + 2];
  }
  return sum / r.width;
}

// The least line contrast at which the crt look's lines count as seen.
constexpr double kLinesSeen = 1.1;

int usage() {
  std::fprintf(stderr, "usage: monitor_shot_check [--look sharp|crt] [--size WxH] SHOT.png\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  pixels::Look look = pixels::Look::kSharp;
  std::optional<pixels::Size> size;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--look" && i + 1 < argc) {
      const auto named = pixels::lookNamed(argv[++i]);
      if (!named) return usage();
      look = *named;
    } else if (arg == "--size" && i + 1 < argc) {
      int w = 0, h = 0;
      if (std::sscanf(argv[++i], "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0) return usage();
      size = pixels::Size{w, h};
    } else if (path == nullptr && !arg.empty() && arg[0] != '-') {
      path = argv[i];
    } else {
      return usage();
    }
  }
  if (path == nullptr) return usage();
  const auto shot = readPng(path);
  if (!shot) {
    std::fprintf(stderr, "monitor_shot_check: cannot read %s\n", path);
    return 2;
  }

  const pixels::Font font = pixels::loadFont(pixels::defaultFontPath());
  const recorder::Recording recording = recorder::recordShow({});
  const pc::VideoFrame* frame = recorder::testing::promptFrame(recording);
  if (frame == nullptr) {
    std::fprintf(stderr, "monitor_shot_check: no frame of the recording shows the prompt\n");
    return 2;
  }
  pixels::IndexedImage dots;
  pixels::paintFrame(*frame, font, pixels::BlinkPhase{}, dots);
  pixels::MonitorPicture monitor(look, dots.width, dots.height, shot->width, shot->height);
  pixels::RgbImage soft;
  monitor.draw(dots, soft);

  long differ = 0;
  int levels = 0;
  for (std::size_t i = 0; i < soft.rgb.size(); i += 3) {
    int most = 0;
    for (std::size_t c = i; c < i + 3; ++c)
      most = std::max(most, std::abs(soft.rgb[c] - shot->rgb[c]));
    levels = std::max(levels, most);
    if (most != 0) ++differ;
  }
  const pixels::Rect& r = monitor.destination();
  const bool sharp = monitor.drawn() == pixels::Look::kSharp;
  const std::int64_t offPalette = pixels::testing::offPalettePixels(*shot, r);
  const std::int64_t crossings = pixels::testing::edgeCrossings(dots, r);
  // The crt look's lines: the rows through the middle third of each source
  // line (its beam's centre) against the rest (towards the gaps between
  // lines), by their mean brightness. A sharp picture at a whole number of
  // rows a line is the same in both (1); the lines show as more.
  double centre = 0, edge = 0;
  int centreRows = 0, edgeRows = 0;
  for (int y = 0; y < r.height; ++y) {
    const double at = (y + 0.5) * dots.height / r.height;
    const double within = at - static_cast<int>(at);
    const double b = rowBrightness(*shot, r.y + y, r);
    if (within >= 1.0 / 3 && within < 2.0 / 3) {
      centre += b;
      ++centreRows;
    } else {
      edge += b;
      ++edgeRows;
    }
  }
  const double lineContrast =
      centreRows > 0 && edgeRows > 0 && edge > 0 ? (centre / centreRows) / (edge / edgeRows) : 0;
  std::printf(
      "size=%dx%d look=%s differ=%ld levels=%d off_palette=%lld edge_crossings=%lld "
      "line_contrast=%.3f\n",
      shot->width, shot->height, std::string(pixels::lookName(monitor.drawn())).c_str(), differ,
      levels, static_cast<long long>(offPalette), static_cast<long long>(crossings), lineContrast);
  const bool sized = !size || (size->width == shot->width && size->height == shot->height);
  const bool same = levels <= 1;
  const bool measured = sharp ? offPalette <= crossings : lineContrast >= kLinesSeen;
  return sized && same && measured ? 0 : 1;
}
