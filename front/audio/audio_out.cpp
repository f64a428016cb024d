#include "front/audio/audio_out.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "front/audio/sound_stream.h"
#include "speaker/speaker_sound.h"

namespace front::audio {

using pc::Clocks;
using pc::kTimerInputHz;
using speaker::SpeakerSound;

namespace {

std::chrono::nanoseconds durationOf(Clocks clocks) {
  return std::chrono::nanoseconds(clocks * 1'000'000'000 / kTimerInputHz);
}

}  // namespace

// What the device plays, and everything the device thread and SDL's audio
// thread touch: kept alive by the device thread for as long as it runs.
class AudioOut::Core final : public AudioSource {
 public:
  Core(Clock clock, const Options& options, Clocks delay)
      : options_(options),
        clock_(std::move(clock)),
        stream_(
            ring_, [this] { return now(); },
            SoundStream::Options{delay, options.longestHold, options.blockSamples,
                                 options.output}) {
    lastWrite_.store(now(), std::memory_order_relaxed);
  }

  // Machine time, from the caller's clock until it is shut; the time it
  // last read after that (a left-behind thread finds time standing still).
  Clocks now() {
    const std::lock_guard lock(clockMutex_);
    if (clock_) lastNow_ = clock_();
    return lastNow_;
  }
  void shutClock() {
    const std::lock_guard lock(clockMutex_);
    clock_ = nullptr;
  }

  // The producer's side.
  bool write(const pc::PortWrite& w) {
    lastWrite_.store(w.at, std::memory_order_relaxed);
    written_.store(true, std::memory_order_relaxed);
    return ring_.push(w);
  }
  bool written() const { return written_.load(std::memory_order_relaxed); }
  Clocks lastWrite() const { return lastWrite_.load(std::memory_order_relaxed); }

  WriteRing& ring() { return ring_; }
  SoundStream& stream() { return stream_; }

  // --- AudioSource ----------------------------------------------------------

  void fill(float* out, std::size_t count) override {
    // Early: wait until every write this block needs has been made.
    const Clocks ready = stream_.beginBlock(count) + options_.writerLateness;
    const Clocks early = ready - now();
    if (early > 0) {
      const Clocks longest = 2 * SpeakerSound::clocksForSamples(static_cast<std::int64_t>(count));
      std::this_thread::sleep_for(durationOf(std::min(early, longest)));
    }
    stream_.pull(out, count);
  }
  void streamBegins() override { stream_.restart(); }
  bool idle() override {
    return stream_.quiet() && ring_.empty() &&
           now() - lastWrite_.load(std::memory_order_relaxed) >= options_.idleClose;
  }
  bool waiting() override { return !ring_.empty(); }
  void keepUp() override { stream_.keepUp(); }

 private:
  const Options options_;
  std::mutex clockMutex_;
  Clock clock_;
  Clocks lastNow_ = 0;
  WriteRing ring_;
  SoundStream stream_;
  std::atomic<Clocks> lastWrite_{0};
  std::atomic<bool> written_{false};
};

AudioOut::AudioOut(Clock clock, Options options)
    : options_(options),
      delay_(options.delay != 0
                 ? options.delay
                 : SoundStream::smallestDelay(options.blockSamples, options.writerLateness)),
      core_(std::make_shared<Core>(std::move(clock), options, delay_)) {
  if (options_.device) {
    device_ = std::make_unique<AudioDevice>(
        core_,
        AudioDevice::Options{.blockSamples = options_.blockSamples, .library = options_.library});
  }
}

AudioOut::~AudioOut() {
  close();
}

void AudioOut::portWrite(const pc::PortWrite& w) {
  if (!accepting_.load(std::memory_order_relaxed)) return;
  // Nothing sounds until the speaker is switched on (port 61h, gate and
  // data): the device's thread and its library wait until then, so a show
  // that has played no tone yet holds neither (the writes wait in the ring).
  if (!sounded_ && w.port == pc::port::kSpeakerGate &&
      pc::SpeakerGate::fromByte(w.value).sounds()) {
    sounded_ = true;
  }
  if (core_->write(w) && device_ && sounded_) device_->wake();
}

AudioOut::Closed AudioOut::close() {
  if (closed_) return closedAs_;
  closed_ = true;
  accepting_.store(false, std::memory_order_relaxed);
  if (device_) {
    hearTheLastWrite();
    if (device_->stop(AudioDevice::kStopWait) == AudioDevice::Stopped::leftBehind) {
      closedAs_ = Closed::deviceLeftBehind;
    }
  }
  core_->shutClock();
  return closedAs_;
}

void AudioOut::hearTheLastWrite() {
  if (!core_->written()) return;
  const Clocks last = core_->lastWrite();
  const Clocks block = SpeakerSound::clocksForSamples(options_.blockSamples);
  const Clocks tail = SpeakerSound::clocksForSamples(SpeakerSound::kTaps / 2 + 1);
  // The machine's time may run a little ahead of the clock.
  const Clocks ahead = std::clamp<Clocks>(last - core_->now(), 0, kTimerInputHz / 50);
  const auto began = std::chrono::steady_clock::now();
  const auto deadline = began + durationOf(ahead + delay_ + tail + 2 * block);
  SoundStream& stream = core_->stream();
  while (true) {
    const AudioDevice::State state = device_->state();
    if (state != AudioDevice::State::playing && state != AudioDevice::State::opening) return;
    if (stream.streamStart() && stream.samplesRendered() >= stream.samplesToSettle(last)) {
      // Handed to the device: what it holds (two blocks) plays out.
      if (device_->open()) {
        std::this_thread::sleep_until(
            std::min(deadline, std::chrono::steady_clock::now() + durationOf(2 * block)));
      }
      return;
    }
    if (std::chrono::steady_clock::now() >= deadline) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool AudioOut::playing() {
  if (!device_ || closed_) return false;
  device_->wake();
  return device_->waitForOutcome(kOpenWait) == AudioDevice::State::playing;
}

bool AudioOut::deviceOpen() const {
  return device_ && device_->open();
}

void AudioOut::pull(float* out, std::size_t count) {
  core_->stream().pull(out, count);
}

void AudioOut::restartStream() {
  core_->stream().restart();
}

std::optional<Clocks> AudioOut::streamStart() const {
  return core_->stream().streamStart();
}

std::int64_t AudioOut::samplesRendered() const {
  return core_->stream().samplesRendered();
}

std::int64_t AudioOut::segmentStart() const {
  return core_->stream().segmentStart();
}

std::uint64_t AudioOut::writesDropped() const {
  return core_->ring().dropped();
}

speaker::SpeakerOutput speakerOutputFromEnvironment() {
  const char* value = std::getenv("INTRO_SPEAKER");
  if (value == nullptr || *value == '\0') return speaker::SpeakerOutput::exact;
  if (const auto named = speaker::speakerOutputNamed(value)) return *named;
  std::string shown = value;
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  throw std::runtime_error("INTRO_SPEAKER='" + shown + "' is not a sound; the sounds are " +
                           speaker::kSpeakerOutputChoices);
}

}  // namespace front::audio
