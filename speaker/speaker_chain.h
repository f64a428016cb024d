// The speaker's sound as every front-end plays or keeps it: the band-limited
// renderer (SpeakerSound), then for the PC speaker's output its model
// (SpeakerModel), and the tail after the last write (its step rung out, and
// the model rung out to rest). The audio device's stream, the web page's
// sound and the recorder's WAV file each hold one, so the three give the
// same samples from the same writes.
//
// The renderer's figures (samplesBefore, writesNeededBefore, ...) are read
// through sound(). Rendering allocates nothing, except finish's ring-out,
// which grows the vector it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/pc.h"
#include "speaker/speaker_model.h"
#include "speaker/speaker_sound.h"

namespace speaker {

class SpeakerChain {
 public:
  // Sample 0 the grid's at or before `start` (see SpeakerSound).
  explicit SpeakerChain(SpeakerOutput output = SpeakerOutput::exact, pc::Clocks start = 0);

  // Back to the power-on state with the model at rest and no write seen.
  void reset(pc::Clocks start);

  // A port write, in time order (the renderer keeps only the speaker's); its
  // stamp is the last write's whatever its port.
  void write(const pc::PortWrite& w);

  // The next `count` samples, through the model for the speaker's output.
  void render(float* out, std::size_t count);
  // Nothing sounds, rings or waits, and the model is at rest: a silence may
  // be skipped rather than rendered without changing a sample.
  bool silent() const { return sound_.quiet() && model_.atRest(); }
  // While silent(): sample `samples` is the next to render.
  void skipSilence(std::int64_t samples) {
    if (silent()) sound_.skipQuiet(samples);
  }

  // The samples from sample 0 to machine time `end`, or to the end of the
  // last write's step if that is later.
  std::int64_t samplesToEnd(pc::Clocks end) const;
  // No more writes come: appends the samples up to samplesToEnd(end), then,
  // for the speaker's output, goes on until the model has rung out to rest
  // (so that the sound does not end in a click; some tens of milliseconds,
  // and no more than 10 ms for a speaker that still sounds).
  void finish(pc::Clocks end, std::vector<float>& out);

  const SpeakerSound& sound() const { return sound_; }
  SpeakerOutput output() const { return output_; }
  std::optional<pc::Clocks> lastWrite() const { return lastWrite_; }

 private:
  SpeakerOutput output_;
  SpeakerSound sound_;
  SpeakerModel model_;  // fed only for the speaker's output: else always at rest
  std::optional<pc::Clocks> lastWrite_;
};

}  // namespace speaker
