/*
 * Keeps what the last new frame had to blink and the phase of the last refresh, and compares each
 * refresh with them. atRefresh() sets this state and nextPhaseTurn() answers from it, so the
 * refresh of a frame must come before the question about it.
 */
#include "pixels/picture_schedule.h"

#include <algorithm>

namespace pixels {

std::optional<BlinkPhase> PictureSchedule::atRefresh(std::int64_t index,
                                                     const pc::VideoFrame& frame, bool changed) {
  const BlinkPhase phase = blinkPhaseAtRefresh(index);
  const bool fresh = changed || !painted_;
  if (fresh) {
    cursorShown_ = frame.cursorVisible;
    blinkingText_ = frame.hasBlinkingText();
  }
  // Only a phase of something shown: text blinks at half the cursor's rate.
  const bool phaseTurned = (cursorShown_ && phase.cursorVisible != lastPhase_.cursorVisible) ||
                           (blinkingText_ && phase.textVisible != lastPhase_.textVisible);
  // Stored even when nothing is due, so that the next refresh is compared with this one, not with
  // the last one painted.
  lastPhase_ = phase;
  if (!fresh && !phaseTurned) return std::nullopt;
  painted_ = true;
  return phase;
}

std::optional<std::int64_t> PictureSchedule::nextPhaseTurn(std::int64_t from) const {
  std::optional<std::int64_t> next;
  if (cursorShown_) next = pc::nextBlinkTurn(from, kCursorBlinkHalfPeriod);
  if (blinkingText_) {
    const std::int64_t text = pc::nextBlinkTurn(from, kTextBlinkHalfPeriod);
    next = next ? std::min(*next, text) : text;
  }
  return next;
}

std::optional<BlinkPhase> PictureSchedule::atEnd() {
  constexpr BlinkPhase kAllLit{true, true};
  const bool unlit =
      (cursorShown_ && !lastPhase_.cursorVisible) || (blinkingText_ && !lastPhase_.textVisible);
  if (!painted_ || !unlit) return std::nullopt;
  // Remembered as the phase shown, so a second call returns nothing.
  lastPhase_ = kAllLit;
  return kAllLit;
}

}  // namespace pixels
