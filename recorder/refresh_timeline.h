// The monitor's view of a recording: the VGA refreshes the text screen 70
// times a second, and each refresh shows the frame last published before it.
// Refresh k happens at machine time k * 1193180 / 70 clocks, exactly.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/video_board.h"

namespace recorder {

using pc::kRefreshHz;
// The first refresh at or after machine time t.
using pc::refreshAtOrAfter;

// Microseconds from refresh 0 to refresh k, rounded to nearest.
std::int64_t refreshMicroseconds(std::int64_t refresh);

// Centiseconds from refresh 0 to refresh k, rounded to nearest.
std::int64_t refreshCentiseconds(std::int64_t refresh);

// A frame as the monitor shows it: from refresh `first` on, until the next
// one's first refresh.
struct ShownFrame {
  std::int64_t first = 0;
  std::size_t frame = 0;  // index into the recording's frames
};

// The frames that reach the screen, in order, each from the first refresh
// after its moment (the machine's refreshes come before the program at the
// same clock): a frame replaced by another before the next refresh is never
// seen and is left out.
std::vector<ShownFrame> shownFrames(const std::vector<pc::VideoFrame>& frames);

}  // namespace recorder
