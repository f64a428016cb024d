#include "front/tty/tty_handles.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>

namespace front::tty {

TtyHandles::TtyHandles(TerminalSession& session) : session_(session) {
  // A closed pipe on standard output is a write error, not the end.
  std::signal(SIGPIPE, SIG_IGN);
}

bool TtyHandles::isConsole(std::uint16_t handle) {
  // A terminal that takes no escape sequence gets the texts as a file does.
  if (handle == pc::kStdout && TerminalSession::plain() && !inWords_) return false;
  return ::isatty(handle) == 1;
}

bool TtyHandles::consoleOnScreen() {
  return session_.active() && session_.screenFd() == STDOUT_FILENO;
}

std::size_t TtyHandles::read(std::uint16_t handle, std::uint8_t* buffer, std::size_t count) {
  while (true) {
    const ssize_t n = ::read(handle, buffer, count);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EAGAIN) {
      // A non-blocking input with nothing yet: wait until it has.
      pollfd p{handle, POLLIN, 0};
      ::poll(&p, 1, -1);
      continue;
    }
    if (errno != EINTR) return 0;  // an error reads as the end of the input
  }
}

void TtyHandles::write(std::uint16_t handle, const std::uint8_t* bytes, std::size_t count) {
  if (handle == pc::kStdout && consoleOnScreen()) {
    if (!inWords_) session_.keepForNormalScreen(bytes, count);
    return;
  }
  while (count > 0) {
    const ssize_t n = ::write(handle, bytes, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd p{handle, POLLOUT, 0};
        ::poll(&p, 1, 100);
        continue;
      }
      return;  // a closed pipe (EPIPE) or a full disk: the output is lost
    }
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
}

void TtyHandles::flushInput() {
  ::tcflush(STDIN_FILENO, TCIFLUSH);
}

}  // namespace front::tty
