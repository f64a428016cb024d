// The show's sound as a WAV file: the speaker rendered by the sound
// renderer from the recorded port writes, 48 kHz mono, 32-bit float samples
// as the renderer makes them, from machine time 0 to the end of the process,
// or to the end of the last write's band-limited step if that is later (the
// point at which the audio device is closed, too).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "recorder/show_recording.h"

namespace recorder {

// The samples, sample 0 at machine time 0, up to the end of the process or
// of the last write's step.
std::vector<float> speakerSamples(const Recording& recording);

// The samples as a WAV file (no chunk that changes from run to run).
// Throws std::runtime_error when the encoder fails.
std::string wavFile(const std::vector<float>& samples);

}  // namespace recorder
