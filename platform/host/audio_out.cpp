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
  if (options_.device) {
    openDevice();
    accepting_ = device_ != 0;
  } else {
    accepting_ = true;
  }
}

void AudioOut::openDevice() {
  quietAlsa();
  const QuietStderr quiet;
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
  sdlAudio_ = true;
  SDL_AudioSpec want{};
  want.freq = SpeakerSound::kSampleRate;
  want.format = AUDIO_F32SYS;
  want.channels = 1;
  want.samples = options_.blockSamples;
  want.callback = &AudioOut::callback;
  want.userdata = this;
  SDL_AudioSpec have{};
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device_ != 0) SDL_PauseAudioDevice(device_, 0);
}

AudioOut::~AudioOut() {
  close();
}

void AudioOut::close() {
  if (!sdlAudio_) return;
  const QuietStderr quiet;
  if (device_ != 0) SDL_CloseAudioDevice(device_);
  device_ = 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  sdlAudio_ = false;
}

void AudioOut::portWrite(const PortWrite& w) {
  if (!accepting_) return;
  const std::size_t head = head_.load(std::memory_order_relaxed);
  if (head - tail_.load(std::memory_order_acquire) >= kQueueSize) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  queue_[head % kQueueSize] = w;
  head_.store(head + 1, std::memory_order_release);
}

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

void AudioOut::fill(float* out, std::size_t count, bool waitForWrites) {
  if (!started_) {
    started_ = true;
    sound_.reset(clock_() - delay_);
    streamStart_.store(sound_.start(), std::memory_order_relaxed);
    streamStarted_.store(true, std::memory_order_release);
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
  // Take the writes this block needs; later ones wait in the ring.
  const std::size_t head = head_.load(std::memory_order_acquire);
  std::size_t tail = tail_.load(std::memory_order_relaxed);
  while (tail != head && queue_[tail % kQueueSize].at < needed) {
    sound_.write(queue_[tail % kQueueSize]);
    ++tail;
  }
  tail_.store(tail, std::memory_order_release);
  sound_.render(out, count);
  rendered_.store(sound_.samplesRendered(), std::memory_order_release);
}

}  // namespace pc::host
