// The host's audio device: SDL2's audio output (48 kHz, mono, 32-bit float;
// the format is fixed, the device may not change it), run by a thread of its
// own, playing what an AudioSource gives.
//
// Nothing happens at construction: the first wake() (the speaker's first
// port write) starts the device thread, which loads the media library,
// starts SDL's audio side and opens the device. wake() never blocks. The
// device is closed while its source is idle and opened again when the next
// wake() finds something waiting. Without a library, a device or one that
// opens, there is no device and the show runs the same, silently; nothing
// reaches the terminal.
//
// stop() waits a bounded time for the device thread; one stuck inside the
// sound library is left behind, and from then on no device is opened in the
// process. A program whose device was left behind ends, after its own
// cleanup, with std::_Exit rather than exit(). Why, and the threads, in
// front/audio/README.md.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace front::audio {

// What the device plays. The device calls it from two threads, never from
// both at once: SDL's audio thread while the device is open (fill), the
// device thread while it is closed (the others); the device's opening and
// closing hand it over.
class AudioSource {
 public:
  virtual ~AudioSource() = default;
  // The next `count` samples; may wait, for less than a block, for writes
  // that are due.
  virtual void fill(float* out, std::size_t count) = 0;
  // The device is about to open: the next fill begins a stream.
  virtual void streamBegins() = 0;
  // While open: nothing has sounded or been written for a while; the device
  // may close.
  virtual bool idle() = 0;
  // While closed: something waits to be played.
  virtual bool waiting() = 0;
  // While closed, now and then (at least once a second).
  virtual void keepUp() = 0;
};

class AudioDevice {
 public:
  struct Options {
    // Samples the device asks for at a time.
    std::uint16_t blockSamples = 256;
    // The media library's file name.
    const char* library = "libSDL2-2.0.so.0";
  };

  enum class State {
    notStarted,  // no wake() yet
    opening,     // the device thread loads the library and opens the device
    playing,     // the device opened; it may be closed in a silence
    silent,      // no device, from here on
  };

  enum class Stopped {
    finished,    // the device is closed and its thread has ended
    leftBehind,  // its thread did not come back in time and runs on, detached
  };

  // The source is kept alive as long as the device thread may call it.
  AudioDevice(std::shared_ptr<AudioSource> source, Options options);
  // Stops, giving the thread a bounded time (kStopWait).
  ~AudioDevice();
  AudioDevice(const AudioDevice&) = delete;
  AudioDevice& operator=(const AudioDevice&) = delete;

  static constexpr std::chrono::milliseconds kStopWait{200};

  // Something was written: a closed device is opened, and the first wake()
  // starts the device thread. Never blocks. Called by the owner's thread (one
  // thread at a time), also while stop() runs.
  void wake();

  // The device is open at this moment (it is closed in a long silence).
  bool open() const;
  State state() const;
  // Waits until the device has opened or is known to be silent, for at most
  // `longest`; gives the state then.
  State waitForOutcome(std::chrono::milliseconds longest) const;

  // Closes the device and shuts SDL's audio side down, waiting at most
  // `longest` for the device thread to finish. Later wakes do nothing.
  Stopped stop(std::chrono::milliseconds longest);

 private:
  struct Shared;
  static void run(std::shared_ptr<Shared> shared);
  void start();

  std::shared_ptr<Shared> shared_;
  std::atomic<bool> started_{false};
  std::mutex lifecycle_;  // start and stop: never held while waiting for the thread
  bool stopped_ = false;
  std::thread thread_;
  Stopped stoppedAs_ = Stopped::finished;  // the first stop's outcome
};

}  // namespace front::audio
