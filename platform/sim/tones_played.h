// The tones the speaker played, by the names the tests know them by: the
// decoder is the programs' own (platform/pit/tones_played.h).
#pragma once

#include "platform/pit/tones_played.h"

namespace pc::sim {

using pc::PlayedTone;
using pc::tonesPlayed;

}  // namespace pc::sim
