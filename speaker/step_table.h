// The band-limited unit step the speaker's edges are drawn with: a
// Kaiser-windowed sinc integrated into a step, kTaps samples long, at
// kPhases + 1 positions of its edge within a sample.
//
// The values are made once, by step_table_maker.cpp, and kept in
// step_table_values.h as exact hexadecimal literals: the renderer does not
// spend the milliseconds of their integration at every start, and every
// target (whatever its libm) draws the same samples. The speaker's tests
// make the table again and compare it with the one kept; the build target
// speaker_step_table writes it anew after a change to the filter.
#pragma once

#include <array>

namespace speaker::step_table {

inline constexpr int kTaps = 32;
inline constexpr int kPhases = 64;

// table[phase][j]: the unit step at x = (j - kTaps / 2 + 1) - phase / kPhases
// samples after its edge, for phases 0 to kPhases (the last for
// interpolation). 0 before the taps, 1 after them, 0.5 at the edge.
using Table = std::array<std::array<double, kTaps>, kPhases + 1>;

}  // namespace speaker::step_table
