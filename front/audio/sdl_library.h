// The media library, loaded by name when a front-end first needs it rather
// than linked (front/audio/README.md says why). Each function is looked up
// by its own name and used through a pointer of the type its declaration in
// the library's headers gives, so the headers are needed to build but the
// library is not needed to start:
//
//   const auto sdl = SdlLibrary::open();
//   auto* init = sdl ? sdl->find<decltype(SDL_InitSubSystem)>("SDL_InitSubSystem") : nullptr;
//
// A library that is missing, or lacks a function, is an answer the caller
// takes as "no device" (the show runs the same, silently). The library is
// never closed; opening it again is cheap and gives the same library.
#pragma once

#include <cstring>
#include <optional>

namespace front::audio {

class SdlLibrary {
 public:
  static constexpr const char* kName = "libSDL2-2.0.so.0";

  // The library of that file name, found as the dynamic loader finds one
  // (its search path, LD_LIBRARY_PATH); nullopt when it cannot be loaded.
  static std::optional<SdlLibrary> open(const char* fileName = kName);

  // The function `name` as a pointer to `Function`, nullptr when the
  // library has no such symbol.
  template <typename Function>
  Function* find(const char* name) const {
    void* address = symbol(name);
    Function* function = nullptr;
    static_assert(sizeof function == sizeof address);
    std::memcpy(&function, &address, sizeof function);
    return function;
  }

 private:
  explicit SdlLibrary(void* handle) : handle_(handle) {}
  void* symbol(const char* name) const;

  void* handle_;
};

}  // namespace front::audio
