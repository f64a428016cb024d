// The monitor's refreshes: the VGA refreshes the text screen 70 times a
// second, and each refresh shows the frame last published before it.
// Refresh k happens at machine time k * 1193180 / 70 clocks, exactly.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/video_board.h"
#include "recorder/show_recording.h"

namespace recorder {

using pc::kRefreshHz;
// The first refresh at or after machine time t.
using pc::refreshAtOrAfter;

// Microseconds from refresh 0 to refresh k, rounded to nearest.
std::int64_t refreshMicroseconds(std::int64_t refresh);

// Centiseconds from refresh 0 to refresh k, rounded to nearest.
std::int64_t refreshCentiseconds(std::int64_t refresh);

// The frames that reach the screen, in order, each from the first refresh
// after its moment (the machine's refreshes come before the program at the
// same clock): a frame replaced by another before the next refresh is never
// seen and is left out. The recording has this from the machine's refreshes
// themselves (Recording::shown); worked out here from the published frames
// alone, for the checks that hold a front's pictures against the rule.
std::vector<ShownFrame> shownFrames(const std::vector<pc::VideoFrame>& frames);

}  // namespace recorder
