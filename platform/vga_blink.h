// The VGA's blinking, counted in its refreshes (70 a second in the text
// mode): text with the blink attribute shows for 16 refreshes and hides for
// 16, the cursor for 8 and 8; refresh 0 starts both cycles "on". Every
// front that draws the screen (the terminal, the window, the page, the
// recorder's pictures and cast) takes the phase from here.
#pragma once

#include <cstdint>

namespace pc {

inline constexpr int kTextBlinkHalfPeriod = 16;
inline constexpr int kCursorBlinkHalfPeriod = 8;

struct BlinkPhase {
  bool textVisible = true;    // blinking text in its "on" half
  bool cursorVisible = true;  // the cursor in its "on" half
  friend bool operator==(const BlinkPhase&, const BlinkPhase&) = default;
};

// The phase at the refresh with this number.
constexpr BlinkPhase blinkPhaseAtRefresh(std::int64_t refresh) {
  return BlinkPhase{refresh / kTextBlinkHalfPeriod % 2 == 0,
                    refresh / kCursorBlinkHalfPeriod % 2 == 0};
}

// The first refresh at or after `from` at which a cycle of this half period
// turns (from "on" to "off" or back).
constexpr std::int64_t nextBlinkTurn(std::int64_t from, int halfPeriod) {
  return (from + halfPeriod - 1) / halfPeriod * halfPeriod;
}

}  // namespace pc
