#include "pixels/sharp_scaler.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace pixels {

namespace {

constexpr int kWeightOne = SharpScaler::kWeightOne;
constexpr int kWeightShift = 12;
static_assert(kWeightOne == 1 << kWeightShift);
constexpr std::uint32_t kLinearOne = 65535;  // linear light in 16 bits

// sRGB value (0..255) to linear light (0..kLinearOne).
const std::array<std::uint16_t, 256>& decodeTable() {
  static const std::array<std::uint16_t, 256> table = [] {
    std::array<std::uint16_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
      const double v = c / 255.0;
      const double linear = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
      t[static_cast<std::size_t>(c)] = static_cast<std::uint16_t>(std::lround(linear * kLinearOne));
    }
    return t;
  }();
  return table;
}

// Linear light (0..kLinearOne) to the nearest sRGB value, worked out in
// full.
std::uint8_t encodeLinear(std::uint32_t i) {
  const double linear = static_cast<double>(i) / kLinearOne;
  const double v = linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
  return static_cast<std::uint8_t>(std::clamp(std::lround(v * 255), 0L, 255L));
}

}  // namespace

// Linear light (0..kLinearOne) to the nearest sRGB value. The steps of the
// 16-bit linear scale are finer than the gaps between sRGB values even at
// the dark end, so every sRGB value comes back from its decoding unchanged.
// The table is encodeLinear at every entry; as that never falls, it is
// filled a run of one value at a time: the end of each run guessed from
// the inverse (sRGB decoded at the half-way point to the next value) and
// put right by encodeLinear itself at the run's edge, some 256 powers in
// all instead of one an entry.
const std::array<std::uint8_t, kLinearToSrgbEntries>& linearToSrgbTable() {
  static const std::array<std::uint8_t, kLinearToSrgbEntries> table = [] {
    std::array<std::uint8_t, kLinearToSrgbEntries> t{};
    constexpr std::uint32_t kEntries = kLinearOne + 1;
    std::uint32_t from = 0;
    for (std::uint32_t value = 0; value < 255 && from < kEntries; ++value) {
      const double half = (value + 0.5) / 255.0;
      const double linear = half <= 0.04045 ? half / 12.92 : std::pow((half + 0.055) / 1.055, 2.4);
      auto end = static_cast<std::uint32_t>(std::clamp(std::ceil(linear * kLinearOne),
                                                       static_cast<double>(from),
                                                       static_cast<double>(kEntries)));
      while (end > from && encodeLinear(end - 1) > value) --end;
      while (end < kEntries && encodeLinear(end) <= value) ++end;
      std::fill(t.begin() + from, t.begin() + end, static_cast<std::uint8_t>(value));
      from = end;
    }
    std::fill(t.begin() + from, t.end(), std::uint8_t{255});
    return t;
  }();
  return table;
}

std::uint8_t linearToSrgbInFull(std::uint32_t linear) {
  return encodeLinear(linear);
}

namespace {

const std::array<std::uint8_t, kLinearToSrgbEntries>& encodeTable() {
  return linearToSrgbTable();
}

// Each palette value's colour through the VGA's colour table, as sRGB and
// as linear light.
struct PaletteColours {
  std::array<std::array<std::uint8_t, 3>, kPaletteValues> srgb{};
  std::array<std::array<std::uint16_t, 3>, kPaletteValues> linear{};
};

const PaletteColours& paletteColours() {
  static const PaletteColours table = [] {
    PaletteColours t;
    const auto& colours = colourTable();
    const auto& decode = decodeTable();
    for (std::size_t i = 0; i < colours.size(); ++i) {
      const pc::Rgb c = colours[i];
      t.srgb[i] = {c.r, c.g, c.b};
      t.linear[i] = {decode[c.r], decode[c.g], decode[c.b]};
    }
    return t;
  }();
  return table;
}

// The painter's pictures: palette values.
class IndexedSource {
 public:
  explicit IndexedSource(const IndexedImage& image) : image_(image), colours_(paletteColours()) {}
  const std::uint8_t* srgb(int x, int y) const { return colours_.srgb[value(x, y)].data(); }
  const std::uint16_t* linear(int x, int y) const { return colours_.linear[value(x, y)].data(); }
  // Rows of the same values (a row can be equal to another in its colours
  // and still answer no: only a shortcut is lost).
  bool sameRows(int a, int b) const {
    const auto width = static_cast<std::size_t>(image_.width);
    return std::memcmp(&image_.pixels[static_cast<std::size_t>(a) * width],
                       &image_.pixels[static_cast<std::size_t>(b) * width], width) == 0;
  }

 private:
  std::size_t value(int x, int y) const { return image_.at(x, y) & (kPaletteValues - 1); }
  const IndexedImage& image_;
  const PaletteColours& colours_;
};

// Pictures of RGB triples.
class RgbSource {
 public:
  explicit RgbSource(const RgbImage& image) : image_(image), decode_(decodeTable()) {}
  const std::uint8_t* srgb(int x, int y) const { return &image_.rgb[offset(x, y)]; }
  const std::uint16_t* linear(int x, int y) const {
    const std::uint8_t* c = srgb(x, y);
    linear_ = {decode_[c[0]], decode_[c[1]], decode_[c[2]]};
    return linear_.data();
  }
  bool sameRows(int a, int b) const {
    const std::size_t line = static_cast<std::size_t>(image_.width) * 3;
    return std::memcmp(&image_.rgb[offset(0, a)], &image_.rgb[offset(0, b)], line) == 0;
  }

 private:
  std::size_t offset(int x, int y) const {
    return (static_cast<std::size_t>(y) * static_cast<std::size_t>(image_.width) +
            static_cast<std::size_t>(x)) *
           3;
  }
  const RgbImage& image_;
  const std::array<std::uint16_t, 256>& decode_;
  mutable std::array<std::uint16_t, 3> linear_{};
};

}  // namespace

SharpScaler::Axis SharpScaler::axis(int source, int output) {
  // Positions in units of 1/output of a dot: output pixel o covers
  // [o * source, (o + 1) * source), dot k covers [k * output, (k + 1) * output).
  Axis result;
  result.spans.resize(static_cast<std::size_t>(output));
  const std::int64_t s = source;
  const std::int64_t d = output;
  for (std::int64_t o = 0; o < d; ++o) {
    const std::int64_t start = o * s;
    const std::int64_t end = start + s;
    // The share of the pixel up to position u, rounded, so that the
    // weights of one pixel add up to exactly kWeightOne.
    const auto share = [&](std::int64_t u) { return ((u - start) * kWeightOne + s / 2) / s; };
    std::int64_t first = start / d;
    std::int64_t last = (end - 1) / d;
    const auto weight = [&](std::int64_t k) {
      return share(std::min(end, (k + 1) * d)) - share(std::max(start, k * d));
    };
    // A sliver of a dot too thin to weigh anything is no part of the pixel.
    while (first < last && weight(first) == 0) ++first;
    while (last > first && weight(last) == 0) --last;
    Span& span = result.spans[static_cast<std::size_t>(o)];
    span.first = static_cast<int>(first);
    span.count = static_cast<int>(last - first + 1);
    span.weightAt = result.weights.size();
    for (std::int64_t k = first; k <= last; ++k) {
      result.weights.push_back(static_cast<std::uint16_t>(weight(k)));
    }
    result.widest = std::max(result.widest, span.count);
  }
  return result;
}

SharpScaler::SharpScaler(int sourceWidth, int sourceHeight, int outputWidth, int outputHeight)
    : sourceWidth_(std::max(0, sourceWidth)),
      sourceHeight_(std::max(0, sourceHeight)),
      outputWidth_(std::max(0, outputWidth)),
      outputHeight_(std::max(0, outputHeight)) {
  if (sourceWidth_ > 0 && sourceHeight_ > 0) {
    destination_ =
        planScaling(sourceWidth_, sourceHeight_, outputWidth_, outputHeight_).destination;
  }
  if (destination_.empty()) {
    destination_ = Rect{};
    return;
  }
  columns_ = axis(sourceWidth_, destination_.width);
  rows_ = axis(sourceHeight_, destination_.height);
  slots_ = rows_.widest;
  slotRow_.assign(static_cast<std::size_t>(slots_), -1);
  const std::size_t line = static_cast<std::size_t>(destination_.width) * 3;
  acrossSrgb_.resize(static_cast<std::size_t>(slots_) * line);
  acrossLinear_.resize(static_cast<std::size_t>(slots_) * line);
}

template <typename Source>
void SharpScaler::scaleAcross(const Source& source, int row) {
  const std::size_t slot = static_cast<std::size_t>(row % slots_);
  slotRow_[slot] = row;
  const std::size_t line = static_cast<std::size_t>(destination_.width) * 3;
  std::uint8_t* srgb = &acrossSrgb_[slot * line];
  std::uint16_t* linear = &acrossLinear_[slot * line];
  // A row the same as the one above it (a text screen's blank lines, its
  // letters' straight strokes) is the same across: copied.
  if (row > 0) {
    const std::size_t above = static_cast<std::size_t>((row - 1) % slots_);
    if (slots_ > 1 && slotRow_[above] == row - 1 && source.sameRows(row - 1, row)) {
      std::memcpy(srgb, &acrossSrgb_[above * line], line);
      std::memcpy(linear, &acrossLinear_[above * line], line * sizeof(std::uint16_t));
      return;
    }
  }
  const auto& encode = encodeTable();
  for (const Span& span : columns_.spans) {
    if (span.count == 1) {
      std::memcpy(srgb, source.srgb(span.first, row), 3);
      std::memcpy(linear, source.linear(span.first, row), 3 * sizeof(std::uint16_t));
    } else {
      std::uint32_t sum[3] = {kWeightOne / 2, kWeightOne / 2, kWeightOne / 2};
      for (int k = 0; k < span.count; ++k) {
        const std::uint32_t w = columns_.weights[span.weightAt + static_cast<std::size_t>(k)];
        const std::uint16_t* c = source.linear(span.first + k, row);
        for (int i = 0; i < 3; ++i) sum[i] += c[i] * w;
      }
      for (int i = 0; i < 3; ++i) {
        linear[i] = static_cast<std::uint16_t>(sum[i] >> kWeightShift);
        srgb[i] = encode[linear[i]];
      }
    }
    srgb += 3;
    linear += 3;
  }
}

template <typename Source>
void SharpScaler::drawRows(const Source& source, std::uint8_t* out, std::size_t stride) {
  if (outputWidth_ == 0 || outputHeight_ == 0) return;
  const std::size_t outLine = static_cast<std::size_t>(outputWidth_) * 3;
  const Rect& d = destination_;
  const std::size_t line = static_cast<std::size_t>(d.width) * 3;
  const std::size_t left = static_cast<std::size_t>(d.x) * 3;
  const std::size_t right = outLine - left - line;
  std::fill(slotRow_.begin(), slotRow_.end(), -1);
  const auto& encode = encodeTable();
  for (int y = 0; y < outputHeight_; ++y) {
    std::uint8_t* dst = out + static_cast<std::size_t>(y) * stride;
    if (y < d.y || y >= d.y + d.height) {
      std::memset(dst, 0, outLine);
      continue;
    }
    std::memset(dst, 0, left);
    std::memset(dst + left + line, 0, right);
    dst += left;
    const Span& span = rows_.spans[static_cast<std::size_t>(y - d.y)];
    for (int k = 0; k < span.count; ++k) {
      const int row = span.first + k;
      if (slotRow_[static_cast<std::size_t>(row % slots_)] != row) scaleAcross(source, row);
    }
    const auto slotOf = [&](int k) { return static_cast<std::size_t>((span.first + k) % slots_); };
    if (span.count == 1) {
      std::memcpy(dst, &acrossSrgb_[slotOf(0) * line], line);
      continue;
    }
    // Two rows of the same colours mix to either one: each mixed pixel is
    // then its own unmixed value, whose encoding is the row's sRGB.
    if (span.count == 2 && source.sameRows(span.first, span.first + 1)) {
      std::memcpy(dst, &acrossSrgb_[slotOf(0) * line], line);
      continue;
    }
    const std::uint16_t* weights = &rows_.weights[span.weightAt];
    if (span.count == 2) {
      const std::uint16_t* a = &acrossLinear_[slotOf(0) * line];
      const std::uint16_t* b = &acrossLinear_[slotOf(1) * line];
      const std::uint32_t wa = weights[0];
      const std::uint32_t wb = weights[1];
      for (std::size_t i = 0; i < line; ++i) {
        dst[i] = encode[(a[i] * wa + b[i] * wb + kWeightOne / 2) >> kWeightShift];
      }
      continue;
    }
    // A shrunk picture: each pixel the mean of more than two rows.
    sums_.assign(line, kWeightOne / 2);
    for (int k = 0; k < span.count; ++k) {
      const std::uint16_t* a = &acrossLinear_[slotOf(k) * line];
      const std::uint32_t w = weights[k];
      for (std::size_t i = 0; i < line; ++i) sums_[i] += a[i] * w;
    }
    for (std::size_t i = 0; i < line; ++i) dst[i] = encode[sums_[i] >> kWeightShift];
  }
}

void SharpScaler::checkStride(std::size_t stride) const {
  if (outputHeight_ > 1 && stride < static_cast<std::size_t>(outputWidth_) * 3) {
    throw std::invalid_argument("SharpScaler: the output's rows overlap");
  }
}

void SharpScaler::draw(const IndexedImage& image, std::uint8_t* out, std::size_t stride) {
  if (image.width != sourceWidth_ || image.height != sourceHeight_ ||
      image.pixels.size() !=
          static_cast<std::size_t>(sourceWidth_) * static_cast<std::size_t>(sourceHeight_)) {
    throw std::invalid_argument("SharpScaler: the picture is not of the scaler's source size");
  }
  checkStride(stride);
  drawRows(IndexedSource(image), out, stride);
}

void SharpScaler::draw(const RgbImage& image, std::uint8_t* out, std::size_t stride) {
  if (image.width != sourceWidth_ || image.height != sourceHeight_ ||
      image.rgb.size() !=
          static_cast<std::size_t>(sourceWidth_) * static_cast<std::size_t>(sourceHeight_) * 3) {
    throw std::invalid_argument("SharpScaler: the picture is not of the scaler's source size");
  }
  checkStride(stride);
  drawRows(RgbSource(image), out, stride);
}

void SharpScaler::draw(const IndexedImage& image, RgbImage& out) {
  out.width = outputWidth_;
  out.height = outputHeight_;
  out.rgb.resize(static_cast<std::size_t>(outputWidth_) * static_cast<std::size_t>(outputHeight_) *
                 3);
  draw(image, out.rgb.data(), static_cast<std::size_t>(outputWidth_) * 3);
}

RgbImage scaleSharp(const IndexedImage& image, int outputWidth, int outputHeight) {
  SharpScaler scaler(image.width, image.height, outputWidth, outputHeight);
  RgbImage out;
  scaler.draw(image, out);
  return out;
}

}  // namespace pixels
