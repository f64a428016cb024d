// The speaker on the host: the speaker's port writes rendered through SDL2's
// audio callback (48 kHz, mono, float; the format is fixed, the device may
// not change it).
//
// The callback renders a fixed delay behind machine time, so that every
// write it needs has been made by the time it renders, and each tone change
// lands on its exact sample whatever the threads' jitter. The stream's first
// sample stands for machine time (first callback - delay); after that the
// samples count on at 48 kHz of machine time.
//
// The delay is the smallest that holds with the device's buffer: two blocks
// (the device asks for a block while the one before still plays, and asks for
// two at once when it starts), half the band-limited step's taps, and 8 ms for
// a timer thread that wakes late (its writes carry its interrupt's clock, the
// past; it is typically 0.1 ms late, now and then a few ms on a busy
// machine). With blocks of 256 samples that is 19 ms. A write is heard that
// long after it was made, plus what the device takes to start playing its
// first block (at most its two blocks, 10.7 ms): some 19 to 30 ms.
//
// A callback that comes earlier than that (a device that does not pace
// itself, like SDL's disk writer without a delay) waits for machine time to
// catch up, for up to two blocks.
//
// Port writes cross from the main and timer threads to the callback through
// a lock-free single-producer ring: the producer's side is called by one
// thread at a time (the HostCpu calls its speaker sink with the CPU held).
// A full ring drops the write.
//
// The device is opened on a thread of its own, started at construction, so
// that SDL's start (its drivers probing for a sound server or a card) never
// holds up the show. Writes made before it is ready wait in the ring; the
// stream's first sample is then set early enough that each of them lands on
// its exact sample, if it is no older than `Options::longestHold`; older
// ones take effect at the stream's first sample.
//
// An open device costs a core's time even when it plays silence (SDL's audio
// thread goes on feeding the device; pausing it does not stop that thread),
// so the device is closed once the speaker has been silent, with no write
// made, for `Options::idleClose`, and opened again at the next write. The
// samples keep counting while it is closed: the renderer is brought up to
// machine time now and then, and the stream that starts when the device
// opens again begins at the sample its machine time stands for (the renderer
// is silent then, so nothing is lost by skipping). The write that opens it
// lands on its exact sample when the device opens within the delay (less
// half the step's taps); when it opens later, the stream begins just before
// that write, and plays that much later until the device is next closed.
//
// No device, or one that fails to open: silence, and the show runs with the
// same timing; SDL's audio side is shut down, so no thread of its own stays.
// Nothing reaches the terminal: the ALSA library's own error messages are
// switched off, and standard error points at /dev/null while SDL probes,
// opens and closes the device.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/pc.h"
#include "speaker/speaker_sound.h"

namespace pc::host {

class AudioOut {
 public:
  struct Options {
    // Open the default audio device through SDL. Off: the buffer mode for
    // tests, in which pull() does what the device's callback does.
    bool device = true;
    // Samples the callback renders at a time.
    std::uint16_t blockSamples = 256;
    // The longest a writer may come after its write's stamp (a timer thread
    // that wakes late); a write later than that lands late.
    Clocks writerLateness = kTimerInputHz * 8 / 1000;
    // How far behind machine time the sound is rendered; 0 chooses the
    // smallest that holds with the block size and the writers' lateness.
    Clocks delay = 0;
    // Silence with no write for this long closes the device.
    Clocks idleClose = kTimerInputHz / 2;
    // The oldest waiting write a starting stream is set early enough for.
    Clocks longestHold = kTimerInputHz / 4;
  };
  using Clock = std::function<Clocks()>;  // machine time (HostClock::now)

  static constexpr std::size_t kQueueSize = 4096;

  AudioOut(Clock clock, Options options);
  explicit AudioOut(Clock clock) : AudioOut(std::move(clock), Options{}) {}
  ~AudioOut();
  AudioOut(const AudioOut&) = delete;
  AudioOut& operator=(const AudioOut&) = delete;

  // Stops the sound and closes the device (also done when destroyed).
  void close();

  // A speaker port write (42h, 43h, 61h). Never blocks. One thread at a time.
  void portWrite(const PortWrite& w);

  // A device opened and plays the writes (until close); while it is being
  // opened, waits for the outcome.
  bool playing() const;
  // The device is open at this moment (it is closed in a long silence).
  bool deviceOpen() const { return open_.load(std::memory_order_acquire); }
  Clocks delay() const { return delay_; }
  // Buffer mode: the next `count` samples, as the callback would render them.
  void pull(float* out, std::size_t count);
  // Buffer mode: the device's stream stops here; the next pull starts a new
  // one, as when the device is opened again after a silence.
  void restartStream() { fresh_ = true; }

  // The machine time the stream's first sample stands for, once it has begun.
  std::optional<Clocks> streamStart() const;
  // Samples since the first one, counted on while the device is closed.
  std::int64_t samplesRendered() const { return rendered_.load(std::memory_order_acquire); }
  // The first sample of the device's current stream (0 until it is opened
  // again after a silence).
  std::int64_t segmentStart() const { return segmentStart_.load(std::memory_order_acquire); }
  std::uint64_t writesDropped() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  enum class State { opening, ready, failed };

  static void callback(void* self, std::uint8_t* stream, int length);
  void fill(float* out, std::size_t count, bool waitForWrites);
  void beginStream();
  void takeWritesBefore(Clocks needed);
  void skipTo(std::int64_t samples);
  bool idle() const;
  void control();
  bool openDevice();
  void closeDevice();
  void wake();

  Clock clock_;
  Options options_;
  Clocks delay_ = 0;

  std::array<PortWrite, kQueueSize> queue_{};
  std::atomic<std::size_t> head_{0};  // the producer's: next slot to fill
  std::atomic<std::size_t> tail_{0};  // the renderer's: next slot to take
  std::atomic<std::uint64_t> dropped_{0};
  std::atomic<bool> accepting_{false};
  std::atomic<Clocks> lastWrite_{0};
  std::atomic<bool> wakeAsked_{false};

  // The device's thread and what it shares.
  std::thread control_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  State state_ = State::opening;
  bool stop_ = false;
  bool wake_ = false;
  std::atomic<bool> open_{false};
  std::uint32_t device_ = 0;  // the device thread's own
  bool sdlAudio_ = false;     // the device thread's own

  // The renderer's: the callback's while the device is open, the device
  // thread's while it is closed.
  SpeakerSound sound_;
  bool started_ = false;
  bool fresh_ = false;  // the next block begins a new stream
  std::array<float, 256> scratch_{};
  std::atomic<bool> quiet_{false};
  std::atomic<bool> streamStarted_{false};
  std::atomic<Clocks> streamStart_{0};
  std::atomic<std::int64_t> rendered_{0};
  std::atomic<std::int64_t> segmentStart_{0};
};

}  // namespace pc::host
