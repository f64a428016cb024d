// The picture at 4:3: where it goes in an output of any size, and the
// sharp-bilinear resampling the recorder shares with the window.
#include "pixels/aspect_scaling.h"

#include <gtest/gtest.h>

namespace pixels {
namespace {

struct PlanCase {
  int outputWidth, outputHeight;
  int integerScale;
  Rect destination;
};

void PrintTo(const PlanCase& c, std::ostream* os) {
  *os << c.outputWidth << "x" << c.outputHeight;
}

class TextScreenPlan : public ::testing::TestWithParam<PlanCase> {};

TEST_P(TextScreenPlan, FitsTheLargest4By3RectangleAndTheLargestWholeScale) {
  const PlanCase& c = GetParam();
  const ScalePlan plan = planScaling(720, 400, c.outputWidth, c.outputHeight);
  EXPECT_EQ(plan.integerScale, c.integerScale);
  EXPECT_EQ(plan.destination, c.destination);
  EXPECT_EQ(plan.scaledWidth, 720 * c.integerScale);
  EXPECT_EQ(plan.scaledHeight, 400 * c.integerScale);
}

INSTANTIATE_TEST_SUITE_P(
    WindowSizes, TextScreenPlan,
    ::testing::Values(
        // Exactly 4:3: the whole output.
        PlanCase{720, 540, 1, {0, 0, 720, 540}}, PlanCase{1440, 1080, 2, {0, 0, 1440, 1080}},
        PlanCase{2880, 2160, 4, {0, 0, 2880, 2160}},
        // Wider: bars left and right.
        PlanCase{1920, 1080, 2, {240, 0, 1440, 1080}},
        PlanCase{3840, 2160, 4, {480, 0, 2880, 2160}}, PlanCase{1366, 768, 1, {171, 0, 1024, 768}},
        // Taller: bars above and below; the odd pixel of the margin goes below.
        PlanCase{1280, 1024, 1, {0, 32, 1280, 960}}, PlanCase{1440, 1081, 2, {0, 0, 1440, 1080}},
        PlanCase{2160, 4000, 3, {0, 1190, 2160, 1620}},
        // A side that is not a whole number: rounded to the nearest pixel.
        PlanCase{721, 800, 1, {0, 129, 721, 541}}, PlanCase{1000, 1000, 1, {0, 125, 1000, 750}},
        PlanCase{100, 50, 1, {16, 0, 67, 50}},
        // The VGA's own size, and smaller: scale 1, shrunk by the second step.
        PlanCase{720, 400, 1, {93, 0, 533, 400}}, PlanCase{1, 1, 1, {0, 0, 1, 1}},
        // Just short of twice the size in one direction.
        PlanCase{1439, 1080, 1, {0, 0, 1439, 1079}},
        // No pixels at all (a minimised window): nothing drawn.
        PlanCase{0, 0, 1, {0, 0, 0, 0}}, PlanCase{800, 0, 1, {0, 0, 0, 0}}));

TEST(Plan, TheMonitorsSizeOfAPictureShrinksItNowhere) {
  EXPECT_EQ(monitorSize(720, 400), (Size{720, 540}));
  EXPECT_EQ(monitorSize(360, 400), (Size{533, 400}));
  EXPECT_EQ(monitorSize(640, 480), (Size{640, 480}));
}

TEST(Plan, OtherModesAreShownAt4By3Too) {
  // 40 columns (360 x 400) and 50 rows of the 8 x 16 font (720 x 800).
  EXPECT_EQ(planScaling(360, 400, 1440, 1080).integerScale, 2);
  EXPECT_EQ(planScaling(360, 400, 1440, 1080).destination, (Rect{0, 0, 1440, 1080}));
  EXPECT_EQ(planScaling(720, 800, 1440, 1080).integerScale, 1);
}

// An indexed picture from rows of palette values.
IndexedImage picture(int width, std::vector<std::uint8_t> values) {
  IndexedImage image;
  image.width = width;
  image.height = static_cast<int>(values.size()) / width;
  image.pixels = std::move(values);
  return image;
}

constexpr std::uint8_t kWhite = 0x3F, kBlack = 0x00;

std::vector<int> reds(const RgbImage& image) {
  std::vector<int> r;
  for (std::size_t i = 0; i < image.rgb.size(); i += 3) r.push_back(image.rgb[i]);
  return r;
}

TEST(SharpBilinear, AtTheSameSizeIsTheColourTable) {
  const IndexedImage image = picture(3, {0x00, 0x01, 0x3F, 0x14, 0x38, 0x07});
  const RgbImage rgb = scaleSharpBilinear(image, 1, 3, 2);
  EXPECT_EQ(rgb.rgb, toRgb(image));
}

TEST(SharpBilinear, SamplesBetweenTheTwoNearestPixelsAndClampsAtTheEdges) {
  // Two rows stretched to four: the sample points are at -0.25, 0.25, 0.75
  // and 1.25 rows.
  const RgbImage rgb = scaleSharpBilinear(picture(1, {kWhite, kBlack}), 1, 1, 4);
  EXPECT_EQ(reds(rgb), (std::vector<int>{255, 191, 64, 0}));
}

TEST(SharpBilinear, MixesOnlyWherePixelsMeet) {
  // Two pixels across, shown 7 wide. Scaled by 3 first, only the pixel at
  // the boundary takes a mix (half and half); linear all the way from 2 to
  // 7 mixes three.
  const IndexedImage image = picture(2, {kWhite, kBlack});
  const auto mixed = [](const RgbImage& rgb) {
    int count = 0;
    for (const int r : reds(rgb)) count += r != 0 && r != 255;
    return count;
  };
  const RgbImage sharp = scaleSharpBilinear(image, 3, 7, 1);
  EXPECT_EQ(reds(sharp), (std::vector<int>{255, 255, 255, 128, 0, 0, 0}));
  EXPECT_EQ(mixed(scaleSharpBilinear(image, 1, 7, 1)), 3);
  EXPECT_EQ(mixed(sharp), 1);
}

TEST(SharpBilinear, TheTextScreenAt4By3Is720By540AndWholeRowsStayWhole) {
  // Rows 0-15 white, 16-399 black: the rows above the edge stay pure white,
  // the one across it mixes, and a whole white picture stays white.
  std::vector<std::uint8_t> values(720 * 400, kBlack);
  std::fill(values.begin(), values.begin() + 720 * 16, kWhite);
  const RgbImage rgb = scaleToAspect(picture(720, values));
  ASSERT_EQ(rgb.width, 720);
  ASSERT_EQ(rgb.height, 540);
  const auto red = [&rgb](int x, int y) {
    return rgb.rgb[(static_cast<std::size_t>(y) * 720 + static_cast<std::size_t>(x)) * 3];
  };
  // Row y samples (y + 0.5) * 400 / 540 - 0.5: row 20 at 14.69, row 21 at
  // 15.43 (57% of white), row 22 at 16.17.
  EXPECT_EQ(red(0, 20), 255);
  EXPECT_EQ(red(719, 20), 255);
  EXPECT_EQ(red(0, 21), 146);
  EXPECT_EQ(red(0, 22), 0);
  std::vector<std::uint8_t> white(720 * 400, kWhite);
  const RgbImage all = scaleToAspect(picture(720, white));
  EXPECT_TRUE(std::all_of(all.rgb.begin(), all.rgb.end(), [](std::uint8_t v) { return v == 255; }));
}

TEST(SharpBilinear, NoPixelsGiveAnEmptyImage) {
  EXPECT_EQ(scaleSharpBilinear(picture(1, {kWhite}), 1, 0, 10), RgbImage{});
}

}  // namespace
}  // namespace pixels
