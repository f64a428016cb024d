// How sharp a picture at 4:3 is, measured against its source dots: the
// pixels of a colour the palette does not have (a mix of two dots), and the
// most there may be where each dot edge is mixed over at most one output
// pixel (the output pixels the colour edges between neighbouring dots pass
// through). For the scaler's own test and for the window's screenshots.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <set>

#include "pixels/aspect_scaling.h"
#include "pixels/text_painter.h"

namespace pixels::testing {

using Colour = std::array<std::uint8_t, 3>;

inline Colour paletteColour(std::uint8_t value) {
  const pc::Rgb c = colourTable()[value & 0x3F];
  return {c.r, c.g, c.b};
}

// How many output pixels the colour edges between neighbouring dots pass
// through when `source` fills `rect`: an edge between dots k and k + 1
// across (at (k + 1) * out / source) that does not fall on a pixel boundary
// passes through one pixel in each output row that covers the dots' row;
// likewise down.
inline std::int64_t edgeCrossings(const IndexedImage& source, const Rect& rect) {
  const auto linesCovering = [](int dot, int sourceLines, int outLines) {
    const std::int64_t first = std::int64_t{dot} * outLines / sourceLines;
    const std::int64_t last = (std::int64_t{dot + 1} * outLines - 1) / sourceLines;
    return last - first + 1;
  };
  std::int64_t crossings = 0;
  for (int y = 0; y < source.height; ++y) {
    for (int x = 0; x + 1 < source.width; ++x) {
      const bool inside = (std::int64_t{x + 1} * rect.width) % source.width != 0;
      if (inside && paletteColour(source.at(x, y)) != paletteColour(source.at(x + 1, y))) {
        crossings += linesCovering(y, source.height, rect.height);
      }
    }
  }
  for (int y = 0; y + 1 < source.height; ++y) {
    const bool inside = (std::int64_t{y + 1} * rect.height) % source.height != 0;
    if (!inside) continue;
    for (int x = 0; x < source.width; ++x) {
      if (paletteColour(source.at(x, y)) != paletteColour(source.at(x, y + 1))) {
        crossings += linesCovering(x, source.width, rect.width);
      }
    }
  }
  return crossings;
}

// The pixels of `image` inside `rect` whose colour is none of the palette's.
inline std::int64_t offPalettePixels(const RgbImage& image, const Rect& rect) {
  std::set<Colour> palette;
  for (std::uint8_t v = 0; v < 64; ++v) palette.insert(paletteColour(v));
  std::int64_t off = 0;
  for (int y = rect.y; y < rect.y + rect.height; ++y) {
    for (int x = rect.x; x < rect.x + rect.width; ++x) {
      const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                             static_cast<std::size_t>(x)) *
                            3;
      if (palette.count({image.rgb[i], image.rgb[i + 1], image.rgb[i + 2]}) == 0) ++off;
    }
  }
  return off;
}

}  // namespace pixels::testing
