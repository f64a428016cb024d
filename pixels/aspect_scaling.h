// The VGA's picture as its monitor showed it: whatever the mode's dots, the
// tube was 4:3, so the 720 x 400 text screen was seen as if it were 720 x 540
// (each dot 0.74 as wide as it is tall).
//
// Shown on square pixels, the picture is scaled in two steps ("sharp
// bilinear"): first by the largest whole number that fits, each dot becoming
// n x n pixels (nearest sampling), then on to the exact 4:3 rectangle with
// linear sampling. The second step only ever enlarges by less than two in
// each direction (once the window is at least that big), so the dots keep
// their hard edges and only the pixels where two dots meet take a mix of
// both, however odd the ratio. The window does the second step on the
// graphics card; scaleSharpBilinear does it the same way in software, for
// the recorder's pictures.
#pragma once

#include <cstdint>
#include <vector>

#include "pixels/text_painter.h"

namespace pixels {

struct Aspect {
  int width = 4;
  int height = 3;
};
inline constexpr Aspect kMonitorAspect{4, 3};

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool empty() const { return width <= 0 || height <= 0; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct ScalePlan {
  int integerScale = 1;  // each dot becomes integerScale x integerScale pixels
  int scaledWidth = 0;   // the picture after that step
  int scaledHeight = 0;
  Rect destination;  // where it is stretched to, in the output; black around it
  friend bool operator==(const ScalePlan&, const ScalePlan&) = default;
};

// The plan for a picture of sourceWidth x sourceHeight dots in an output of
// outputWidth x outputHeight pixels: the largest rectangle of `aspect` that
// fits, centred (its sides rounded to the nearest pixel, the odd pixel of
// the margins right and below), and the largest whole scale at which the
// picture fits in that rectangle, at least 1 (a smaller output shrinks it
// in the second step). An output without pixels gets an empty destination.
ScalePlan planScaling(int sourceWidth, int sourceHeight, int outputWidth, int outputHeight,
                      Aspect aspect = kMonitorAspect);

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // row by row, 3 bytes a pixel
  friend bool operator==(const RgbImage&, const RgbImage&) = default;
};

// The picture scaled by `integerScale` with nearest sampling, then to
// width x height with linear sampling as a graphics card samples a texture:
// output pixel x takes the point (x + 0.5) * scaled / width - 0.5 of the
// scaled picture, between the two nearest pixels (the edge pixel beyond the
// edges), its weights to 1/256.
RgbImage scaleSharpBilinear(const IndexedImage& image, int integerScale, int width, int height);

// The smallest size of the monitor's aspect at which the picture shrinks in
// neither direction: 720 x 400 dots are 720 x 540 pixels, 360 x 400 are
// 533 x 400.
struct Size {
  int width = 0;
  int height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};
Size monitorSize(int sourceWidth, int sourceHeight);

// The picture as the window shows it when its output is exactly
// monitorSize: the plan for that size, then scaleSharpBilinear.
RgbImage scaleToAspect(const IndexedImage& image);

}  // namespace pixels
