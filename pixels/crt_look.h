// The crt look of pixels/monitor_picture.h: the picture as the monitor's
// tube drew it, line by line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pixels/aspect_scaling.h"
#include "pixels/text_painter.h"

namespace pixels {

class CrtLook {
 public:
  // For pictures of sourceWidth x sourceHeight dots drawn into `destination`
  // of an output outputWidth x outputHeight (black around it). The
  // destination must give each source line at least kCrtMinPixelsPerLine
  // pixels (see crtFits).
  CrtLook(int sourceWidth, int sourceHeight, int outputWidth, int outputHeight,
          const Rect& destination);

  // outputHeight rows of outputWidth RGB triples, `stride` bytes apart.
  void draw(const IndexedImage& image, std::uint8_t* out, std::size_t stride);

 private:
  int sourceWidth_;
  int sourceHeight_;
  int outputWidth_;
  int outputHeight_;
  Rect destination_;
  // For each output column of the destination: the source dot at its
  // centre. For each output row: the source line it lies on and how bright
  // the beam is there (0..1).
  std::vector<int> columnDot_;
  std::vector<int> rowLine_;
  std::vector<float> rowBeam_;
};

}  // namespace pixels
