// The page's canvas as the program draws it: the monitor's picture at the
// canvas's size, each pixel opaque, made again for a new picture or size,
// and crt that does not fit drawn sharp and said once.
#include "front/web/canvas_picture.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "pixels/monitor_picture.h"

namespace front::web {
namespace {

// A screen of 720 x 400 dots with a few coloured strokes.
pixels::IndexedImage screen(std::uint8_t colour) {
  pixels::IndexedImage image;
  image.width = 720;
  image.height = 400;
  image.pixels.assign(720 * 400, 0);
  for (int y = 100; y < 300; ++y) {
    for (int x = 9 * 10; x < 9 * 60; x += 3)
      image.pixels[static_cast<std::size_t>(y * 720 + x)] = colour;
  }
  return image;
}

// The RGB of drawMonitorPicture as RGBA with full alpha.
std::vector<std::uint8_t> expected(const pixels::IndexedImage& image, pixels::Look look, int width,
                                   int height) {
  const pixels::RgbImage rgb = pixels::drawMonitorPicture(image, look, width, height);
  std::vector<std::uint8_t> rgba;
  for (std::size_t i = 0; i < rgb.rgb.size(); i += 3) {
    rgba.insert(rgba.end(), {rgb.rgb[i], rgb.rgb[i + 1], rgb.rgb[i + 2], 0xFF});
  }
  return rgba;
}

std::vector<std::uint8_t> drawn(CanvasPicture& canvas, int width, int height) {
  const auto rgba = canvas.draw(width, height);
  return {rgba.begin(), rgba.end()};
}

TEST(CanvasPicture, IsTheMonitorPictureAtEachSizeAndPicture) {
  CanvasPicture canvas;
  EXPECT_TRUE(canvas.draw(960, 720).empty()) << "nothing before the first picture";
  canvas.setPicture(screen(15));
  EXPECT_TRUE(canvas.draw(0, 720).empty());
  for (const auto& [width, height] : {std::pair{960, 720}, {1366, 1024}, {800, 600}, {960, 720}}) {
    EXPECT_EQ(drawn(canvas, width, height),
              expected(screen(15), pixels::Look::kSharp, width, height))
        << width << " x " << height;
  }
  // A new picture at the same size is drawn anew.
  canvas.setPicture(screen(12));
  EXPECT_EQ(drawn(canvas, 960, 720), expected(screen(12), pixels::Look::kSharp, 960, 720));
  EXPECT_FALSE(canvas.takeFallbackNotice());
}

TEST(CanvasPicture, CrtWhereItFitsAndSharpWithOneNoticeWhereItDoesNot) {
  CanvasPicture canvas(pixels::Look::kCrt);
  canvas.setPicture(screen(15));
  EXPECT_EQ(drawn(canvas, 1600, 1200), expected(screen(15), pixels::Look::kCrt, 1600, 1200));
  // The next picture at the same size is its own, not the last one's lines.
  canvas.setPicture(screen(12));
  EXPECT_EQ(drawn(canvas, 1600, 1200), expected(screen(12), pixels::Look::kCrt, 1600, 1200));
  canvas.setPicture(screen(15));
  EXPECT_FALSE(canvas.takeFallbackNotice());
  EXPECT_EQ(drawn(canvas, 960, 720), expected(screen(15), pixels::Look::kSharp, 960, 720));
  EXPECT_EQ(canvas.takeFallbackNotice(), pixels::crtFallbackMessage(400, 720));
  EXPECT_FALSE(canvas.takeFallbackNotice());
  // Smaller again later: not said again.
  canvas.draw(1600, 1200);
  canvas.draw(800, 600);
  EXPECT_FALSE(canvas.takeFallbackNotice());
}

}  // namespace
}  // namespace front::web
