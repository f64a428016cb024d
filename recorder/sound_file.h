// The show's sound as a WAV file: the speaker rendered by the sound
// renderer from the recorded port writes, 48 kHz mono, 16-bit PCM, from
// machine time 0 to the end of the process, or to the end of the last
// write's band-limited step if that is later (the point at which the audio
// device is closed, too). 16-bit PCM is the one WAV form every player and
// sound tool reads without a word; the renderer's float samples go into it
// rounded to the nearest step of 1/32768.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "recorder/show_recording.h"
#include "speaker/speaker_model.h"

namespace recorder {

// The samples, sample 0 at machine time 0, up to the end of the process or
// of the last write's step: the exact renderer's, or those through the PC
// speaker's model (started at rest at sample 0, as the audio device's stream
// starts it in its first silence, so both give the same samples), which go
// on until the model has rung out to rest.
std::vector<float> speakerSamples(const Recording& recording,
                                  speaker::SpeakerOutput output = speaker::SpeakerOutput::exact);

// A sample as 16-bit PCM: v x 32768 rounded to nearest (ties to even),
// clamped to -32768..32767, so that a reader's v = s / 32768 is within half
// a step of the sample (a full step at +1.0).
std::int16_t pcm16(float sample);

// The samples as a 16-bit PCM WAV file (no chunk that changes from run to
// run). Throws std::runtime_error when the encoder fails.
std::string wavFile(const std::vector<float>& samples);

}  // namespace recorder
