// Plays a short tone through AudioOut on this, the main, thread, switches it
// off and closes at once, then ends the way audio_device.h asks a program
// to: by returning from main when the device finished, with std::_Exit when
// its thread was left behind. For the closing tests: a sound system that
// never answers must not hold this process up. Says, one key=value a line:
//
//   sdl_at_start=0|1        the media library was in the process before
//   sdl_constructed=0|1     ... once AudioOut was made
//   sdl_first_write=0|1     ... once the first write was made (waiting a
//                           little for the device thread to load it)
//   close_ms=N              how long close() took
//   closed=finished|left_behind
//
// The sound system is chosen by the environment (SDL_AUDIODRIVER and its
// variables).
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "front/audio/audio_out.h"
#include "front/audio/tests/paced_script.h"

namespace {

using namespace std::chrono_literals;

bool sdlLoaded() {
  void* handle = ::dlopen(front::audio::SdlLibrary::kName, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  ::dlclose(handle);  // RTLD_NOLOAD counted one more open
  return true;
}

}  // namespace

int main() {
  using front::audio::AudioOut;
  using pc::port::kPitChannel2;
  using pc::port::kPitControl;
  using pc::port::kSpeakerGate;
  std::printf("sdl_at_start=%d\n", sdlLoaded() ? 1 : 0);
  front::audio::testing::SteadyMachineClock clock;
  AudioOut audio([&] { return clock.now(); });
  std::printf("sdl_constructed=%d\n", sdlLoaded() ? 1 : 0);
  std::fflush(stdout);

  audio.portWrite({clock.now(), kPitControl, 0xB6});
  audio.portWrite({clock.now(), kPitChannel2, 0x97});
  audio.portWrite({clock.now(), kPitChannel2, 0x0A});
  audio.portWrite({clock.now(), kSpeakerGate, 0x33});
  const auto loadBy = std::chrono::steady_clock::now() + 2s;
  while (!sdlLoaded() && std::chrono::steady_clock::now() < loadBy) {
    std::this_thread::sleep_for(1ms);
  }
  std::printf("sdl_first_write=%d\n", sdlLoaded() ? 1 : 0);
  std::fflush(stdout);
  std::this_thread::sleep_for(100ms);
  audio.portWrite({clock.now(), kSpeakerGate, 0x30});

  const auto began = std::chrono::steady_clock::now();
  const AudioOut::Closed closed = audio.close();
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - began;
  std::printf("close_ms=%.1f\nclosed=%s\n", took.count(),
              closed == AudioOut::Closed::finished ? "finished" : "left_behind");
  std::fflush(stdout);
  if (closed == AudioOut::Closed::deviceLeftBehind) std::_Exit(0);
  return 0;
}
