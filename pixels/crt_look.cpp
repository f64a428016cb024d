#include "pixels/crt_look.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pixels/monitor_picture.h"

namespace pixels {

namespace {

// --- The beam, down: each line's spot --------------------------------------

// The spot's height as a Gaussian's standard deviation, in line pitches, at
// a low beam current. A colour monitor of the VGA's time lit about half of
// each line's pitch at half the spot's height (full width at half maximum
// 2.355 sigma = 0.47 pitch) when it drew 400 lines on a tube made for 480,
// which is what left a dark gap between the lines.
constexpr double kBeamSigma = 0.20;

// How much wider the spot is at full beam current (white): a quarter. A
// tube's spot grows with its current, so bright lines fill more of their
// gaps than dim ones ("bloom"); the growth is taken as linear in the light.
constexpr double kBeamBloom = 0.25;

// The light at the spot's centre for a colour's full value. A line's light
// over its pitch is sigma * sqrt(2 pi) * gain of the flat picture's: 0.70
// for a dim line, 0.88 for white; the gain stands for the monitor's
// brightness turned up to make up for the gaps, as its users did. Light
// past full white is clipped, as the tube's phosphor saturates.
constexpr double kBeamGain = 1.4;

// --- The glow ----------------------------------------------------------------

// The lit picture blurred by small binomial kernels, across over five dots
// and down over three lines (the light scattered in the tube's glass, a
// dot or two wide), and added at this weight: a slight halo that a white
// dot on black makes in its neighbours, never a blur of the text.
constexpr double kGlowWeight = 0.05;
constexpr std::array<float, 5> kGlowAcross = {1 / 16.f, 4 / 16.f, 6 / 16.f, 4 / 16.f, 1 / 16.f};
constexpr std::array<float, 3> kGlowDown = {1 / 4.f, 2 / 4.f, 1 / 4.f};
constexpr int kGlowReachAcross = static_cast<int>(kGlowAcross.size()) / 2;
constexpr int kGlowReachDown = static_cast<int>(kGlowDown.size()) / 2;

// --- The colours -------------------------------------------------------------

struct Chromaticity {
  double x, y;
};

// The tube's phosphors: the SMPTE C primaries (SMPTE RP 145), which
// describe the P22 phosphors of the colour tubes of the time, and the D65
// white the monitors were set to.
constexpr Chromaticity kPhosphorRed{0.630, 0.340};
constexpr Chromaticity kPhosphorGreen{0.310, 0.595};
constexpr Chromaticity kPhosphorBlue{0.155, 0.070};
constexpr Chromaticity kTubeWhite{0.3127, 0.3290};

// The screen the picture is shown on: sRGB's primaries and white
// (IEC 61966-2-1). The white is the tube's, so grey stays grey.
constexpr Chromaticity kScreenRed{0.64, 0.33};
constexpr Chromaticity kScreenGreen{0.30, 0.60};
constexpr Chromaticity kScreenBlue{0.15, 0.06};
constexpr Chromaticity kScreenWhite{0.3127, 0.3290};

using Matrix = std::array<std::array<double, 3>, 3>;

Matrix multiply(const Matrix& a, const Matrix& b) {
  Matrix m{};
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 3; ++j) {
      for (std::size_t k = 0; k < 3; ++k) m[i][j] += a[i][k] * b[k][j];
    }
  }
  return m;
}

Matrix inverse(const Matrix& a) {
  const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                     a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                     a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  Matrix m{};
  m[0][0] = (a[1][1] * a[2][2] - a[1][2] * a[2][1]) / det;
  m[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) / det;
  m[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) / det;
  m[1][0] = (a[1][2] * a[2][0] - a[1][0] * a[2][2]) / det;
  m[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / det;
  m[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) / det;
  m[2][0] = (a[1][0] * a[2][1] - a[1][1] * a[2][0]) / det;
  m[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) / det;
  m[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / det;
  return m;
}

// Linear RGB of these primaries and white to CIE XYZ (the white at Y = 1).
Matrix toXyz(Chromaticity r, Chromaticity g, Chromaticity b, Chromaticity white) {
  const auto column = [](Chromaticity c) {
    return std::array<double, 3>{c.x / c.y, 1.0, (1 - c.x - c.y) / c.y};
  };
  const std::array<std::array<double, 3>, 3> columns = {column(r), column(g), column(b)};
  Matrix primaries{};
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 3; ++j) primaries[i][j] = columns[j][i];
  }
  const std::array<double, 3> w = column(white);
  const Matrix inv = inverse(primaries);
  Matrix m{};
  for (std::size_t j = 0; j < 3; ++j) {
    const double scale = inv[j][0] * w[0] + inv[j][1] * w[1] + inv[j][2] * w[2];
    for (std::size_t i = 0; i < 3; ++i) m[i][j] = primaries[i][j] * scale;
  }
  return m;
}

// The phosphors' linear light to the screen's.
Matrix phosphorsToScreen() {
  return multiply(inverse(toXyz(kScreenRed, kScreenGreen, kScreenBlue, kScreenWhite)),
                  toXyz(kPhosphorRed, kPhosphorGreen, kPhosphorBlue, kTubeWhite));
}

// The palette's values drive the tube through the sRGB curve: the same
// light the sharp look shows, and a tube's own response is close to it.
double decodeSrgb(double v) {
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// Linear light in 16 bits to the nearest sRGB value.
constexpr int kLinearOne = 65535;
const std::vector<std::uint8_t>& encodeTable() {
  static const std::vector<std::uint8_t> table = [] {
    std::vector<std::uint8_t> t(kLinearOne + 1);
    for (int i = 0; i <= kLinearOne; ++i) {
      const double linear = static_cast<double>(i) / kLinearOne;
      const double v =
          linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
      t[static_cast<std::size_t>(i)] =
          static_cast<std::uint8_t>(std::clamp(std::lround(v * 255), 0L, 255L));
    }
    return t;
  }();
  return table;
}

// The mean, over source-line positions [from, to), of the spot of a line
// centred at `centre` with standard deviation sigma, its peak kBeamGain.
double spotLight(double from, double to, double centre, double sigma) {
  const double s = sigma * std::sqrt(2.0);
  const double area = sigma * std::sqrt(std::acos(-1.0) / 2) *
                      (std::erf((to - centre) / s) - std::erf((from - centre) / s));
  return kBeamGain * area / (to - from);
}

}  // namespace

const std::array<std::array<float, 3>, kPaletteValues>& CrtLook::phosphorColours() {
  static const std::array<std::array<float, 3>, kPaletteValues> table = [] {
    std::array<std::array<float, 3>, kPaletteValues> t{};
    const Matrix m = phosphorsToScreen();
    const auto& colours = colourTable();
    for (std::size_t i = 0; i < colours.size(); ++i) {
      const std::array<double, 3> drive = {decodeSrgb(colours[i].r / 255.0),
                                           decodeSrgb(colours[i].g / 255.0),
                                           decodeSrgb(colours[i].b / 255.0)};
      for (std::size_t c = 0; c < 3; ++c) {
        const double v = m[c][0] * drive[0] + m[c][1] * drive[1] + m[c][2] * drive[2];
        t[i][c] = static_cast<float>(std::clamp(v, 0.0, 1.0));
      }
    }
    return t;
  }();
  return table;
}

CrtLook::CrtLook(int sourceWidth, int sourceHeight, int outputWidth, int outputHeight,
                 const Rect& destination)
    : sourceWidth_(sourceWidth),
      sourceHeight_(sourceHeight),
      outputWidth_(outputWidth),
      outputHeight_(outputHeight),
      destination_(destination) {
  const int width = std::max(0, destination.width);
  const int height = std::max(0, destination.height);

  // Across: output column o covers [o * sourceWidth, (o + 1) * sourceWidth)
  // and dot k covers [k * width, (k + 1) * width), in 1/width of a dot.
  spans_.resize(static_cast<std::size_t>(width));
  glowLeft_.resize(spans_.size());
  glowFraction_.resize(spans_.size());
  const std::int64_t sw = sourceWidth;
  for (std::int64_t o = 0; o < width; ++o) {
    const std::int64_t start = o * sw;
    const std::int64_t end = start + sw;
    Span& span = spans_[static_cast<std::size_t>(o)];
    span.first = static_cast<int>(start / width);
    const std::int64_t last = (end - 1) / width;
    span.count = static_cast<int>(last - span.first + 1);
    span.weightAt = weights_.size();
    for (std::int64_t k = span.first; k <= last; ++k) {
      const std::int64_t covered = std::min(end, (k + 1) * width) - std::max(start, k * width);
      weights_.push_back(static_cast<float>(static_cast<double>(covered) / sourceWidth));
    }
    const double centre = (static_cast<double>(o) + 0.5) * sourceWidth / width - 0.5;
    const double left = std::floor(centre);
    glowLeft_[static_cast<std::size_t>(o)] = static_cast<int>(left);
    glowFraction_[static_cast<std::size_t>(o)] = static_cast<float>(centre - left);
  }
  // The columns each dot's light reaches, by its span or the glow's step.
  dotColumns_.assign(static_cast<std::size_t>(std::max(0, sourceWidth)), Columns{});
  const auto reaches = [&](std::int64_t dot, int o) {
    if (dot < 0 || dot >= sourceWidth) return;
    Columns& c = dotColumns_[static_cast<std::size_t>(dot)];
    c.first = std::min(c.first, o);
    c.last = std::max(c.last, o);
  };
  for (int o = 0; o < width; ++o) {
    const Span& span = spans_[static_cast<std::size_t>(o)];
    for (int k = 0; k < span.count; ++k) reaches(span.first + k, o);
    reaches(glowLeft_[static_cast<std::size_t>(o)], o);
    reaches(std::int64_t{glowLeft_[static_cast<std::size_t>(o)]} + 1, o);
  }

  // Down: output row y covers source-line positions [y0, y1); line j's
  // spot is centred at j + 0.5.
  rows_.resize(static_cast<std::size_t>(height));
  const double pitch = static_cast<double>(sourceHeight) / height;
  for (int y = 0; y < height; ++y) {
    const double y0 = y * pitch;
    const double y1 = (y + 1) * pitch;
    Row& row = rows_[static_cast<std::size_t>(y)];
    row.line = std::min(sourceHeight - 1, static_cast<int>((y0 + y1) / 2));
    for (int j = 0; j < 3; ++j) {
      const int line = row.line - 1 + j;
      if (line < 0 || line >= sourceHeight) continue;
      const double dim = spotLight(y0, y1, line + 0.5, kBeamSigma);
      const double bright = spotLight(y0, y1, line + 0.5, kBeamSigma * (1 + kBeamBloom));
      row.base[static_cast<std::size_t>(j)] = static_cast<float>(dim);
      row.bloom[static_cast<std::size_t>(j)] = static_cast<float>(bright - dim);
    }
    const double centre = (y0 + y1) / 2 - 0.5;
    const double top = std::floor(centre);
    row.glowLine = static_cast<int>(top);
    row.glowTop = static_cast<float>(kGlowWeight * (1 - (centre - top)));
    row.glowBottom = static_cast<float>(kGlowWeight * (centre - top));
  }

  const std::size_t line = static_cast<std::size_t>(width) * 3;
  beamLines_.resize(kCachedLines * line);
  glowLines_.resize(kCachedLines * line);
  zeros_.assign(line, 0.0f);
  light_.resize(line);
  glowSource_.resize((static_cast<std::size_t>(std::max(0, sourceWidth)) + 2) * 3);
  padded_.resize((static_cast<std::size_t>(std::max(0, sourceWidth)) + 2 * kGlowReachAcross) * 3);
  lit_.resize(static_cast<std::size_t>(std::max(0, sourceHeight)));
  blurredAcross_.resize(static_cast<std::size_t>(std::max(0, sourceWidth)) *
                        static_cast<std::size_t>(std::max(0, sourceHeight)) * 3);
}

const float* CrtLook::beamLine(const IndexedImage& image, int line) {
  if (line < 0 || line >= sourceHeight_) return zeros_.data();
  const std::size_t slot = static_cast<std::size_t>(line % kCachedLines);
  const std::size_t length = zeros_.size();
  float* out = &beamLines_[slot * length];
  if (beamCached_[slot] == line) return out;
  beamCached_[slot] = line;
  const auto& colours = phosphorColours();
  const std::uint8_t* dots =
      &image.pixels[static_cast<std::size_t>(line) * static_cast<std::size_t>(sourceWidth_)];
  for (const Span& span : spans_) {
    if (span.count == 1) {
      const auto& c = colours[dots[span.first] & (kPaletteValues - 1)];
      out[0] = c[0];
      out[1] = c[1];
      out[2] = c[2];
    } else {
      float sum[3] = {0, 0, 0};
      for (int k = 0; k < span.count; ++k) {
        const float w = weights_[span.weightAt + static_cast<std::size_t>(k)];
        const auto& c = colours[dots[span.first + k] & (kPaletteValues - 1)];
        for (std::size_t i = 0; i < 3; ++i) sum[i] += w * c[i];
      }
      out[0] = sum[0];
      out[1] = sum[1];
      out[2] = sum[2];
    }
    out += 3;
  }
  return &beamLines_[slot * length];
}

const float* CrtLook::glowLine(int line) {
  if (line < 0 || line >= sourceHeight_) return zeros_.data();
  const std::size_t slot = static_cast<std::size_t>(line % kCachedLines);
  const std::size_t length = zeros_.size();
  float* out = &glowLines_[slot * length];
  if (glowCached_[slot] == line) return out;
  glowCached_[slot] = line;
  // Down over the lines around, at the source's width (a black dot either
  // side, for the step across)...
  const std::size_t sourceLine = static_cast<std::size_t>(sourceWidth_) * 3;
  std::fill(glowSource_.begin(), glowSource_.end(), 0.0f);
  float* glow = glowSource_.data() + 3;
  for (int t = -kGlowReachDown; t <= kGlowReachDown; ++t) {
    const int from = line + t;
    if (from < 0 || from >= sourceHeight_) continue;
    const float w = kGlowDown[static_cast<std::size_t>(t + kGlowReachDown)];
    const float* across = &blurredAcross_[static_cast<std::size_t>(from) * sourceLine];
    for (std::size_t i = 0; i < sourceLine; ++i) glow[i] += w * across[i];
  }
  // ...then across the destination, linearly between the dots' centres.
  for (std::size_t o = 0; o < glowLeft_.size(); ++o) {
    const float* left = glow + static_cast<std::ptrdiff_t>(glowLeft_[o]) * 3;
    const float f = glowFraction_[o];
    for (std::size_t c = 0; c < 3; ++c) out[o * 3 + c] = left[c] * (1 - f) + left[3 + c] * f;
  }
  return &glowLines_[slot * length];
}

void CrtLook::draw(const IndexedImage& image, std::uint8_t* out, std::size_t stride) {
  const Rect& d = destination_;
  const std::size_t outLine = static_cast<std::size_t>(outputWidth_) * 3;
  beamCached_.fill(-1);
  glowCached_.fill(-1);

  // Each line's lit dots, and the lit picture blurred across in linear
  // light, for the glow.
  const auto& colours = phosphorColours();
  const std::size_t sourceLine = static_cast<std::size_t>(sourceWidth_) * 3;
  const int reach = kGlowReachAcross;
  for (int y = 0; y < sourceHeight_; ++y) {
    const std::uint8_t* dots =
        &image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(sourceWidth_)];
    Lit& lit = lit_[static_cast<std::size_t>(y)];
    lit = Lit{};
    for (int x = 0; x < sourceWidth_; ++x) {
      const auto& c = colours[dots[x] & (kPaletteValues - 1)];
      if (c[0] + c[1] + c[2] > 0) {
        lit.first = std::min(lit.first, x);
        lit.last = x;
      }
    }
    float* row = &blurredAcross_[static_cast<std::size_t>(y) * sourceLine];
    std::fill(row, row + sourceLine, 0.0f);
    if (lit.last < lit.first) continue;
    // The lit dots in linear light, with black dots either side.
    float* padded = padded_.data() + static_cast<std::size_t>(reach) * 3;
    std::fill(padded_.begin(), padded_.end(), 0.0f);
    for (int x = lit.first; x <= lit.last; ++x) {
      const auto& c = colours[dots[x] & (kPaletteValues - 1)];
      std::copy(c.begin(), c.end(), padded + static_cast<std::size_t>(x) * 3);
    }
    const int from = std::max(0, lit.first - reach);
    const int to = std::min(sourceWidth_ - 1, lit.last + reach);
    for (int t = -reach; t <= reach; ++t) {
      const float w = kGlowAcross[static_cast<std::size_t>(t + reach)];
      const float* shifted = padded + static_cast<std::ptrdiff_t>(t) * 3;
      for (std::size_t i = static_cast<std::size_t>(from) * 3;
           i < static_cast<std::size_t>(to + 1) * 3; ++i) {
        row[i] += w * shifted[i];
      }
    }
  }

  const std::uint8_t* encode = encodeTable().data();
  for (int y = 0; y < outputHeight_; ++y) {
    std::uint8_t* dst = out + static_cast<std::size_t>(y) * stride;
    std::memset(dst, 0, outLine);
    if (y < d.y || y >= d.y + d.height) continue;
    const Row& row = rows_[static_cast<std::size_t>(y - d.y)];
    // The dots whose light reaches this row: lit in one of its three
    // lines, or within the glow's reach of a lit dot. Elsewhere it is black.
    int first = sourceWidth_, last = -1;
    for (int line = row.line - 1; line <= row.line + 1; ++line) {
      if (line < 0 || line >= sourceHeight_) continue;
      first = std::min(first, lit_[static_cast<std::size_t>(line)].first);
      last = std::max(last, lit_[static_cast<std::size_t>(line)].last);
    }
    for (int line = row.glowLine - kGlowReachDown; line <= row.glowLine + 1 + kGlowReachDown;
         ++line) {
      if (line < 0 || line >= sourceHeight_) continue;
      const Lit& lit = lit_[static_cast<std::size_t>(line)];
      if (lit.last < lit.first) continue;
      first = std::min(first, std::max(0, lit.first - reach));
      last = std::max(last, std::min(sourceWidth_ - 1, lit.last + reach));
    }
    if (last < first) continue;
    // The columns they reach (those of a dot reaching no column have none).
    const Columns& left = dotColumns_[static_cast<std::size_t>(first)];
    const Columns& right = dotColumns_[static_cast<std::size_t>(last)];
    if (right.last < left.first) continue;
    const std::size_t from = static_cast<std::size_t>(std::min(left.first, right.first)) * 3;
    const std::size_t to = static_cast<std::size_t>(std::max(left.last, right.last) + 1) * 3;

    const float* __restrict above = beamLine(image, row.line - 1);
    const float* __restrict at = beamLine(image, row.line);
    const float* __restrict below = beamLine(image, row.line + 1);
    const float* __restrict glowTop = glowLine(row.glowLine);
    const float* __restrict glowBottom = glowLine(row.glowLine + 1);
    const float b0 = row.base[0], b1 = row.base[1], b2 = row.base[2];
    const float m0 = row.bloom[0], m1 = row.bloom[1], m2 = row.bloom[2];
    const float gt = row.glowTop, gb = row.glowBottom;
    std::int32_t* __restrict light = light_.data();
    for (std::size_t i = from; i < to; ++i) {
      const float a = above[i], c = at[i], e = below[i];
      const float v = a * (b0 + m0 * a) + c * (b1 + m1 * c) + e * (b2 + m2 * e) + gt * glowTop[i] +
                      gb * glowBottom[i];
      // Clipped at full white, as the phosphor saturates.
      const auto level = static_cast<std::int32_t>(v * kLinearOne + 0.5f);
      light[i] = level < kLinearOne ? level : kLinearOne;
    }
    dst += static_cast<std::size_t>(d.x) * 3;
    for (std::size_t i = from; i < to; ++i) dst[i] = encode[static_cast<std::size_t>(light[i])];
  }
}

}  // namespace pixels
