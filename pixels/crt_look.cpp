#include "pixels/crt_look.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pixels/monitor_picture.h"

namespace pixels {

namespace {

// The beam's profile across a line, as a share of the line's height from
// its centre: lit fully within kBeamCore of the centre, falling to dark at
// the line's edges.
constexpr double kBeamCore = 0.25;

}  // namespace

CrtLook::CrtLook(int sourceWidth, int sourceHeight, int outputWidth, int outputHeight,
                 const Rect& destination)
    : sourceWidth_(sourceWidth),
      sourceHeight_(sourceHeight),
      outputWidth_(outputWidth),
      outputHeight_(outputHeight),
      destination_(destination) {
  columnDot_.resize(static_cast<std::size_t>(std::max(0, destination.width)));
  for (int x = 0; x < destination.width; ++x) {
    columnDot_[static_cast<std::size_t>(x)] =
        std::min(sourceWidth - 1, static_cast<int>((x + 0.5) * sourceWidth / destination.width));
  }
  rowLine_.resize(static_cast<std::size_t>(std::max(0, destination.height)));
  rowBeam_.resize(rowLine_.size());
  for (int y = 0; y < destination.height; ++y) {
    const double at = (y + 0.5) * sourceHeight / destination.height;
    const int line = std::min(sourceHeight - 1, static_cast<int>(at));
    const double fromCentre = std::abs(at - line - 0.5);
    const double beam = fromCentre <= kBeamCore
                            ? 1.0
                            : std::max(0.0, 1.0 - (fromCentre - kBeamCore) / (0.5 - kBeamCore));
    rowLine_[static_cast<std::size_t>(y)] = line;
    rowBeam_[static_cast<std::size_t>(y)] = static_cast<float>(beam);
  }
}

void CrtLook::draw(const IndexedImage& image, std::uint8_t* out, std::size_t stride) {
  const auto& colours = colourTable();
  const Rect& d = destination_;
  const std::size_t line = static_cast<std::size_t>(outputWidth_) * 3;
  for (int y = 0; y < outputHeight_; ++y) {
    std::uint8_t* row = out + static_cast<std::size_t>(y) * stride;
    std::memset(row, 0, line);
    if (y < d.y || y >= d.y + d.height) continue;
    const std::size_t r = static_cast<std::size_t>(y - d.y);
    const int source = rowLine_[r];
    const float beam = rowBeam_[r];
    std::uint8_t* px = row + static_cast<std::size_t>(d.x) * 3;
    for (int x = 0; x < d.width; ++x, px += 3) {
      const pc::Rgb c = colours[image.at(columnDot_[static_cast<std::size_t>(x)], source) & 0x3F];
      px[0] = static_cast<std::uint8_t>(std::lround(c.r * beam));
      px[1] = static_cast<std::uint8_t>(std::lround(c.g * beam));
      px[2] = static_cast<std::uint8_t>(std::lround(c.b * beam));
    }
  }
}

}  // namespace pixels
