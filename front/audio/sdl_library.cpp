#include "front/audio/sdl_library.h"

#include <dlfcn.h>

namespace front::audio {

std::optional<SdlLibrary> SdlLibrary::open(const char* fileName) {
  // RTLD_LOCAL: its symbols stay its own, so nothing else in the process
  // binds to them by accident.
  void* handle = ::dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return std::nullopt;
  return SdlLibrary(handle);
}

void* SdlLibrary::symbol(const char* name) const {
  return ::dlsym(handle_, name);
}

}  // namespace front::audio
