#include "speaker/step_table_maker.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <system_error>
#include <vector>

namespace speaker::step_table {

namespace {

constexpr int kHalfTaps = kTaps / 2;

// The step's filter: a sinc cut off at 0.4 of the sample rate (19.2 kHz),
// under a Kaiser window of beta 9 over the 32 taps. Its stop band (about
// 90 dB down) begins near the Nyquist frequency, so what folds back is far
// below the tone.
constexpr double kCutoff = 0.40;
constexpr double kKaiserBeta = 9.0;

double besselI0(double x) {
  double sum = 1.0;
  double term = 1.0;
  for (int k = 1; k < 64; ++k) {
    const double t = x / (2.0 * k);
    term *= t * t;
    sum += term;
    if (term < 1e-17 * sum) break;
  }
  return sum;
}

double impulse(double x) {
  const double t = x / kHalfTaps;
  if (t <= -1.0 || t >= 1.0) return 0.0;
  const double window = besselI0(kKaiserBeta * std::sqrt(1.0 - t * t)) / besselI0(kKaiserBeta);
  const double arg = 2.0 * kCutoff * x;
  const double sinc = x == 0.0 ? 1.0 : std::sin(std::numbers::pi * arg) / (std::numbers::pi * arg);
  return 2.0 * kCutoff * sinc * window;
}

std::string literal(double value) {
  // Hexadecimal, so that the value is read back exactly, whatever the
  // compiler's own decimal conversion.
  char digits[48];
  const double magnitude = std::fabs(value);
  const auto [end, error] =
      std::to_chars(digits, digits + sizeof digits, magnitude, std::chars_format::hex);
  std::string text = std::signbit(value) ? "-0x" : "0x";
  if (error == std::errc{}) text.append(digits, end);
  return text;
}

}  // namespace

Table makeTable() {
  // The impulse integrated on a grid of 1/(8 * kPhases) samples (Simpson's
  // rule over each pair of grid steps), then normalised to end at 1.
  constexpr int kSub = 8 * kPhases;
  constexpr int kPoints = kTaps * kSub;  // grid steps over the taps
  std::vector<double> integral(kPoints + 1, 0.0);
  const double h = 1.0 / kSub;
  for (int m = 0; m < kPoints; ++m) {
    const double a = -kHalfTaps + m * h;
    integral[static_cast<std::size_t>(m + 1)] =
        integral[static_cast<std::size_t>(m)] +
        h / 6.0 * (impulse(a) + 4.0 * impulse(a + h / 2.0) + impulse(a + h));
  }
  const double total = integral[kPoints];
  Table table{};
  for (int phase = 0; phase <= kPhases; ++phase) {
    for (int j = 0; j < kTaps; ++j) {
      // x + kHalfTaps = j + 1 - phase / kPhases, in grid steps:
      const int m = (j + 1) * kSub - phase * (kSub / kPhases);
      table[static_cast<std::size_t>(phase)][static_cast<std::size_t>(j)] =
          integral[static_cast<std::size_t>(m)] / total;
    }
  }
  return table;
}

std::string valuesHeader(const Table& table) {
  std::string text =
      "// The speaker's band-limited step, made by speaker/step_table_maker.cpp\n"
      "// (the build target speaker_step_table). Not to be edited by hand: see\n"
      "// speaker/step_table.h.\n"
      "#pragma once\n"
      "\n"
      "#include \"speaker/step_table.h\"\n"
      "\n"
      "namespace speaker::step_table {\n"
      "\n"
      "// clang-format off\n"
      "inline constexpr Table kTable = {{\n";
  for (std::size_t phase = 0; phase < table.size(); ++phase) {
    text += "  // phase " + std::to_string(phase) + "\n  {";
    for (std::size_t j = 0; j < table[phase].size(); ++j) {
      text += j % 4 == 0 ? "\n    " : " ";
      text += literal(table[phase][j]);
      text += ",";
    }
    text += "\n  },\n";
  }
  text +=
      "}};\n"
      "// clang-format on\n"
      "\n"
      "}  // namespace speaker::step_table\n";
  return text;
}

}  // namespace speaker::step_table
