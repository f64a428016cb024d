// The crt look of pixels/monitor_picture.h: the picture as the monitor's
// tube drew it, line by line.
//
// Each source line is one sweep of the beam: across, the dots at their
// exact areas (as the sharp scaler places them, mixed in linear light
// where a dot's edge crosses a pixel); down, the beam's spot, a Gaussian a
// fraction of a line pitch wide, so that a dark gap shows between one line
// and the next. A brighter beam's spot is wider (white blooms a little into
// the gaps). Over that lies a slight glow: the lit picture blurred over a
// few dots and lines and added at a low weight. The colours are the
// palette's taken as the tube's phosphors' drive, turned into the screen's
// colours through the phosphors' primaries.
//
// Pure arithmetic on the picture given: the same picture in gives the same
// pixels out at every draw, whatever was drawn before. Tables are made once
// in the constructor; a draw is one pass a row.
#pragma once

#include <array>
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

  // outputHeight rows of outputWidth RGB triples, `stride` bytes apart. The
  // image must be of the source size (MonitorPicture checks).
  void draw(const IndexedImage& image, std::uint8_t* out, std::size_t stride);

  // The palette value's colour as the tube shows it, in linear light
  // (0..1 a channel): the phosphors' primaries taken to the screen's.
  static const std::array<std::array<float, 3>, kPaletteValues>& phosphorColours();

 private:
  // The source dots that one output column covers: `count` from `first`,
  // their shares of the pixel at weights_[weightAt...].
  struct Span {
    int first = 0;
    int count = 1;
    std::size_t weightAt = 0;
  };
  // What an output row takes from the beam: the light of source lines
  // line - 1, line and line + 1, each as its colour L (a channel, 0..1)
  // times base + bloom * L (zero for a line outside the picture); and the
  // glow of lines glowLine and glowLine + 1 at weights glowTop, glowBottom.
  struct Row {
    int line = 0;
    std::array<float, 3> base{};
    std::array<float, 3> bloom{};
    int glowLine = 0;
    float glowTop = 0;
    float glowBottom = 0;
  };

  // Source line `line` across the destination in linear light (the
  // zeros row outside the picture), from a small cache of recent lines.
  const float* beamLine(const IndexedImage& image, int line);
  const float* glowLine(int line);

  int sourceWidth_;
  int sourceHeight_;
  int outputWidth_;
  int outputHeight_;
  Rect destination_;
  std::vector<Span> spans_;
  std::vector<float> weights_;
  // For each output column: the source dot left of its centre and how far
  // the centre is past that dot's centre (0..1), for the glow.
  std::vector<int> glowLeft_;
  std::vector<float> glowFraction_;
  std::vector<Row> rows_;
  // For each source dot: the first and last output column its light
  // reaches (by its span or the glow's step); none: last < first. Both grow
  // with the dot.
  struct Columns {
    int first = 1 << 30;
    int last = -1;
  };
  std::vector<Columns> dotColumns_;

  // Per draw: each source line's first and last lit dot (none: last <
  // first), and the picture blurred across (source size, linear light).
  struct Lit {
    int first = 1 << 30;
    int last = -1;
  };
  std::vector<Lit> lit_;
  std::vector<float> blurredAcross_;
  std::vector<float> padded_;  // one line with black dots either side
  // Cached lines at the destination's width, 3 floats a pixel.
  static constexpr int kCachedLines = 4;
  std::array<int, kCachedLines> beamCached_{};
  std::array<int, kCachedLines> glowCached_{};
  std::vector<float> beamLines_;
  std::vector<float> glowLines_;
  std::vector<float> glowSource_;  // one line blurred down, a black dot either side
  std::vector<float> zeros_;
  std::vector<std::int32_t> light_;  // the row being drawn, linear in 16 bits
};

}  // namespace pixels
