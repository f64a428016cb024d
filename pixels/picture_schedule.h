// When a front-end that paints the text screen itself (the window, the web
// page) has a new picture to show. At each of the machine's refreshes: a
// frame not shown before, or the blink or cursor phase turning while the
// frame shown has blinking text or a visible cursor. A refresh that changes
// nothing a person would see paints nothing; while the machine sleeps for a
// key, the next refresh at which the phase turns is the one the front-end
// asks it for.
#pragma once

#include <cstdint>
#include <optional>

#include "pixels/text_painter.h"
#include "platform/video_board.h"

namespace pixels {

class PictureSchedule {
 public:
  // Refresh `index` shows `frame`; `changed` says it was not shown by the
  // refresh before. The phase to paint it in, when a new picture is due.
  std::optional<BlinkPhase> atRefresh(std::int64_t index, const pc::VideoFrame& frame,
                                      bool changed);

  // The first refresh from `from` on at which the phase of what is shown
  // turns, if anything shown blinks.
  std::optional<std::int64_t> nextPhaseTurn(std::int64_t from) const;

  // At the end of the show: the phase the last frame stays in (everything
  // lit), when it is not the one painted last.
  std::optional<BlinkPhase> atEnd();

  bool painted() const { return painted_; }

 private:
  bool painted_ = false;
  bool cursorShown_ = false;
  bool blinkingText_ = false;
  BlinkPhase lastPhase_{};
};

}  // namespace pixels
