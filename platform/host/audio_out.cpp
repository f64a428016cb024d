#include "platform/host/audio_out.h"

#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace pc::host {

namespace {

// Standard error points at /dev/null for the life of this object: the ALSA
// library prints its complaints there while SDL probes for a sound card.
class QuietStderr {
 public:
  QuietStderr() {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
    if (null >= 0) ::close(null);
  }
  ~QuietStderr() {
    std::fflush(stderr);
    if (saved_ >= 0) {
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
    }
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

// The ALSA library's error handler, switched off for the whole process (SDL
// loads the same library, so its messages while playing stay quiet too).
extern "C" void silentAlsaError(const char*, int, const char*, int, const char*, ...) {}

void quietAlsa() {
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetHandler = int (*)(Handler);
  void* library = ::dlopen("libasound.so.2", RTLD_NOW);
  if (library == nullptr) return;  // no ALSA: nothing to say anything
  void* symbol = ::dlsym(library, "snd_lib_error_set_handler");
  if (symbol == nullptr) return;
  SetHandler set = nullptr;
  std::memcpy(&set, &symbol, sizeof set);
  set(&silentAlsaError);
  // The library stays loaded, so the handler stays in place.
}

}  // namespace

AudioOut::AudioOut(Clock clock, Options options) : clock_(std::move(clock)), options_(options) {
  // Two blocks, half the step's taps, and the writers' lateness.
  const auto lead = static_cast<Clocks>(2 * options_.blockSamples + SpeakerSound::kTaps / 2);
  delay_ = options_.delay != 0
               ? options_.delay
               : options_.writerLateness + (lead * kTimerInputHz + SpeakerSound::kSampleRate - 1) /
                                               SpeakerSound::kSampleRate;
  lastWrite_.store(clock_(), std::memory_order_relaxed);
  accepting_.store(true, std::memory_order_relaxed);
  if (options_.device) {
    control_ = std::thread([this] { control(); });
  } else {
    state_ = State::ready;
  }
}

AudioOut::~AudioOut() {
  close();
}

bool AudioOut::playing() const {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return state_ != State::opening; });
  return state_ == State::ready && options_.device;
}

void AudioOut::close() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  if (control_.joinable()) control_.join();
  accepting_.store(false, std::memory_order_relaxed);
}

// --- The device's thread -------------------------------------------------------

bool AudioOut::openDevice() {
  const QuietStderr quiet;
  SDL_AudioSpec want{};
  want.freq = SpeakerSound::kSampleRate;
  want.format = AUDIO_F32SYS;
  want.channels = 1;
  want.samples = options_.blockSamples;
  want.callback = &AudioOut::callback;
  want.userdata = this;
  SDL_AudioSpec have{};
  fresh_ = true;  // before SDL's thread exists, so it sees this
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device_ == 0) return false;
  open_.store(true, std::memory_order_seq_cst);
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

void AudioOut::closeDevice() {
  if (device_ == 0) return;
  open_.store(false, std::memory_order_seq_cst);
  const QuietStderr quiet;
  SDL_CloseAudioDevice(device_);  // the callback has returned for good after this
  device_ = 0;
}

bool AudioOut::idle() const {
  return quiet_.load(std::memory_order_acquire) &&
         head_.load(std::memory_order_seq_cst) == tail_.load(std::memory_order_acquire) &&
         clock_() - lastWrite_.load(std::memory_order_relaxed) >= options_.idleClose;
}

void AudioOut::control() {
  quietAlsa();
  bool opened = false;
  {
    const QuietStderr quiet;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    sdlAudio_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  }
  if (sdlAudio_) opened = openDevice();
  {
    const std::lock_guard lock(mutex_);
    state_ = opened ? State::ready : State::failed;
  }
  changed_.notify_all();

  // Open: closed once idle. Closed: the renderer kept up with machine time,
  // and opened again at the next write.
  const auto poll = std::chrono::milliseconds(50);
  const auto catchUp = std::chrono::seconds(1);
  while (opened) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, device_ != 0 ? poll : catchUp, [this] { return stop_ || wake_; });
    if (stop_) break;
    wake_ = false;
    lock.unlock();
    if (device_ != 0) {
      if (!idle()) continue;
      closeDevice();
      // A write that came while the device was closing, or one the last
      // block took but did not render, opens it again at once.
      if (head_.load(std::memory_order_seq_cst) == tail_.load(std::memory_order_relaxed) &&
          sound_.quiet()) {
        wakeAsked_.store(false, std::memory_order_seq_cst);
        if (head_.load(std::memory_order_seq_cst) == tail_.load(std::memory_order_relaxed)) {
          continue;
        }
      }
    } else if (head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_relaxed)) {
      // Still silent: the samples count on, so that opening again is cheap.
      if (started_ && sound_.quiet()) {
        skipTo(sound_.samplesBefore(clock_() - delay_) - 2 * options_.blockSamples);
      }
      continue;
    }
    if (!openDevice()) {
      // Gone since: silent from here on.
      opened = false;
      accepting_.store(false, std::memory_order_relaxed);
      const std::lock_guard failed(mutex_);
      state_ = State::failed;
    }
  }
  closeDevice();
  if (sdlAudio_) {
    const QuietStderr quiet;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    sdlAudio_ = false;
  }
  accepting_.store(false, std::memory_order_relaxed);
  // SDL keeps its error text per thread; this thread is not one of SDL's,
  // so it gives its own back.
  SDL_TLSCleanup();
}

void AudioOut::wake() {
  {
    const std::lock_guard lock(mutex_);
    wake_ = true;
  }
  changed_.notify_all();
}

// --- The writers -------------------------------------------------------------------

void AudioOut::portWrite(const PortWrite& w) {
  if (!accepting_.load(std::memory_order_relaxed)) return;
  const std::size_t head = head_.load(std::memory_order_relaxed);
  if (head - tail_.load(std::memory_order_acquire) >= kQueueSize) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  queue_[head % kQueueSize] = w;
  lastWrite_.store(w.at, std::memory_order_relaxed);
  head_.store(head + 1, std::memory_order_seq_cst);
  // A closed device is opened by its thread; asked once until it is open.
  if (options_.device && !open_.load(std::memory_order_seq_cst) &&
      !wakeAsked_.exchange(true, std::memory_order_seq_cst)) {
    wake();
  }
}

// --- The renderer ------------------------------------------------------------------

std::optional<Clocks> AudioOut::streamStart() const {
  if (!streamStarted_.load(std::memory_order_acquire)) return std::nullopt;
  return streamStart_.load(std::memory_order_relaxed);
}

void AudioOut::pull(float* out, std::size_t count) {
  fill(out, count, false);
}

void AudioOut::callback(void* self, std::uint8_t* stream, int length) {
  auto& audio = *static_cast<AudioOut*>(self);
  // The format is fixed: 32-bit floats, one channel.
  audio.fill(reinterpret_cast<float*>(stream), static_cast<std::size_t>(length) / sizeof(float),
             true);
}

void AudioOut::takeWritesBefore(Clocks needed) {
  // Later writes wait in the ring.
  const std::size_t head = head_.load(std::memory_order_acquire);
  std::size_t tail = tail_.load(std::memory_order_relaxed);
  while (tail != head && queue_[tail % kQueueSize].at < needed) {
    sound_.write(queue_[tail % kQueueSize]);
    ++tail;
  }
  tail_.store(tail, std::memory_order_release);
}

void AudioOut::skipTo(std::int64_t samples) {
  while (sound_.samplesRendered() < samples) {
    const auto n = static_cast<std::size_t>(
        std::min<std::int64_t>(samples - sound_.samplesRendered(), std::ssize(scratch_)));
    takeWritesBefore(
        sound_.writesNeededBefore(sound_.samplesRendered() + static_cast<std::int64_t>(n)));
    sound_.render(scratch_.data(), n);
  }
  rendered_.store(sound_.samplesRendered(), std::memory_order_release);
}

// A stream begins `delay` behind machine time, or earlier for a write that
// waits (no older than the longest hold), so that its step is rendered whole.
void AudioOut::beginStream() {
  const Clocks now = clock_();
  Clocks from = now - delay_;
  const std::size_t tail = tail_.load(std::memory_order_relaxed);
  if (tail != head_.load(std::memory_order_acquire)) {
    const Clocks oldest = queue_[tail % kQueueSize].at;
    const Clocks margin = (SpeakerSound::kTaps * kTimerInputHz + SpeakerSound::kSampleRate - 1) /
                          SpeakerSound::kSampleRate;
    if (oldest >= now - options_.longestHold) from = std::min(from, oldest - margin);
  }
  if (!started_) {
    started_ = true;
    sound_.reset(from);
    streamStart_.store(sound_.start(), std::memory_order_relaxed);
    streamStarted_.store(true, std::memory_order_release);
  } else {
    // Opened again after a silence: the samples the closed device did not
    // play are skipped (silent, as the renderer was when it closed).
    skipTo(sound_.samplesBefore(from));
  }
  segmentStart_.store(sound_.samplesRendered(), std::memory_order_release);
}

void AudioOut::fill(float* out, std::size_t count, bool waitForWrites) {
  if (!started_ || fresh_) {
    beginStream();
    fresh_ = false;
  }
  const Clocks needed =
      sound_.writesNeededBefore(sound_.samplesRendered() + static_cast<std::int64_t>(count));
  if (waitForWrites) {
    // Early: wait until every write this block needs has been made.
    const Clocks ready = needed + options_.writerLateness;
    const Clocks early = ready - clock_();
    if (early > 0) {
      const Clocks longest =
          2 * static_cast<Clocks>(count) * kTimerInputHz / SpeakerSound::kSampleRate;
      std::this_thread::sleep_for(
          std::chrono::nanoseconds(std::min(early, longest) * 1'000'000'000 / kTimerInputHz));
    }
  }
  takeWritesBefore(needed);
  sound_.render(out, count);
  quiet_.store(sound_.quiet(), std::memory_order_release);
  rendered_.store(sound_.samplesRendered(), std::memory_order_release);
}

}  // namespace pc::host
