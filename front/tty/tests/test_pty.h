// A real pseudo-terminal for the session's tests: the show's side (slave)
// and the terminal's side (master, not blocking), what the show wrote to it,
// its modes and the input nobody has read.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>

namespace front::tty::test_pty {

class Pty {
 public:
  explicit Pty(int rows = 25, int columns = 80) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0)
      throw std::runtime_error("openpty");
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  }
  ~Pty() {
    if (master >= 0) ::close(master);
    ::close(slave);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  // The terminal's size as its kernel tells it: cells, and the pixels they
  // cover (0: not told).
  void resize(int columns, int rows, int xPixels = 0, int yPixels = 0) const {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_xpixel = static_cast<unsigned short>(xPixels);
    size.ws_ypixel = static_cast<unsigned short>(yPixels);
    ::ioctl(master, TIOCSWINSZ, &size);
  }

  void type(const std::string& bytes) const {
    ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // What the program wrote to the terminal, waiting up to `wait` for it.
  std::string output(std::chrono::milliseconds wait = std::chrono::milliseconds(100)) const {
    std::string all;
    const auto until = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      char buffer[65536];
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      all.append(buffer, static_cast<std::size_t>(n));
    }
    return all;
  }
  termios modes() const {
    termios t{};
    ::tcgetattr(slave, &t);
    return t;
  }
  // Bytes in the terminal's input queue, not read by anyone.
  int waitingInput() const {
    int n = 0;
    ::ioctl(slave, FIONREAD, &n);
    return n;
  }
  int master = -1;
  int slave = -1;
};

inline bool contains(const std::string& haystack, std::string_view needle) {
  return haystack.find(needle) != std::string::npos;
}

}  // namespace front::tty::test_pty
