// The speaker on the host: the speaker's port writes, made on the show's
// thread, played through the audio device.
//
// Three parts, each of its own file: the writes cross to the renderer
// through a lock-free ring (WriteRing), the renderer plays them a fixed
// delay behind machine time as a stream (SoundStream), and the device
// (AudioDevice) plays that stream through SDL2 on a thread of its own,
// closing it in long silences. This class puts them together.
//
// The delay is the smallest that holds with the device's buffer (see
// SoundStream::smallestDelay): with blocks of 256 samples and writers up to
// 8 ms late, 19 ms. A write is heard that long after it was made, plus what
// the device takes to start playing its first block (at most its two blocks,
// 10.7 ms): some 19 to 30 ms. A callback that comes earlier than that (a
// device that does not pace itself, like SDL's disk writer without a delay)
// waits for machine time to catch up, for up to two blocks.
//
// Starting costs the show next to nothing: construction only sets up memory
// (no thread, no library: a few microseconds); the first port write starts
// the device thread (tens of microseconds, once), and that thread loads the
// media library and opens the device (see AudioDevice). Writes
// made before the device is ready wait in the ring and land on their exact
// samples once it plays (see SoundStream). portWrite never blocks; a full
// ring drops the write and counts it.
//
// The whole sound is heard: close() waits until the device has played up to
// the stamp of the last write plus the band-limited step's tail (the step of
// the speaker going off rings on for half its taps, 16 samples, past its
// edge), and what the device holds, then closes it. That wait is bounded
// (the delay, the step's tail, the device's two blocks, and no more than
// 20 ms for a machine whose time runs ahead of the clock); then the device
// thread gets AudioDevice::kStopWait to close the device and shut SDL down.
// So close() returns within the delay plus 250 ms whatever the sound system
// does. (With the speaker's sound the cone rings on after that step; by the
// time the device's two blocks have played it is some 60 dB down.) A device
// thread that is stuck inside the sound library is left behind (close()
// says so); the program then ends with std::_Exit after its own cleanup (see
// audio_device.h).
//
// No device, or one that fails to open: silence, and the show runs with the
// same timing; close() then waits for nothing.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "front/audio/audio_device.h"
#include "front/audio/sdl_library.h"
#include "front/audio/write_ring.h"
#include "platform/machine/machine.h"
#include "platform/pc.h"
#include "platform/pit/speaker_ports.h"
#include "speaker/speaker_model.h"

namespace front::audio {

class AudioOut {
 public:
  struct Options {
    // Open the default audio device through SDL. Off: the buffer mode for
    // tests, in which pull() does what the device's callback does.
    bool device = true;
    // Samples the callback renders at a time.
    std::uint16_t blockSamples = 256;
    // The longest a writer may come after its write's stamp; a write later
    // than that lands late.
    pc::Clocks writerLateness = pc::kTimerInputHz * 8 / 1000;
    // How far behind machine time the sound is rendered; 0 chooses the
    // smallest that holds with the block size and the writers' lateness.
    pc::Clocks delay = 0;
    // Silence with no write for this long closes the device.
    pc::Clocks idleClose = pc::kTimerInputHz / 2;
    // The oldest waiting write a starting stream is set early enough for.
    pc::Clocks longestHold = pc::kTimerInputHz / 4;
    // The media library's file name.
    const char* library = SdlLibrary::kName;
    // The exact renderer's sound, or the PC speaker's (see SoundStream).
    speaker::SpeakerOutput output = speaker::SpeakerOutput::exact;
  };
  // Machine time from the steady clock. Called from the show's thread, the
  // device thread and SDL's audio thread, until close() returns; never after.
  using Clock = std::function<pc::Clocks()>;

  enum class Closed {
    finished,          // the device is closed and SDL's audio side shut down
    deviceLeftBehind,  // the device thread is stuck in the sound library
  };

  static constexpr std::size_t kQueueSize = WriteRing::kSize;

  AudioOut(Clock clock, Options options);
  explicit AudioOut(Clock clock) : AudioOut(std::move(clock), Options{}) {}
  // Closes, if close() was not called.
  ~AudioOut();
  AudioOut(const AudioOut&) = delete;
  AudioOut& operator=(const AudioOut&) = delete;

  // Plays the sound out and closes the device (above). Writes after this are
  // dropped. The same thread as portWrite.
  Closed close();

  // A speaker port write (42h, 43h, 61h). Never blocks. One thread at a time.
  void portWrite(const pc::PortWrite& w);

  // The device opened and plays the writes (until close). Asks for the
  // device as a write would, and waits for the outcome of its opening, at
  // most kOpenWait (a sound system that does not answer in that time: not
  // playing).
  bool playing();
  static constexpr std::chrono::milliseconds kOpenWait{2000};
  // The device is open at this moment (it is closed in a long silence).
  bool deviceOpen() const;
  pc::Clocks delay() const { return delay_; }
  // Buffer mode: the next `count` samples, as the callback would render them.
  void pull(float* out, std::size_t count);
  // Buffer mode: the device's stream stops here; the next pull starts a new
  // one, as when the device is opened again after a silence.
  void restartStream();

  // The machine time the stream's first sample stands for, once it has begun.
  std::optional<pc::Clocks> streamStart() const;
  // Samples since the first one, counted on while the device is closed.
  std::int64_t samplesRendered() const;
  // The first sample of the device's current stream (0 until it is opened
  // again after a silence).
  std::int64_t segmentStart() const;
  std::uint64_t writesDropped() const;

 private:
  class Core;

  void hearTheLastWrite();

  Options options_;
  pc::Clocks delay_ = 0;
  // Shared with the device thread, which keeps it alive while it may run.
  std::shared_ptr<Core> core_;
  std::unique_ptr<AudioDevice> device_;
  std::atomic<bool> accepting_{true};
  bool sounded_ = false;  // the writer's: the speaker has been switched on once
  bool closed_ = false;
  Closed closedAs_ = Closed::finished;
};

// The speaker's sound the show plays, from the environment variable
// INTRO_SPEAKER: exact (also when it is not set, or set empty) or speaker.
// Throws std::runtime_error with one line for any other value.
speaker::SpeakerOutput speakerOutputFromEnvironment();

// The machine's port writes to the speaker (42h, 43h, 61h), on to the audio
// output; the others are not the speaker's.
class SpeakerTap final : public pc::PortListener {
 public:
  explicit SpeakerTap(AudioOut& audio) : audio_(audio) {}
  void portWrite(const pc::PortWrite& w) override {
    if (pc::isSpeakerPort(w.port)) audio_.portWrite(w);
  }

 private:
  AudioOut& audio_;
};

}  // namespace front::audio
