#include "front/audio/session_bus.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace front::audio {

namespace {

// The bus the bus library finds with no address given: a socket of this
// user's at $XDG_RUNTIME_DIR/bus (as the library itself checks it).
bool runtimeBusThere() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime != '/') return false;
  struct stat info {};
  const std::string path = std::string(runtime) + "/bus";
  return ::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == ::getuid();
}

}  // namespace

void keepOffAutolaunchedBus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return;
  if (runtimeBusThere()) return;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

}  // namespace front::audio
