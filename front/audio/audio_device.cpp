#include "front/audio/audio_device.h"

#include <SDL.h>
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>

#include <condition_variable>
#include <csignal>
#include <cstring>
#include <optional>
#include <semaphore>
#include <system_error>

#include "front/audio/sdl_library.h"
#include "front/audio/session_bus.h"
#include "speaker/speaker_sound.h"

namespace front::audio {

namespace {

using namespace std::chrono_literals;

// Set once a device thread has been left inside the sound library: nothing
// enters SDL's audio side again in this process. A plain value, so that
// nothing at exit waits for that thread.
std::atomic<bool> libraryHeld{false};

// The functions the device needs, looked up in the media library.
struct SdlAudio {
  decltype(&SDL_SetHint) setHint = nullptr;
  decltype(&SDL_LogSetOutputFunction) logSetOutputFunction = nullptr;
  decltype(&SDL_InitSubSystem) initSubSystem = nullptr;
  decltype(&SDL_QuitSubSystem) quitSubSystem = nullptr;
  decltype(&SDL_OpenAudioDevice) openAudioDevice = nullptr;
  decltype(&SDL_PauseAudioDevice) pauseAudioDevice = nullptr;
  decltype(&SDL_CloseAudioDevice) closeAudioDevice = nullptr;
  decltype(&SDL_TLSCleanup) tlsCleanup = nullptr;
};

std::optional<SdlAudio> loadSdlAudio(const char* fileName) {
  const auto library = SdlLibrary::open(fileName);
  if (!library) return std::nullopt;
  SdlAudio sdl;
  sdl.setHint = library->find<decltype(SDL_SetHint)>("SDL_SetHint");
  sdl.logSetOutputFunction =
      library->find<decltype(SDL_LogSetOutputFunction)>("SDL_LogSetOutputFunction");
  sdl.initSubSystem = library->find<decltype(SDL_InitSubSystem)>("SDL_InitSubSystem");
  sdl.quitSubSystem = library->find<decltype(SDL_QuitSubSystem)>("SDL_QuitSubSystem");
  sdl.openAudioDevice = library->find<decltype(SDL_OpenAudioDevice)>("SDL_OpenAudioDevice");
  sdl.pauseAudioDevice = library->find<decltype(SDL_PauseAudioDevice)>("SDL_PauseAudioDevice");
  sdl.closeAudioDevice = library->find<decltype(SDL_CloseAudioDevice)>("SDL_CloseAudioDevice");
  sdl.tlsCleanup = library->find<decltype(SDL_TLSCleanup)>("SDL_TLSCleanup");
  const bool complete = sdl.setHint != nullptr && sdl.logSetOutputFunction != nullptr &&
                        sdl.initSubSystem != nullptr && sdl.quitSubSystem != nullptr &&
                        sdl.openAudioDevice != nullptr && sdl.pauseAudioDevice != nullptr &&
                        sdl.closeAudioDevice != nullptr && sdl.tlsCleanup != nullptr;
  if (!complete) return std::nullopt;
  return sdl;
}

// The ALSA library's error handler, switched off for the whole process: SDL
// loads the same library, and without this it prints a page of complaints
// while it probes a machine that has no sound card.
extern "C" void silentAlsaError(const char*, int, const char*, int, const char*, ...) {}

void quietAlsa() {
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetHandler = int (*)(Handler);
  void* library = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return;  // no ALSA: nothing to say anything
  void* symbol = ::dlsym(library, "snd_lib_error_set_handler");
  if (symbol == nullptr) return;
  SetHandler set = nullptr;
  std::memcpy(&set, &symbol, sizeof set);
  set(&silentAlsaError);
  // The library stays loaded, so the handler stays in place.
}

// SDL's own messages (the disk writer announces itself) go nowhere.
void dropSdlLog(void*, int, SDL_LogPriority, const char*) {}

}  // namespace

struct AudioDevice::Shared {
  Shared(std::shared_ptr<AudioSource> s, Options o) : source(std::move(s)), options(o) {}

  void setState(State s) {
    {
      const std::lock_guard lock(mutex);
      state = s;
    }
    changed.notify_all();
  }

  // Returns when woken, asked to stop, or after `longest`. A wake-up that
  // comes after this returns is not lost: the semaphore counts it.
  void waitForWake(std::chrono::milliseconds longest) {
    (void)wakeups.try_acquire_for(longest);
    // After the semaphore, before the caller looks at the source: a write
    // made after this asks again.
    wakePending.store(false, std::memory_order_seq_cst);
  }

  bool stopping() const { return stopAsked.load(std::memory_order_acquire); }

  static void callback(void* self, Uint8* stream, int length) {
    // The format is fixed: 32-bit floats, one channel.
    static_cast<Shared*>(self)->source->fill(reinterpret_cast<float*>(stream),
                                             static_cast<std::size_t>(length) / sizeof(float));
  }

  bool openDevice() {
    SDL_AudioSpec want{};
    want.freq = speaker::SpeakerSound::kSampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = options.blockSamples;
    want.callback = &Shared::callback;
    want.userdata = this;  // kept alive by the device thread, which outlives the device
    SDL_AudioSpec have{};
    source->streamBegins();  // before SDL's thread exists, so that it sees this
    device = sdl->openAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) return false;
    open.store(true, std::memory_order_seq_cst);
    sdl->pauseAudioDevice(device, 0);
    return true;
  }

  void closeDevice() {
    if (device == 0) return;
    // Before the device closes: a write made from here on wakes this thread.
    open.store(false, std::memory_order_seq_cst);
    sdl->closeAudioDevice(device);  // the callback has returned for good after this
    device = 0;
  }

  const std::shared_ptr<AudioSource> source;
  const Options options;

  std::counting_semaphore<> wakeups{0};
  std::atomic<bool> wakePending{false};  // a wake-up was given and not yet seen
  std::atomic<bool> stopAsked{false};
  std::atomic<bool> open{false};

  mutable std::mutex mutex;  // never held while in SDL
  mutable std::condition_variable changed;
  State state = State::notStarted;
  bool finished = false;

  // The device thread's own.
  std::optional<SdlAudio> sdl;
  SDL_AudioDeviceID device = 0;
};

AudioDevice::AudioDevice(std::shared_ptr<AudioSource> source, Options options)
    : shared_(std::make_shared<Shared>(std::move(source), options)) {}

AudioDevice::~AudioDevice() {
  stop(kStopWait);
}

void AudioDevice::start() {
  const std::lock_guard lock(lifecycle_);
  if (started_.load(std::memory_order_relaxed)) return;
  if (!stopped_) {
    shared_->setState(State::opening);
    // SDL's start on the device thread would autolaunch a session bus where
    // there is none; the environment that keeps it from doing so is set
    // here, on the owner's thread, before that thread exists.
    keepOffAutolaunchedBus();
    // The device's thread takes no signal: they are all the show's, whose
    // handlers give the terminal back (the thread inherits this mask).
    sigset_t all, previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &previous);
    try {
      thread_ = std::thread(&AudioDevice::run, shared_);
    } catch (const std::system_error&) {
      shared_->setState(State::silent);  // no thread to spare: no sound
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }
  started_.store(true, std::memory_order_release);
}

void AudioDevice::wake() {
  if (!started_.load(std::memory_order_acquire)) start();
  if (shared_->open.load(std::memory_order_seq_cst)) return;
  // Once per wake-up: the writes that follow until the thread has looked
  // cost an exchange each.
  if (!shared_->wakePending.exchange(true, std::memory_order_seq_cst)) shared_->wakeups.release();
}

bool AudioDevice::open() const {
  return shared_->open.load(std::memory_order_acquire);
}

AudioDevice::State AudioDevice::state() const {
  const std::lock_guard lock(shared_->mutex);
  return shared_->state;
}

AudioDevice::State AudioDevice::waitForOutcome(std::chrono::milliseconds longest) const {
  std::unique_lock lock(shared_->mutex);
  shared_->changed.wait_for(lock, longest, [this] { return shared_->state != State::opening; });
  return shared_->state;
}

AudioDevice::Stopped AudioDevice::stop(std::chrono::milliseconds longest) {
  std::thread thread;
  {
    const std::lock_guard lock(lifecycle_);
    stopped_ = true;
    thread = std::move(thread_);
  }
  if (!thread.joinable()) return stoppedAs_;
  shared_->stopAsked.store(true, std::memory_order_release);
  shared_->wakeups.release();
  std::unique_lock lock(shared_->mutex);
  const bool finished =
      shared_->changed.wait_for(lock, longest, [this] { return shared_->finished; });
  lock.unlock();
  if (finished) {
    thread.join();
  } else {
    // Stuck inside the sound library. The thread keeps what it uses alive;
    // nothing enters that library again.
    libraryHeld.store(true, std::memory_order_release);
    thread.detach();
    stoppedAs_ = Stopped::leftBehind;
  }
  return stoppedAs_;
}

void AudioDevice::run(std::shared_ptr<Shared> shared) {
  Shared& s = *shared;
  if (!libraryHeld.load(std::memory_order_acquire)) s.sdl = loadSdlAudio(s.options.library);
  bool opened = false;
  bool audioUp = false;
  if (s.sdl && !s.stopping()) {
    s.sdl->logSetOutputFunction(&dropSdlLog, nullptr);
    quietAlsa();
    s.sdl->setHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    audioUp = s.sdl->initSubSystem(SDL_INIT_AUDIO) == 0;
    opened = audioUp && !s.stopping() && s.openDevice();
  }
  s.setState(opened ? State::playing : State::silent);

  // Open: closed once idle. Closed: asleep until a write wakes it (the
  // stream counts the silent samples when it begins again), then the source
  // kept up with machine time and the device opened again when something
  // waits.
  constexpr auto whileOpen = 50ms;
  constexpr auto whileClosed = std::chrono::hours(24);
  while (opened && !s.stopping()) {
    if (s.device != 0) {
      s.waitForWake(whileOpen);
      if (s.stopping()) break;
      if (s.source->idle()) s.closeDevice();
      continue;
    }
    if (!s.source->waiting()) {
      s.waitForWake(whileClosed);
      if (s.stopping()) break;
      if (!s.source->waiting()) {
        s.source->keepUp();
        continue;
      }
    }
    if (!s.openDevice()) {
      opened = false;  // gone since: silent from here on
      s.setState(State::silent);
    }
  }
  s.closeDevice();
  if (audioUp) s.sdl->quitSubSystem(SDL_INIT_AUDIO);
  // SDL keeps its error text per thread; this thread is not one of SDL's,
  // so it gives its own back.
  if (s.sdl) s.sdl->tlsCleanup();
  {
    const std::lock_guard lock(s.mutex);
    s.finished = true;
    s.state = State::silent;
  }
  s.changed.notify_all();
}

}  // namespace front::audio
