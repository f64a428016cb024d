/*
 * Works out where a picture goes in an output of another size and resamples it to fit. planScaling
 * does only the geometry, and its whole scale and destination size feed scaleSharpBilinear, which
 * turns palette indices into RGB. The resampling is separable: taps picks two source dots and a
 * weight for each output column and row once, and the pixel loop combines the two lists.
 * scaleToAspect chains monitorSize, planScaling and scaleSharpBilinear.
 */
#include "pixels/aspect_scaling.h"

#include <algorithm>

namespace pixels {

namespace {

// a * b / c rounded to the nearest, halves up; all positive.
int mulDivRound(std::int64_t a, std::int64_t b, std::int64_t c) {
  // Adding half the divisor before the division does the rounding: 1439 * 3 / 4 is (4317 + 2) / 4
  // = 1079. The product is taken in 64 bits, but the result has to fit an int.
  return static_cast<int>((a * b + c / 2) / c);
}

// One output pixel's two taps in one direction and the second's weight.
struct Tap {
  int first = 0;
  int second = 0;
  int weight = 0;  // of the second, 0 to 256
};

// The taps along a line of `scaled` pixels stretched to `out` pixels. Each
// scaled pixel is dot index / integerScale of the source.
std::vector<Tap> taps(int scaled, int out, int integerScale) {
  std::vector<Tap> result(static_cast<std::size_t>(out));
  const std::int64_t twiceOut = 2 * static_cast<std::int64_t>(out);
  for (int i = 0; i < out; ++i) {
    // The sample point in scaled pixels is num / (2 * out).
    const std::int64_t num = (2 * static_cast<std::int64_t>(i) + 1) * scaled - out;
    Tap& t = result[static_cast<std::size_t>(i)];
    // The point lies at or before the centre of the first pixel, so that pixel is taken alone.
    // This also keeps negative values from the division and remainder below.
    if (num <= 0) {
      t = Tap{0, 0, 0};
    } else {
      const auto whole = static_cast<int>(num / twiceOut);
      // The remainder becomes a weight in 256ths, rounded. For 2 pixels stretched to 4, i = 1
      // gives num = 2 and twiceOut = 8: whole is 0 and the weight (512 + 4) / 8 = 64, a quarter of
      // the second pixel.
      const int weight = static_cast<int>(((num % twiceOut) * 256 + out) / twiceOut);
      const int next = std::min(whole + 1, scaled - 1);
      t = Tap{std::min(whole, scaled - 1), next, weight};
    }
    // From scaled pixels back to source dots. Two taps inside one dot become the same index, so
    // their mix is that dot's plain colour; only taps on either side of a dot's edge blend.
    t.first /= integerScale;
    t.second /= integerScale;
  }
  return result;
}

}  // namespace

ScalePlan planScaling(int sourceWidth, int sourceHeight, int outputWidth, int outputHeight,
                      Aspect aspect) {
  ScalePlan plan;
  plan.scaledWidth = sourceWidth;
  plan.scaledHeight = sourceHeight;
  if (outputWidth <= 0 || outputHeight <= 0 || sourceWidth <= 0 || sourceHeight <= 0) return plan;
  Rect& d = plan.destination;
  // Compares the two aspect ratios by cross-multiplying, which avoids fractions. 1366 x 768 gives
  // 4098 against 3072, so the height limits: the width becomes 1024 and the left margin 171.
  if (static_cast<std::int64_t>(outputWidth) * aspect.height <=
      static_cast<std::int64_t>(outputHeight) * aspect.width) {
    d.width = outputWidth;
    d.height = std::max(1, mulDivRound(outputWidth, aspect.height, aspect.width));
  } else {
    d.height = outputHeight;
    d.width = std::max(1, mulDivRound(outputHeight, aspect.width, aspect.height));
  }
  d.x = (outputWidth - d.width) / 2;
  d.y = (outputHeight - d.height) / 2;
  // The tighter direction decides: a 1439 x 1079 destination for 720 x 400 dots allows 1 across
  // and 2 down, so the scale is 1.
  plan.integerScale = std::max(1, std::min(d.width / sourceWidth, d.height / sourceHeight));
  plan.scaledWidth = sourceWidth * plan.integerScale;
  plan.scaledHeight = sourceHeight * plan.integerScale;
  return plan;
}

RgbImage scaleSharpBilinear(const IndexedImage& image, int integerScale, int width, int height) {
  RgbImage out;
  if (width <= 0 || height <= 0 || image.width <= 0 || image.height <= 0) return out;
  out.width = width;
  out.height = height;
  out.rgb.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  // The same n must multiply the picture's size and divide the taps, or the indices would not fall
  // within the source. At least 1, since taps divides by it.
  const int n = std::max(1, integerScale);
  const std::vector<Tap> columns = taps(image.width * n, width, n);
  const std::vector<Tap> rows = taps(image.height * n, height, n);
  const auto& table = colourTable();
  std::size_t o = 0;
  for (const Tap& row : rows) {
    for (const Tap& column : columns) {
      // The mask keeps the table index within 0 to 63, whatever the pixel's upper bits hold.
      const pc::Rgb c00 = table[image.at(column.first, row.first) & 0x3F];
      const pc::Rgb c10 = table[image.at(column.second, row.first) & 0x3F];
      const pc::Rgb c01 = table[image.at(column.first, row.second) & 0x3F];
      const pc::Rgb c11 = table[image.at(column.second, row.second) & 0x3F];
      // The four weights add up to 256 * 256 = 65536, hence the shift by 16 and the 32768 that
      // rounds it. Four equal colours therefore come out unchanged.
      const int w00 = (256 - column.weight) * (256 - row.weight);
      const int w10 = column.weight * (256 - row.weight);
      const int w01 = (256 - column.weight) * row.weight;
      const int w11 = column.weight * row.weight;
      const auto mix = [&](std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
        return static_cast<std::uint8_t>((a * w00 + b * w10 + c * w01 + d * w11 + 32768) >> 16);
      };
      out.rgb[o++] = mix(c00.r, c10.r, c01.r, c11.r);
      out.rgb[o++] = mix(c00.g, c10.g, c01.g, c11.g);
      out.rgb[o++] = mix(c00.b, c10.b, c01.b, c11.b);
    }
  }
  return out;
}

Size monitorSize(int sourceWidth, int sourceHeight) {
  const Aspect a = kMonitorAspect;
  const int tall = mulDivRound(sourceWidth, a.height, a.width);
  // Keeps the width if the height need not shrink: 720 x 400 gives 540 lines. For 360 x 400 it
  // would be 270, fewer than 400, so the height is kept and the width becomes 533.
  if (tall >= sourceHeight) return Size{sourceWidth, tall};
  return Size{mulDivRound(sourceHeight, a.width, a.height), sourceHeight};
}

RgbImage scaleToAspect(const IndexedImage& image) {
  const Size size = monitorSize(image.width, image.height);
  const ScalePlan plan = planScaling(image.width, image.height, size.width, size.height);
  return scaleSharpBilinear(image, plan.integerScale, plan.destination.width,
                            plan.destination.height);
}

}  // namespace pixels
