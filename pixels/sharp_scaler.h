// The VGA's picture at the monitor's 4:3 on square pixels, as sharp as the
// output allows, at any output size.
//
// The picture fills the largest 4:3 rectangle that fits in the output,
// centred (pixels::planScaling's destination), with black bars around it.
// Each source dot covers its exact area of that rectangle ("sharp" area
// scaling): an output pixel that lies inside one dot takes that dot's
// colour unchanged, and only a pixel that a dot's edge passes through takes
// a mix of the dots it covers, each weighted by the share of the pixel it
// covers. Across and down are scaled separately, so when the picture is
// enlarged each edge between two dots makes at most one mixed pixel in each
// line it crosses, and in a direction whose scale is a whole number there
// is none at all (each dot becomes exactly n pixels). When the picture is
// shrunk a pixel covers several dots and takes their area-weighted mean.
//
// Mixing is done in linear light: the colours are decoded from sRGB, mixed
// by their weights (to 1/4096 of a pixel) and encoded again, so that a
// white stroke over half a pixel looks half as bright as a whole one (a mix
// of the sRGB values would look darker). Unmixed pixels are copied, never
// decoded and encoded.
//
// A scaler is made for one source size and one output size: it holds the
// per-direction tables (for each output column and row: the dots it covers
// and their weights) and the rows it has mixed across, so that drawing a
// frame is one pass a row. Pure: no graphics library, no threads; one
// scaler draws one frame at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pixels/aspect_scaling.h"
#include "pixels/text_painter.h"

namespace pixels {

class SharpScaler {
 public:
  // Weights are in units of 1/kWeightOne of an output pixel.
  static constexpr int kWeightOne = 1 << 12;

  // A scaler for pictures of sourceWidth x sourceHeight dots in an output of
  // outputWidth x outputHeight pixels. An output (or a source) without
  // pixels gets an empty destination: draw then paints the output black.
  SharpScaler(int sourceWidth, int sourceHeight, int outputWidth, int outputHeight);

  int sourceWidth() const { return sourceWidth_; }
  int sourceHeight() const { return sourceHeight_; }
  int outputWidth() const { return outputWidth_; }
  int outputHeight() const { return outputHeight_; }
  // Where the picture goes in the output; black around it.
  const Rect& destination() const { return destination_; }

  // Draws the picture into `out`: outputHeight rows of outputWidth RGB
  // triples, each row `stride` bytes after the one before (at least
  // 3 * outputWidth, else std::invalid_argument). The image's size must be
  // the scaler's source size, else std::invalid_argument.
  void draw(const IndexedImage& image, std::uint8_t* out, std::size_t stride);
  void draw(const RgbImage& image, std::uint8_t* out, std::size_t stride);
  // The same into an image of the output's size (its buffer reused when it
  // has that size already).
  void draw(const IndexedImage& image, RgbImage& out);

 private:
  // The source dots that one output column or row covers: `count` of them
  // from `first`, their weights at weights[weightAt...], adding up to
  // kWeightOne. A span of one dot is a plain copy.
  struct Span {
    int first = 0;
    int count = 1;
    std::size_t weightAt = 0;
  };
  struct Axis {
    std::vector<Span> spans;
    std::vector<std::uint16_t> weights;
    int widest = 1;  // the largest count
  };
  static Axis axis(int source, int output);
  void checkStride(std::size_t stride) const;

  template <typename Source>
  void drawRows(const Source& source, std::uint8_t* out, std::size_t stride);
  // Source row `row` scaled across into cache slot `row % slots`.
  template <typename Source>
  void scaleAcross(const Source& source, int row);

  int sourceWidth_ = 0;
  int sourceHeight_ = 0;
  int outputWidth_ = 0;
  int outputHeight_ = 0;
  Rect destination_;
  Axis columns_;
  Axis rows_;
  // Source rows scaled across, each destination.width pixels: as sRGB
  // (copied where a row is not mixed down) and as linear light (mixed).
  int slots_ = 0;
  std::vector<int> slotRow_;  // the source row each slot holds, -1 none
  std::vector<std::uint8_t> acrossSrgb_;
  std::vector<std::uint16_t> acrossLinear_;
  std::vector<std::uint32_t> sums_;  // a row mixed from more than two
};

// Linear light in 16 bits (0..65535) to the nearest sRGB value: the table
// the scaler encodes its mixed pixels with, and the same worked out in full
// for one value (the table holds exactly these).
inline constexpr std::size_t kLinearToSrgbEntries = 65536;
const std::array<std::uint8_t, kLinearToSrgbEntries>& linearToSrgbTable();
std::uint8_t linearToSrgbInFull(std::uint32_t linear);

// The picture in an output of outputWidth x outputHeight pixels, drawn by a
// SharpScaler made for it.
RgbImage scaleSharp(const IndexedImage& image, int outputWidth, int outputHeight);

}  // namespace pixels
