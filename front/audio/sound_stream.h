// The stream an audio device plays: the speaker's port writes rendered a
// fixed delay behind machine time.
//
// The renderer runs a fixed delay behind machine time, so that every write
// it needs has been made by the time it renders, and each tone change lands
// on its exact sample whatever the threads' jitter. The stream's first
// sample stands for machine time (first pull - delay); after that the
// samples count on at 48 kHz of machine time, also while the device is
// closed, so that a stream that begins again after a silence keeps the
// timeline.
//
// Writes made before the stream begins (a device that is slow to open) wait
// in the ring; the stream's first sample is then set early enough that each
// of them lands on its exact sample, if it is no older than
// `Options::longestHold`; older ones take effect at the stream's first
// sample.
//
// A stream that begins again (the device opened again after a silence)
// starts at the sample its machine time stands for: the renderer was silent
// in between, so skipping those samples loses nothing. The write that opened
// it lands on its exact sample when the device opens within the delay (less
// half the step's taps); when it opens later, the stream begins just before
// that write, and plays that much later until the device is next closed.
//
// The sound is the exact renderer's, or, with Options::output speaker, that
// sound through the PC speaker's model (speaker/speaker_model.h): the
// speaker's chain (speaker/speaker_chain.h), the same the recorder holds. The
// model's state is a function of the samples it has filtered since its reset,
// and the recorder's starts at rest at machine time 0. The stream's starts at
// rest at its first sample, which is in a silence (the renderer begins there
// as at power-on, and a waiting write no older than the longest hold has its
// whole step after that sample): the recorder's model has seen only silence
// up to there, or has rung out to rest in it, and from a rest a silence
// leaves it at rest. So both filter the same samples from the same state, and
// give the same samples. A silence is skipped (counted, not rendered) only
// once the model has rung out to rest, where filtering it would leave the
// model as it is.
//
// Pure: no device and no thread of its own. The renderer's side (pull,
// beginBlock, restart, keepUp) is called by one thread at a time; the
// figures (streamStart, samplesRendered, ...) may be read from any thread.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "front/audio/write_ring.h"
#include "platform/pc.h"
#include "speaker/speaker_chain.h"
#include "speaker/speaker_model.h"
#include "speaker/speaker_sound.h"

namespace front::audio {

class SoundStream {
 public:
  using Clock = std::function<pc::Clocks()>;  // machine time, from the steady clock

  struct Options {
    // How far behind machine time the sound is rendered.
    pc::Clocks delay = 0;
    // The oldest waiting write a beginning stream is set early enough for.
    pc::Clocks longestHold = pc::kTimerInputHz / 4;
    // The device's block: catching up while the device is closed stays two
    // of them behind the delay.
    std::uint16_t blockSamples = 256;
    // The exact renderer's sound, or the PC speaker's.
    speaker::SpeakerOutput output = speaker::SpeakerOutput::exact;
  };

  // The smallest delay that holds with a device that asks for blocks of
  // `blockSamples`: two blocks (the device asks for a block while the one
  // before still plays, and for two at once when it starts), half the
  // band-limited step's taps, and the writers' lateness (the longest a write
  // may reach the ring after its stamp).
  static pc::Clocks smallestDelay(std::uint16_t blockSamples, pc::Clocks writerLateness);

  // `ring` and `clock` are used for the life of the stream.
  SoundStream(WriteRing& ring, Clock clock, Options options);

  // --- The renderer's side -----------------------------------------------

  // The next `count` samples.
  void pull(float* out, std::size_t count);
  // Begins the stream if it has not begun (or restart asked for it), and
  // gives the machine time before which every write the next `count`
  // samples need must have been made. pull does this itself; a device that
  // asks early waits on it first.
  pc::Clocks beginBlock(std::size_t count);
  // The stream stops here; the next pull starts a new one at the sample its
  // machine time stands for (the device opened again after a silence).
  void restart() { fresh_ = true; }
  // While the device is closed: a silent renderer with no write waiting is
  // brought up to machine time, so that beginning again is cheap.
  void keepUp();

  // --- Any thread -------------------------------------------------------------

  // Nothing sounds, no step is still ringing, no write waits in the
  // renderer (writes may still wait in the ring) and the speaker's model is
  // at rest.
  bool quiet() const { return quiet_.load(std::memory_order_acquire); }
  // The machine time the stream's first sample stands for, once it has begun.
  std::optional<pc::Clocks> streamStart() const;
  // Samples since the first one, counted on while the device is closed.
  std::int64_t samplesRendered() const { return rendered_.load(std::memory_order_acquire); }
  // The first sample of the current stream (0 until it begins again).
  std::int64_t segmentStart() const { return segmentStart_.load(std::memory_order_acquire); }
  // The samples (from the first) a step at machine time t has rung out by.
  // The stream must have begun.
  std::int64_t samplesToSettle(pc::Clocks t) const;
  pc::Clocks delay() const { return options_.delay; }

 private:
  void beginStream();
  void takeWritesBefore(pc::Clocks needed);
  void skipTo(std::int64_t samples);
  void render(float* out, std::size_t count);
  void publish();
  bool silent() const { return speaker_.silent(); }

  WriteRing& ring_;
  Clock clock_;
  Options options_;

  // The renderer's.
  speaker::SpeakerChain speaker_;  // the renderer, and the model for the speaker's output
  bool started_ = false;
  bool fresh_ = false;  // the next block begins a new stream
  std::array<float, 256> scratch_{};

  std::atomic<bool> quiet_{false};  // until the first block says otherwise
  std::atomic<bool> streamStarted_{false};
  std::atomic<pc::Clocks> streamStart_{0};
  std::atomic<std::int64_t> rendered_{0};
  std::atomic<std::int64_t> segmentStart_{0};
};

}  // namespace front::audio
