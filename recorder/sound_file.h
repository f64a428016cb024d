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

struct sf_private_tag;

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
// changes from run to run) as it comes; its header's sizes are written at
// the end. Throws std::runtime_error when the encoder fails, and what the
// sink throws.
class WavWriter final : public ShowWriter {
 public:
  explicit WavWriter(ByteSink& out);
  ~WavWriter() override;
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  void sound(std::span<const float> samples) override;
  void silence(std::int64_t count) override;
  void end(const ShowEnd& end) override;

  // What libsndfile's calls reach: the bytes written so far, through the
  // sink (a header is written over at the end), and the first failure.
  struct File {
    ByteSink* sink = nullptr;
    std::int64_t length = 0;
    std::int64_t position = 0;
    bool failed = false;
    std::string failure;
  };

 private:
  void put(const short* pcm, std::size_t count);
  void close();

  File file_;
  sf_private_tag* sound_ = nullptr;
  std::vector<short> pcm_;
};

// The samples as that WAV file, whole.
std::string wavFile(const std::vector<float>& samples);

}  // namespace recorder
