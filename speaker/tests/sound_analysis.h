// Measuring rendered speaker sound: level crossings at sub-sample precision,
// the energy a tone has away from its harmonics, and how far off centre the
// sound stands. Shared by the sound
// tests and the sound benchmarks.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <vector>

namespace speaker::sound_analysis {

// Positions (in samples, interpolated linearly) where the signal passes
// `level` going up (direction > 0), down (direction < 0) or either way (0),
// between samples begin and end.
inline std::vector<double> crossings(const std::vector<float>& s, double level, int direction,
                                     std::size_t begin = 0, std::size_t end = SIZE_MAX) {
  std::vector<double> found;
  end = std::min(end, s.size());
  for (std::size_t n = begin + 1; n < end; ++n) {
    const double a = s[n - 1] - level;
    const double b = s[n] - level;
    const bool up = a < 0.0 && b >= 0.0;
    const bool down = a > 0.0 && b <= 0.0;
    if ((up && direction >= 0) || (down && direction <= 0)) {
      found.push_back(static_cast<double>(n - 1) + a / (a - b));
    }
  }
  return found;
}

// The position of an isolated band-limited step near sample `rough`, to a
// small fraction of a sample: the centroid of the sample differences around
// it. The differences sample a symmetric pulse centred half a sample after
// the edge, so the centroid less one half is the edge. Other steps must lie
// more than halfWidth + 16 samples away.
inline double stepPosition(const std::vector<float>& s, double rough, int halfWidth = 18) {
  const auto centre = static_cast<std::ptrdiff_t>(std::lround(rough));
  double sum = 0.0;
  double moment = 0.0;
  for (std::ptrdiff_t n = centre - halfWidth; n <= centre + halfWidth; ++n) {
    if (n < 1 || n >= static_cast<std::ptrdiff_t>(s.size())) continue;
    const double d = static_cast<double>(s[static_cast<std::size_t>(n)]) -
                     static_cast<double>(s[static_cast<std::size_t>(n - 1)]);
    sum += d;
    moment += d * static_cast<double>(n);
  }
  return moment / sum - 0.5;
}

inline double peak(const std::vector<float>& s, std::size_t begin = 0, std::size_t end = SIZE_MAX) {
  double m = 0.0;
  end = std::min(end, s.size());
  for (std::size_t n = begin; n < end; ++n) m = std::max(m, std::fabs(static_cast<double>(s[n])));
  return m;
}

// In-place radix-2 FFT; the size must be a power of two.
inline void fft(std::vector<std::complex<double>>& a) {
  const std::size_t n = a.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; (j & bit) != 0; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const double angle = -2.0 * std::numbers::pi / static_cast<double>(len);
    const std::complex<double> step(std::cos(angle), std::sin(angle));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> w(1.0, 0.0);
      for (std::size_t k = 0; k < len / 2; ++k) {
        const auto u = a[i + k];
        const auto v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        w *= step;
      }
    }
  }
}

// The 4-term Blackman-Harris window at phase t (0 to 2 pi over its length):
// its sidelobes stay near -92 dB.
inline double blackmanHarris(double t) {
  return 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
}

// The energy of `count` samples (a power of two) from `first`, windowed by
// blackmanHarris, split by the harmonics of f0 (those below the Nyquist
// frequency): the fundamental's, all harmonics' from the fundamental up, and
// the energy away from every harmonic, DC included. Bins within `guardBins`
// of a harmonic count as that harmonic.
struct HarmonicEnergies {
  double fundamental = 0.0;
  double harmonics = 0.0;
  double other = 0.0;
};

inline HarmonicEnergies harmonicEnergies(const std::vector<float>& s, std::size_t first,
                                         std::size_t count, double f0, double sampleRate,
                                         double guardBins = 6.0) {
  std::vector<std::complex<double>> a(count);
  for (std::size_t n = 0; n < count; ++n) {
    const double t = 2.0 * std::numbers::pi * static_cast<double>(n) / static_cast<double>(count);
    a[n] = s[first + n] * blackmanHarris(t);
  }
  fft(a);
  const double binHz = sampleRate / static_cast<double>(count);
  HarmonicEnergies e;
  for (std::size_t k = 0; k <= count / 2; ++k) {
    const double f = static_cast<double>(k) * binHz;
    const double harmonic = std::round(f / f0);
    const double distance = std::fabs(f - harmonic * f0) / binHz;
    const double power = std::norm(a[k]);
    if (distance <= guardBins) {
      if (harmonic == 1.0) e.fundamental += power;
      if (harmonic >= 1.0) e.harmonics += power;
    } else {
      e.other += power;
    }
  }
  return e;
}

// The energy away from the harmonics of f0 relative to the fundamental's,
// in dB.
inline double nonHarmonicDb(const HarmonicEnergies& e) {
  return 10.0 * std::log10(std::max(e.other, 1e-300) / e.fundamental);
}
inline double nonHarmonicDb(const std::vector<float>& s, std::size_t first, std::size_t count,
                            double f0, double sampleRate, double guardBins = 6.0) {
  return nonHarmonicDb(harmonicEnergies(s, first, count, f0, sampleRate, guardBins));
}

// The worst mean of `window` samples, sliding on `step` at a time (100 ms
// and 10 ms at 48 kHz), plain or weighted by blackmanHarris (taken at each
// sample's middle, so that a steady tone whose period the window holds many
// times adds nothing to it): how far off centre the sound is pushed, in
// full scale.
inline double worstWindowMean(const std::vector<float>& s, bool weighted,
                              std::size_t window = 4'800, std::size_t step = 480) {
  std::vector<double> w(window, 1.0);
  double weights = static_cast<double>(window);
  if (weighted) {
    weights = 0.0;
    for (std::size_t n = 0; n < window; ++n) {
      w[n] = blackmanHarris(2.0 * std::numbers::pi * (static_cast<double>(n) + 0.5) /
                            static_cast<double>(window));
      weights += w[n];
    }
  }
  double worst = 0.0;
  for (std::size_t from = 0; from + window <= s.size(); from += step) {
    double mean = 0.0;
    for (std::size_t n = 0; n < window; ++n) mean += w[n] * s[from + n];
    worst = std::max(worst, std::fabs(mean / weights));
  }
  return worst;
}

}  // namespace speaker::sound_analysis
