// The show's sound as a WAV file: the speaker rendered by the sound
// renderer from the recorded port writes, 48 kHz mono, 16-bit PCM, from
// machine time 0 to the end of the process, or to the end of the last
// write's band-limited step if that is later (the point at which the audio
// device is closed, too). 16-bit PCM is the one WAV form every player and
// sound tool reads without a word; the renderer's float samples go into it
// rounded to the nearest step of 1/32768.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "recorder/show_recording.h"
#include "recorder/writer.h"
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

// Writes the sound it is told as a 16-bit PCM WAV file (no chunk that
// changes from run to run) as it comes: libsndfile's header (44 bytes, the
// plain form), then the samples in 16-bit little-endian, a silence as
// zeros (which an output file may keep as a hole), and at the end the
// header's two sizes written over. Throws std::runtime_error when the
// encoder fails or the file would pass the 4 GB a WAV file can hold, and
// what the sink throws.
class WavWriter final : public ShowWriter {
 public:
  explicit WavWriter(ByteSink& out);

  void sound(std::span<const float> samples) override;
  void silence(std::int64_t count) override;
  void end(const ShowEnd& end) override;

 private:
  ByteSink& out_;
  std::uint64_t dataBytes_ = 0;
  std::string bytes_;
};

// The samples as that WAV file, whole.
std::string wavFile(const std::vector<float>& samples);

}  // namespace recorder
