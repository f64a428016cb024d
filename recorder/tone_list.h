// The tones the speaker played, as CSV: one line a tone with its start in
// timer clocks, the frequency asked for, the divisor written to the timer and
// the whole player periods it sounded (the last one may be cut short by the
// end of the show).
#pragma once

#include <string>
#include <vector>

#include "platform/pit/tones_played.h"

namespace recorder {

inline constexpr const char* kToneListHeader = "start_clocks,frequency_hz,divisor,periods";

std::string toneList(const std::vector<pc::PlayedTone>& tones);

}  // namespace recorder
