// The sharp scaler: the show's prompt picture (and a painted screen of every
// colour) at the sizes of windows, pages and pictures, judged against the
// source dots: mixed colours only where dots of two colours share a pixel,
// every pixel within one colour exactly that colour, whole scales exact, the
// picture in the largest centred 4:3 rectangle on black.
#include "pixels/sharp_scaler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "pixels/font.h"
#include "pixels/tests/sharpness_measure.h"
#include "pixels/text_painter.h"
#include "platform/video_board.h"

#ifdef SHARP_SCALER_TEST_RECORDS_THE_SHOW
#include "recorder/show_recording.h"
#include "recorder/tests/prompt_frame.h"
#endif

namespace {

using pixels::IndexedImage;
using pixels::Rect;
using pixels::RgbImage;
using pixels::SharpScaler;

using Colour = std::array<std::uint8_t, 3>;

Colour colourOf(std::uint8_t value) {
  const pc::Rgb c = pixels::colourTable()[value & 0x3F];
  return {c.r, c.g, c.b};
}

Colour pixelAt(const RgbImage& image, int x, int y) {
  const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                         static_cast<std::size_t>(x)) *
                        3;
  return {image.rgb[i], image.rgb[i + 1], image.rgb[i + 2]};
}

const pixels::Font& font() {
  static const pixels::Font f = pixels::loadFont(pixels::defaultFontPath());
  return f;
}

// A VGA in BIOS mode 3 with text put straight into video memory.
struct Screen {
  Screen() : board(memory) { board.powerOn(3); }
  void put(int row, int column, std::uint8_t character, std::uint8_t attribute) {
    const auto offset = static_cast<std::uint16_t>((row * 80 + column) * 2);
    memory.write(pc::seg::kColourText, offset, character);
    memory.write(pc::seg::kColourText, static_cast<std::uint16_t>(offset + 1), attribute);
  }
  void write(int row, int column, const std::string& text, std::uint8_t attribute) {
    for (const char c : text) put(row, column++, static_cast<std::uint8_t>(c), attribute);
  }
  IndexedImage picture() const {
    IndexedImage image;
    pixels::paintFrame(board.currentFrame(0), font(), pixels::BlinkPhase{}, image);
    return image;
  }
  pc::MachineMemory memory;
  pc::VideoBoard board;
};

// Text in each of the 16 colours on each of the 8 backgrounds, shades and
// line-drawing codes (dots that change colour at every dot), and coloured
// cells in the four corners, so that the picture reaches every edge of its
// rectangle.
IndexedImage colourScreen() {
  Screen screen;
  for (int fg = 0; fg < 16; ++fg) {
    for (int bg = 0; bg < 8; ++bg) {
      const auto attribute = static_cast<std::uint8_t>(bg << 4 | fg);
      screen.write(fg, bg * 10, "Ag#%\xB0\xB1\xC4\xC5", attribute);
    }
  }
  screen.write(17, 2, "Sharp at every size: 0123456789 ,.;:!? Wq", 0x0F);
  screen.put(0, 79, 0xDB, 0x0C);
  screen.put(24, 0, 0xB1, 0x1E);
  screen.put(24, 79, 0xDB, 0x0A);
  return screen.picture();
}

#ifdef SHARP_SCALER_TEST_RECORDS_THE_SHOW
// The show's screen while it waits at its prompt: the last animation frame
// and "Press a key..." on row 23.
IndexedImage promptPicture() {
  const recorder::Recording recording = recorder::recordShow({});
  const pc::VideoFrame* frame = recorder::testing::promptFrame(recording);
  if (frame == nullptr) {
    ADD_FAILURE() << "no frame of the recording shows the prompt";
    return {};
  }
  IndexedImage image;
  pixels::paintFrame(*frame, font(), pixels::BlinkPhase{}, image);
  return image;
}
#endif

enum class Picture { kPrompt, kColours };

const IndexedImage& picture(Picture which) {
  static const IndexedImage colours = colourScreen();
#ifdef SHARP_SCALER_TEST_RECORDS_THE_SHOW
  static const IndexedImage prompt = promptPicture();
  if (which == Picture::kPrompt) return prompt;
#endif
  (void)which;
  return colours;
}

std::vector<Picture> pictures() {
#ifdef SHARP_SCALER_TEST_RECORDS_THE_SHOW
  return {Picture::kPrompt, Picture::kColours};
#else
  return {Picture::kColours};
#endif
}

// The output under test, and where the scaler says the picture is.
struct Scaled {
  RgbImage image;
  Rect rect;
};

Scaled scaled(const IndexedImage& source, int width, int height) {
  SharpScaler scaler(source.width, source.height, width, height);
  Scaled result;
  scaler.draw(source, result.image);
  result.rect = scaler.destination();
  return result;
}

// The dots an output line covers: the output line `o` of `out` lines over
// `source` dots spans [o * source, (o + 1) * source) / out dots.
struct Footprint {
  int first, last;
};
Footprint footprint(int o, int source, int out) {
  const std::int64_t start = std::int64_t{o} * source;
  return {static_cast<int>(start / out), static_cast<int>((start + source - 1) / out)};
}

using pixels::testing::edgeCrossings;

struct SizeCase {
  Picture picture;
  int width, height;
};

void PrintTo(const SizeCase& c, std::ostream* os) {
  *os << (c.picture == Picture::kPrompt ? "prompt " : "colours ") << c.width << "x" << c.height;
}

class SharpAtEverySize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SharpAtEverySize, FillsTheLargestCentred4By3RectangleOnBlack) {
  const SizeCase& c = GetParam();
  const Scaled s = scaled(picture(c.picture), c.width, c.height);
  ASSERT_EQ(s.image.width, c.width);
  ASSERT_EQ(s.image.height, c.height);
  const Rect& r = s.rect;
  ASSERT_FALSE(r.empty());
  // Inside the output, one side the output's whole side, the other within
  // half a pixel of 4:3 of it, and the margins equal to a pixel.
  EXPECT_GE(r.x, 0);
  EXPECT_GE(r.y, 0);
  EXPECT_LE(r.x + r.width, c.width);
  EXPECT_LE(r.y + r.height, c.height);
  EXPECT_TRUE(r.width == c.width || r.height == c.height);
  EXPECT_LE(std::abs(3 * r.width - 4 * r.height), 1) << r.width << " x " << r.height;
  EXPECT_LE(std::abs((c.width - r.x - r.width) - r.x), 1);
  EXPECT_LE(std::abs((c.height - r.y - r.height) - r.y), 1);
  std::int64_t lit = 0;
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x < c.width; ++x) {
      const bool inRect = x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
      if (!inRect && pixelAt(s.image, x, y) != Colour{0, 0, 0}) ++lit;
    }
  }
  EXPECT_EQ(lit, 0) << "pixels of the bars that are not black";
}

TEST_P(SharpAtEverySize, MixesColoursOnlyWhereDotEdgesCrossPixels) {
  const SizeCase& c = GetParam();
  const IndexedImage& source = picture(c.picture);
  const Scaled s = scaled(source, c.width, c.height);
  const Rect& r = s.rect;
  ASSERT_FALSE(r.empty());
  std::set<Colour> palette;
  for (std::uint8_t v = 0; v < 64; ++v) palette.insert(colourOf(v));

  std::int64_t mixed = 0, wrongInside = 0, outOfRange = 0;
  std::string firstFault;
  for (int y = 0; y < r.height; ++y) {
    const Footprint fy = footprint(y, source.height, r.height);
    for (int x = 0; x < r.width; ++x) {
      const Footprint fx = footprint(x, source.width, r.width);
      // The colours of the dots the pixel covers, channel by channel.
      Colour low{255, 255, 255}, high{0, 0, 0};
      for (int dy = fy.first; dy <= fy.last; ++dy) {
        for (int dx = fx.first; dx <= fx.last; ++dx) {
          const Colour d = colourOf(source.at(dx, dy));
          for (int i = 0; i < 3; ++i) {
            low[static_cast<std::size_t>(i)] =
                std::min(low[static_cast<std::size_t>(i)], d[static_cast<std::size_t>(i)]);
            high[static_cast<std::size_t>(i)] =
                std::max(high[static_cast<std::size_t>(i)], d[static_cast<std::size_t>(i)]);
          }
        }
      }
      const Colour p = pixelAt(s.image, r.x + x, r.y + y);
      if (palette.count(p) == 0) ++mixed;
      std::string fault;
      if (low == high && p != low) {
        // Every dot under the pixel has one colour (a pixel wholly inside
        // one dot, such as the centre pixel of a dot two pixels or more
        // wide and tall, among them): exactly that colour.
        ++wrongInside;
        fault = "not its dots' one colour";
      }
      for (std::size_t i = 0; i < 3; ++i) {
        if (p[i] < low[i] || p[i] > high[i]) {
          ++outOfRange;
          fault = "outside the range of its dots' colours";
          break;
        }
      }
      if (!fault.empty() && firstFault.empty()) {
        firstFault =
            "pixel " + std::to_string(x) + "," + std::to_string(y) + " of the picture is " + fault;
      }
    }
  }
  const std::int64_t crossings = edgeCrossings(source, r);
  EXPECT_LE(mixed, crossings) << "pixels of no palette colour, against pixels crossed by dot edges";
  EXPECT_EQ(wrongInside, 0) << firstFault;
  EXPECT_EQ(outOfRange, 0) << firstFault;
}

// Sizes where the text screen's scale across or down is a whole number.
class WholeScaleOneWay : public ::testing::TestWithParam<SizeCase> {};

TEST_P(WholeScaleOneWay, RepeatsEachDotExactlyInThatDirection) {
  const SizeCase& c = GetParam();
  const IndexedImage& source = picture(c.picture);
  const Scaled s = scaled(source, c.width, c.height);
  const Rect& r = s.rect;
  const bool wholeAcross = r.width % source.width == 0;
  const bool wholeDown = r.height % source.height == 0;
  ASSERT_TRUE(wholeAcross || wholeDown) << r.width << " x " << r.height;
  // Each output line is a copy of the first line of its dot.
  std::int64_t differ = 0;
  for (int y = 0; y < r.height; ++y) {
    for (int x = 0; x < r.width; ++x) {
      const int xFirst = wholeAcross ? x / (r.width / source.width) * (r.width / source.width) : x;
      const int yFirst =
          wholeDown ? y / (r.height / source.height) * (r.height / source.height) : y;
      if (pixelAt(s.image, r.x + x, r.y + y) != pixelAt(s.image, r.x + xFirst, r.y + yFirst))
        ++differ;
    }
  }
  EXPECT_EQ(differ, 0);
}

// A 4:3 part of the screen (480 x 360 dots, the prompt row among them): at
// the sizes that scale it by a whole number both ways, the painter's dots
// each repeated n x n times.
class WholeScaleBothWays : public ::testing::TestWithParam<SizeCase> {};

TEST_P(WholeScaleBothWays, IsThePaintersPictureRepeated) {
  const SizeCase& c = GetParam();
  const IndexedImage& whole = picture(c.picture);
  IndexedImage part;
  part.width = 480;
  part.height = 360;
  for (int y = 40; y < 400; ++y) {
    for (int x = 0; x < 480; ++x) part.pixels.push_back(whole.at(x, y));
  }
  const Scaled s = scaled(part, c.width, c.height);
  const Rect& r = s.rect;
  ASSERT_EQ(r.width % part.width, 0) << r.width;
  ASSERT_EQ(r.height % part.height, 0) << r.height;
  const int n = r.width / part.width;
  ASSERT_EQ(r.height / part.height, n);
  std::int64_t differ = 0;
  for (int y = 0; y < r.height; ++y) {
    for (int x = 0; x < r.width; ++x) {
      if (pixelAt(s.image, r.x + x, r.y + y) != colourOf(part.at(x / n, y / n))) ++differ;
    }
  }
  EXPECT_EQ(differ, 0) << "at " << n << " x " << n;
}

std::vector<SizeCase> casesOf(const std::vector<std::pair<int, int>>& sizes) {
  std::vector<SizeCase> cases;
  for (const Picture p : pictures()) {
    for (const auto& [w, h] : sizes) cases.push_back({p, w, h});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Sizes, SharpAtEverySize,
                         ::testing::ValuesIn(casesOf({
                             {720, 540},
                             {800, 600},
                             {960, 720},
                             {1024, 768},
                             {1067, 800},
                             {1280, 960},
                             {1280, 1024},
                             {1366, 768},
                             {1440, 1080},
                             {1600, 1200},
                             {1920, 1080},
                             {2160, 1620},
                             {2560, 1440},
                             {3840, 2160},
                             // Smaller than the monitor's size: shrunk, each
                             // pixel a mean of dots.
                             {640, 480},
                             {100, 50},
                             {1, 1},
                         })));

// 2 down; 2 across; 3 down; 2 across; 3 across; 4 across.
INSTANTIATE_TEST_SUITE_P(
    Sizes, WholeScaleOneWay,
    ::testing::ValuesIn(casesOf(
        {{1067, 800}, {1440, 1080}, {1600, 1200}, {1920, 1080}, {2160, 1620}, {3840, 2160}})));

// 480 x 360 dots 2, 3, 3, 4 and 6 times.
INSTANTIATE_TEST_SUITE_P(
    Sizes, WholeScaleBothWays,
    ::testing::ValuesIn(
        casesOf({{960, 720}, {1440, 1080}, {1920, 1080}, {2560, 1440}, {3840, 2160}})));

TEST(SharpScaler, MixesInLinearLight) {
  // Black, white, black dots over 4 pixels: the middle two are each two
  // thirds white. Two thirds of white's light is sRGB 213; a mix of the
  // sRGB values would give 170.
  IndexedImage dots;
  dots.width = 3;
  dots.height = 1;
  dots.pixels = {0x00, 0x3F, 0x00};
  const RgbImage out = pixels::scaleSharp(dots, 4, 3);
  ASSERT_EQ(out.width, 4);
  ASSERT_EQ(out.height, 3);
  for (int y = 0; y < 3; ++y) {
    EXPECT_EQ(pixelAt(out, 0, y), (Colour{0, 0, 0}));
    EXPECT_EQ(pixelAt(out, 1, y), (Colour{213, 213, 213}));
    EXPECT_EQ(pixelAt(out, 2, y), (Colour{213, 213, 213}));
    EXPECT_EQ(pixelAt(out, 3, y), (Colour{0, 0, 0}));
  }
}

TEST(SharpScaler, DrawsRgbPicturesAsTheirPaletteValues) {
  const IndexedImage& source = picture(Picture::kColours);
  RgbImage rgb;
  rgb.width = source.width;
  rgb.height = source.height;
  rgb.rgb = pixels::toRgb(source);
  SharpScaler scaler(source.width, source.height, 1067, 800);
  RgbImage fromRgb{1067, 800, std::vector<std::uint8_t>(1067 * 800 * 3, 0x55)};
  scaler.draw(rgb, fromRgb.rgb.data(), 1067 * 3);
  EXPECT_TRUE(fromRgb == pixels::scaleSharp(source, 1067, 800));
}

TEST(SharpScaler, OneScalerDrawsFrameAfterFrameIntoRowsOfAnyStride) {
  const IndexedImage& first = picture(Picture::kColours);
  const IndexedImage& second = picture(pictures().front());
  IndexedImage third = first;
  std::reverse(third.pixels.begin(), third.pixels.end());
  SharpScaler scaler(720, 400, 1366, 768);
  const std::size_t line = 1366 * 3;
  const std::size_t stride = line + 7;
  std::vector<std::uint8_t> buffer(stride * 768, 0xEE);
  const IndexedImage* frames[] = {&first, &second, &third};
  for (const IndexedImage* image : frames) {
    scaler.draw(*image, buffer.data(), stride);
    const RgbImage expected = pixels::scaleSharp(*image, 1366, 768);
    std::int64_t differ = 0;
    for (std::size_t y = 0; y < 768; ++y) {
      differ += std::memcmp(&expected.rgb[y * line], &buffer[y * stride], line) != 0;
      // The bytes past each row are left alone.
      if (y + 1 < 768) differ += buffer[y * stride + line] != 0xEE;
    }
    EXPECT_EQ(differ, 0);
  }
}

TEST(SharpScaler, AnOutputWithoutPixelsOrAMismatchedPicture) {
  const IndexedImage& source = picture(Picture::kColours);
  for (const auto& [w, h] : {std::pair{0, 0}, std::pair{800, 0}, std::pair{0, 600}}) {
    SharpScaler scaler(720, 400, w, h);
    EXPECT_TRUE(scaler.destination().empty());
    RgbImage out;
    scaler.draw(source, out);
    EXPECT_EQ(out.width, w);
    EXPECT_EQ(out.height, h);
    EXPECT_TRUE(out.rgb.empty());
  }
  SharpScaler scaler(720, 400, 800, 600);
  IndexedImage other = source;
  other.width = 360;
  RgbImage out;
  EXPECT_THROW(scaler.draw(other, out), std::invalid_argument);
  std::vector<std::uint8_t> buffer(800 * 600 * 3);
  EXPECT_THROW(scaler.draw(source, buffer.data(), 800 * 3 - 1), std::invalid_argument);
}

}  // namespace

// The scaler's shortcuts change no pixel: the table it encodes mixed light
// with holds the full sRGB formula's value at every entry, and rows of the
// same values (copied across and down, not mixed) come out as the same
// rows told apart by bits above the palette's (mixed like any other).
TEST(SharpScaler, ItsShortcutsDrawWhatTheFullWorkDraws) {
  const auto& table = pixels::linearToSrgbTable();
  for (std::uint32_t linear = 0; linear < pixels::kLinearToSrgbEntries; ++linear) {
    ASSERT_EQ(table[linear], pixels::linearToSrgbInFull(linear)) << "linear " << linear;
  }

  IndexedImage same;
  same.width = 9;
  same.height = 7;
  for (int y = 0; y < same.height; ++y) {
    for (int x = 0; x < same.width; ++x) {
      // Rows 1-3 and 5-6 repeat the row above them.
      const int band = y < 1 ? 0 : y < 4 ? 1 : y < 5 ? 2 : 3;
      same.pixels.push_back(
          static_cast<std::uint8_t>((x * 7 + band * 13) % pixels::kPaletteValues));
    }
  }
  IndexedImage apart = same;
  for (int y = 1; y < apart.height; y += 2) {
    for (int x = 0; x < apart.width; ++x) {
      apart.pixels[static_cast<std::size_t>(y * apart.width + x)] |= pixels::kPaletteValues;
    }
  }
  for (const auto& [width, height] :
       std::vector<std::pair<int, int>>{{12, 9}, {17, 11}, {40, 30}, {6, 4}, {31, 23}}) {
    const RgbImage copied = pixels::scaleSharp(same, width, height);
    const RgbImage mixed = pixels::scaleSharp(apart, width, height);
    EXPECT_EQ(copied.rgb, mixed.rgb) << width << " x " << height;
  }
}
