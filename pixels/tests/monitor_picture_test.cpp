// The monitor's picture in its crt look: sharp where the lines do not fit,
// visible lines with dark gaps where they do, grey kept grey by the
// phosphors' colours, black around the 4:3 rectangle, a glow that only
// touches a dot's neighbours, and the same pixels for the same picture at
// every draw.
#include "pixels/monitor_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "pixels/sharp_scaler.h"
#include "pixels/text_painter.h"

#ifdef MONITOR_PICTURE_TEST_RECORDS_THE_SHOW
#include "pixels/font.h"
#include "recorder/show_recording.h"
#include "recorder/tests/prompt_frame.h"
#endif

namespace {

using pixels::IndexedImage;
using pixels::Look;
using pixels::MonitorPicture;
using pixels::Rect;
using pixels::RgbImage;

constexpr int kWidth = 720;
constexpr int kHeight = 400;

IndexedImage filled(std::uint8_t value) {
  IndexedImage image;
  image.width = kWidth;
  image.height = kHeight;
  image.pixels.assign(static_cast<std::size_t>(kWidth) * kHeight, value);
  return image;
}

void set(IndexedImage& image, int x, int y, std::uint8_t value) {
  image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
               static_cast<std::size_t>(x)] = value;
}

// The palette values whose colour is a grey, black among them.
std::vector<std::uint8_t> greys() {
  std::vector<std::uint8_t> values;
  const auto& table = pixels::colourTable();
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i].r == table[i].g && table[i].g == table[i].b) {
      values.push_back(static_cast<std::uint8_t>(i));
    }
  }
  return values;
}

// Runs of dots of the given values, in a fixed pseudo-random order, changing
// from line to line: edges at every spacing, across and down.
IndexedImage pattern(const std::vector<std::uint8_t>& values) {
  IndexedImage image = filled(0);
  std::uint32_t state = 12345;
  const auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return state >> 16;
  };
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth;) {
      const std::uint8_t value = values[next() % values.size()];
      const int run = 1 + static_cast<int>(next() % 9);
      for (int k = 0; k < run && x < kWidth; ++k, ++x) set(image, x, y, value);
    }
  }
  return image;
}

#ifdef MONITOR_PICTURE_TEST_RECORDS_THE_SHOW
IndexedImage promptPicture() {
  const recorder::Recording recording = recorder::recordShow({});
  const pc::VideoFrame* frame = recorder::testing::promptFrame(recording);
  if (frame == nullptr) {
    ADD_FAILURE() << "no frame of the recording shows the prompt";
    return filled(0);
  }
  static const pixels::Font font = pixels::loadFont(pixels::defaultFontPath());
  IndexedImage image;
  pixels::paintFrame(*frame, font, pixels::BlinkPhase{}, image);
  return image;
}
#endif

// The show's prompt where the recorder is built, else text-like runs of
// every colour.
const IndexedImage& screen() {
#ifdef MONITOR_PICTURE_TEST_RECORDS_THE_SHOW
  static const IndexedImage image = promptPicture();
#else
  static const IndexedImage image =
      pattern({0, 0, 0, 1, 2, 3, 4, 5, 0x14, 7, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F});
#endif
  return image;
}

const std::uint8_t* pixelAt(const RgbImage& image, int x, int y) {
  return &image.rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                     static_cast<std::size_t>(x)) *
                    3];
}

double linear(std::uint8_t srgb) {
  const double v = srgb / 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// The light of a pixel: the mean of its channels' linear light.
double lightAt(const RgbImage& image, int x, int y) {
  const std::uint8_t* p = pixelAt(image, x, y);
  return (linear(p[0]) + linear(p[1]) + linear(p[2])) / 3;
}

struct Drawn {
  RgbImage image;
  Rect rect;
};

Drawn crt(const IndexedImage& source, int width, int height) {
  MonitorPicture picture(Look::kCrt, source.width, source.height, width, height);
  EXPECT_EQ(picture.drawn(), Look::kCrt) << width << " x " << height;
  Drawn d;
  picture.draw(source, d.image);
  d.rect = picture.destination();
  return d;
}

TEST(CrtLook, IsDrawnSharpWhereALineHasFewerThanThreePixels) {
  const struct {
    int width, height;
    bool fits;
  } cases[] = {
      {1599, 1199, false}, {1600, 1200, true}, {1920, 1080, false}, {2000, 1199, false},
      {2000, 1200, true},  {1601, 1201, true}, {1067, 800, false},  {720, 540, false},
      {1, 1, false},       {0, 0, false},      {2160, 1620, true},
  };
  const IndexedImage& source = screen();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    MonitorPicture picture(Look::kCrt, kWidth, kHeight, c.width, c.height);
    EXPECT_EQ(picture.asked(), Look::kCrt);
    EXPECT_EQ(picture.drawn(), c.fits ? Look::kCrt : Look::kSharp);
    EXPECT_EQ(picture.fellBack(), !c.fits);
    EXPECT_EQ(pixels::crtFits(kHeight, picture.destination().height), c.fits);
    RgbImage drawn;
    picture.draw(source, drawn);
    const RgbImage sharp = pixels::scaleSharp(source, c.width, c.height);
    EXPECT_EQ(drawn == sharp, !c.fits);
  }
}

// For each source line, the light of the output row at its centre against
// the row that holds the boundary with the next line (its gap).
struct LineRows {
  int centre, gap;
};
LineRows rowsOf(int line, const Rect& r) {
  const auto rowAt = [&](double position) {
    return std::min(r.height - 1, static_cast<int>(position * r.height / kHeight));
  };
  return {rowAt(line + 0.5), rowAt(line + 1.0)};
}

double rowLight(const Drawn& d, int row) {
  double sum = 0;
  for (int x = 0; x < d.rect.width; ++x) sum += lightAt(d.image, d.rect.x + x, d.rect.y + row);
  return sum / d.rect.width;
}

TEST(CrtLook, ShowsEachLineWithADarkGapFromThreePixelsALine) {
  // Pixels a line: 3, 3.19, 3.6, 4.05, 5.4.
  const std::pair<int, int> sizes[] = {
      {1600, 1200}, {1700, 1300}, {2560, 1440}, {2160, 1620}, {3840, 2160}};
  // A white screen, where the beam blooms widest, and a dim blue one.
  for (const std::uint8_t value : {std::uint8_t{0x3F}, std::uint8_t{0x01}}) {
    const IndexedImage source = filled(value);
    for (const auto& [w, h] : sizes) {
      SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + ", value " +
                   std::to_string(value));
      const Drawn d = crt(source, w, h);
      double worst = 0;
      for (int line = 0; line < kHeight; ++line) {
        const LineRows rows = rowsOf(line, d.rect);
        const double centre = rowLight(d, rows.centre);
        const double gap = rowLight(d, rows.gap);
        ASSERT_GT(centre, 0) << "line " << line;
        worst = std::max(worst, gap / centre);
      }
      EXPECT_LT(worst, 0.8) << "the gaps' light against the lines' centres";
    }
  }
}

#ifdef MONITOR_PICTURE_TEST_RECORDS_THE_SHOW
TEST(CrtLook, ShowsTheLinesOfThePromptsLetters) {
  // Where strokes go on down over two lines (dots lit the same in both),
  // the gap between the lines is darker there than either line's centre.
  const IndexedImage& source = screen();
  const Drawn d = crt(source, 2160, 1620);
  const auto light = [&](int row, const std::vector<int>& dots) {
    double sum = 0;
    for (const int dot : dots) {
      for (int x = dot * 3; x < dot * 3 + 3; ++x) sum += lightAt(d.image, x, row);
    }
    return sum;
  };
  int pairs = 0;
  double worst = 0;
  for (int line = 0; line + 1 < kHeight; ++line) {
    std::vector<int> strokes;
    for (int x = 0; x < kWidth; ++x) {
      if (source.at(x, line) != 0 && source.at(x, line) == source.at(x, line + 1)) {
        strokes.push_back(x);
      }
    }
    if (strokes.empty()) continue;
    ++pairs;
    const double gap = light(rowsOf(line, d.rect).gap, strokes);
    const double ratio = gap / std::min(light(rowsOf(line, d.rect).centre, strokes),
                                        light(rowsOf(line + 1, d.rect).centre, strokes));
    worst = std::max(worst, ratio);
  }
  ASSERT_GT(pairs, 20);
  EXPECT_LT(worst, 0.8) << "the gaps' light under the strokes against the lines' centres";
}
#endif

TEST(CrtLook, KeepsGreyGreyThroughThePhosphorsColours) {
  const std::vector<std::uint8_t> values = greys();
  ASSERT_GE(values.size(), 4u);  // black, two greys, white
  const Drawn d = crt(pattern(values), 2160, 1620);
  int worst = 0;
  for (std::size_t i = 0; i < d.image.rgb.size(); i += 3) {
    const auto [low, high] = std::minmax({d.image.rgb[i], d.image.rgb[i + 1], d.image.rgb[i + 2]});
    worst = std::max(worst, high - low);
  }
  EXPECT_LE(worst, 1);
}

TEST(CrtLook, LeavesTheBarsBlackAndFillsItsRectangle) {
  const std::pair<int, int> sizes[] = {{1920, 1200}, {1600, 1300}, {3840, 2160}, {2161, 1621}};
  const IndexedImage white = filled(0x3F);
  for (const IndexedImage* source : {&white, &screen()}) {
    for (const auto& [w, h] : sizes) {
      SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
      const Drawn d = crt(*source, w, h);
      const Rect& r = d.rect;
      EXPECT_EQ(r, pixels::SharpScaler(kWidth, kHeight, w, h).destination());
      std::int64_t lit = 0;
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          const bool inside = x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
          const std::uint8_t* p = pixelAt(d.image, x, y);
          if (!inside && (p[0] | p[1] | p[2]) != 0) ++lit;
        }
      }
      EXPECT_EQ(lit, 0) << "pixels of the bars that are not black";
      if (source != &white) continue;
      // White reaches every side of the rectangle: its first and last
      // columns, its first and last lines.
      const int middleRow = r.y + rowsOf(kHeight / 2, r).centre;
      EXPECT_GT(lightAt(d.image, r.x, middleRow), 0.5);
      EXPECT_GT(lightAt(d.image, r.x + r.width - 1, middleRow), 0.5);
      EXPECT_GT(lightAt(d.image, r.x + r.width / 2, r.y + rowsOf(0, r).centre), 0.5);
      EXPECT_GT(lightAt(d.image, r.x + r.width / 2, r.y + rowsOf(kHeight - 1, r).centre), 0.5);
    }
  }
}

TEST(CrtLook, GlowsOnlySlightlyRoundAWhiteDot) {
  // One white dot on black, 3 pixels wide and 4.05 high.
  IndexedImage source = filled(0);
  constexpr int kDotX = 360, kDotY = 200;
  set(source, kDotX, kDotY, 0x3F);
  const Drawn d = crt(source, 2160, 1620);
  ASSERT_EQ(d.rect, (Rect{0, 0, 2160, 1620}));
  // Each output pixel as the dot it lies in.
  const auto dotX = [](int x) { return x / 3; };
  const auto lineY = [](int y) { return static_cast<int>(std::int64_t{y} * kHeight / 1620); };
  double peak = 0, alongside = 0, aboveBelow = 0;
  // The light, and its centre in dots and lines; the same of the glow alone
  // (beside the dot's columns).
  double total = 0, atX = 0, atY = 0, glow = 0, glowY = 0;
  std::int64_t far = 0;
  for (int y = 0; y < 1620; ++y) {
    for (int x = 0; x < 2160; ++x) {
      const double light = lightAt(d.image, x, y);
      if (light == 0) continue;
      const int across = std::abs(dotX(x) - kDotX);
      const int down = std::abs(lineY(y) - kDotY);
      if (across == 0 && down == 0) {
        peak = std::max(peak, light);
      } else if (down == 0) {
        alongside = std::max(alongside, light);
      } else if (across == 0) {
        aboveBelow = std::max(aboveBelow, light);
      }
      total += light;
      atX += light * (x + 0.5) / 3;
      atY += light * (y + 0.5) * kHeight / 1620;
      if (across != 0) {
        glow += light;
        glowY += light * (y + 0.5) * kHeight / 1620;
      }
      if (across > 3 || down > 2) ++far;
    }
  }
  EXPECT_GT(peak, 0.9);
  EXPECT_EQ(far, 0) << "pixels lit more than 3 dots across or 2 lines down from the dot";
  // The dots beside it take only the glow: some light, a fiftieth at most.
  EXPECT_GT(alongside, 0);
  EXPECT_LT(alongside, 0.02 * peak);
  // Above and below, the spot's edge as well: still much dimmer.
  EXPECT_LT(aboveBelow, 0.15 * peak);
  // As much light on one side as on the other: its centre the dot's.
  EXPECT_NEAR(atX / total, kDotX + 0.5, 0.01);
  EXPECT_NEAR(atY / total, kDotY + 0.5, 0.01);
  EXPECT_NEAR(glowY / glow, kDotY + 0.5, 0.01);
}

TEST(CrtLook, ChangesOnlyTheNeighbourhoodOfADotThatChanges) {
  // A dot at the right end of the prompt's line: the letters far to its
  // left keep every pixel.
  const IndexedImage& source = screen();
  IndexedImage changed = source;
  constexpr int kDotX = 715, kDotY = 360;
  set(changed, kDotX, kDotY, source.at(kDotX, kDotY) == 0x3F ? 0x01 : 0x3F);
  const Drawn before = crt(source, 2160, 1620);
  const Drawn after = crt(changed, 2160, 1620);
  std::int64_t near = 0, far = 0;
  for (int y = 0; y < 1620; ++y) {
    for (int x = 0; x < 2160; ++x) {
      if (!std::equal(pixelAt(before.image, x, y), pixelAt(before.image, x, y) + 3,
                      pixelAt(after.image, x, y))) {
        const bool close =
            std::abs(x / 3 - kDotX) <= 3 &&
            std::abs(static_cast<int>(std::int64_t{y} * kHeight / 1620) - kDotY) <= 2;
        ++(close ? near : far);
      }
    }
  }
  EXPECT_GT(near, 0);
  EXPECT_EQ(far, 0);
}

TEST(CrtLook, DrawsTheSamePixelsForTheSamePictureEveryTime) {
  const IndexedImage& source = screen();
  MonitorPicture picture(Look::kCrt, kWidth, kHeight, 2160, 1620);
  ASSERT_EQ(picture.drawn(), Look::kCrt);
  RgbImage first, other, again;
  picture.draw(source, first);
  picture.draw(filled(0x3F), other);
  picture.draw(source, again);
  EXPECT_NE(first, other);
  EXPECT_EQ(first, again);
  EXPECT_EQ(first, pixels::drawMonitorPicture(source, Look::kCrt, 2160, 1620));
  EXPECT_NE(first, pixels::drawMonitorPicture(source, Look::kSharp, 2160, 1620));

  // Into rows with room between them: the same rows, the room untouched.
  const std::size_t line = 2160 * 3, stride = line + 7;
  std::vector<std::uint8_t> buffer(stride * 1620, 0xCD);
  picture.draw(source, buffer.data(), stride);
  std::int64_t differ = 0, touched = 0;
  for (std::size_t y = 0; y < 1620; ++y) {
    differ += !std::equal(&buffer[y * stride], &buffer[y * stride + line], &first.rgb[y * line]);
    touched += std::count_if(&buffer[y * stride + line], &buffer[y * stride + stride],
                             [](std::uint8_t b) { return b != 0xCD; });
  }
  EXPECT_EQ(differ, 0);
  EXPECT_EQ(touched, 0);
}

}  // namespace
