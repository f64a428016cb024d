// The start of every program of the show.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace programs {

// A standard descriptor that was closed at start gets /dev/null, so that no
// file the program opens later takes its number (a terminal, a window's
// connection or a sound library's file written to as if it were standard
// error).
inline void fillClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      const int null = ::open("/dev/null", O_RDWR);
      if (null >= 0 && null != fd) ::close(null);  // a lower one was free: not ours to fill
    }
  }
}

}  // namespace programs
