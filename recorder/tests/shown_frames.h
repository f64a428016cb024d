// The frames that reach the screen, worked out from the published frames
// alone, for the checks that hold the recording's refreshes (and a front's
// pictures) against the rule: each frame is shown from the first refresh
// after its moment (the machine's refreshes come before the program at the
// same clock), and a frame replaced by another before the next refresh is
// never seen and is left out.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/video_board.h"
#include "recorder/show_recording.h"

namespace recorder::testing {

inline std::vector<ShownFrame> shownFrames(const std::vector<pc::VideoFrame>& frames) {
  std::vector<ShownFrame> shown;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    // The machine publishes a frame once the events of its moment have
    // happened, so a frame of a refresh's own clock is first shown by the
    // next refresh; only those of machine time 0 come before refresh 0.
    const pc::Clocks at = frames[i].at;
    const std::int64_t first = at <= 0 ? 0 : pc::refreshAtOrAfter(at + 1);
    // A later frame that reaches the same refresh hides this one.
    if (!shown.empty() && shown.back().first == first) shown.pop_back();
    shown.push_back(ShownFrame{first, i});
  }
  return shown;
}

}  // namespace recorder::testing
