#include "platform/host/host_dos.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>

namespace pc::host {

SystemTime dosTimeOfDay(std::int64_t secondsSinceMidnight, std::int64_t nanoseconds) {
  const std::int64_t clocks =
      secondsSinceMidnight * kTimerInputHz + nanoseconds * kTimerInputHz / 1'000'000'000;
  // The BIOS counter wraps to 0 when it reaches 1800B0h, about 2 ms before
  // the wall clock's midnight.
  constexpr std::int64_t kTicksPerDay = 0x1800B0;
  const std::int64_t ticks = clocks / kClockTickClocks % kTicksPerDay;
  const std::int64_t hundredths = ticks * kClockTickClocks * 100 / kTimerInputHz;
  return SystemTime{static_cast<std::uint8_t>(hundredths / 360000),
                    static_cast<std::uint8_t>(hundredths / 6000 % 60),
                    static_cast<std::uint8_t>(hundredths / 100 % 60),
                    static_cast<std::uint8_t>(hundredths % 100)};
}

HostDos::HostDos(TerminalSession& session, HostKeyboard& keyboard)
    : session_(session), keyboard_(keyboard) {
  // A closed pipe on standard output is a write error, not the end.
  std::signal(SIGPIPE, SIG_IGN);
}

std::uint16_t HostDos::deviceInformation(std::uint16_t handle) {
  return ::isatty(handle) == 1 ? 0x80D3 : 0x0002;
}

std::size_t HostDos::read(std::uint16_t handle, std::uint8_t* buffer, std::size_t count) {
  while (true) {
    const ssize_t n = ::read(handle, buffer, count);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return 0;  // an error reads as the end of the input
  }
}

void HostDos::output(std::uint16_t handle, const std::uint8_t* bytes, std::size_t count) {
  if (handle == kStdout && session_.active() && session_.screenFd() == STDOUT_FILENO) {
    // Standard output is the terminal that shows the PC's screen.
    if (teletype_) {
      for (std::size_t i = 0; i < count; ++i) teletype_(bytes[i]);
    }
    session_.keepForNormalScreen(bytes, count);
    return;
  }
  while (count > 0) {
    const ssize_t n = ::write(handle, bytes, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // a closed pipe (EPIPE) or a full disk: the output is lost
    }
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
}

void HostDos::write(std::uint16_t handle, const std::uint8_t* bytes, std::size_t count) {
  output(handle, bytes, count);
}

void HostDos::directConsoleOutput(std::uint8_t character) {
  output(kStdout, &character, 1);
}

void HostDos::flushAndWaitForKey() {
  if (keyboard_.fd() >= 0) {
    keyboard_.flushTypeAhead();
    keyboard_.takeKeystroke(true);
    return;
  }
  // No keyboard: DOS reads the key from standard input.
  ::tcflush(STDIN_FILENO, TCIFLUSH);
  std::uint8_t byte;
  read(kStdin, &byte, 1);
}

SystemTime HostDos::systemTime() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  ::localtime_r(&now.tv_sec, &local);
  const std::int64_t seconds =
      local.tm_hour * 3600 + local.tm_min * 60 + std::min(local.tm_sec, 59);
  return dosTimeOfDay(seconds, now.tv_nsec);
}

bool HostDos::ctrlCChecking() {
  return session_.signalKeys();
}

void HostDos::setCtrlCChecking(bool on) {
  session_.setSignalKeys(on);
}

std::uint8_t* HostDos::allocate(std::size_t bytes) {
  if (bytes == 0 || bytes > kArenaBytes) return nullptr;
  const std::size_t size = (bytes + 15) / 16 * 16;
  // First fit between the blocks in use, in address order.
  std::array<Block, 16> used{};
  std::size_t n = 0;
  Block* freeSlot = nullptr;
  for (Block& b : blocks_) {
    if (b.size != 0) {
      used[n++] = b;
    } else if (freeSlot == nullptr) {
      freeSlot = &b;
    }
  }
  if (freeSlot == nullptr) return nullptr;
  std::sort(used.begin(), used.begin() + static_cast<std::ptrdiff_t>(n),
            [](const Block& a, const Block& b) { return a.offset < b.offset; });
  std::size_t at = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (used[i].offset - at >= size) break;
    at = used[i].offset + used[i].size;
  }
  if (kArenaBytes - at < size) return nullptr;
  *freeSlot = Block{at, size};
  std::fill_n(arena_.begin() + static_cast<std::ptrdiff_t>(at), size, std::uint8_t{0});
  return arena_.data() + at;
}

void HostDos::release(std::uint8_t* block) {
  for (Block& b : blocks_) {
    if (b.size != 0 && arena_.data() + b.offset == block) b.size = 0;
  }
}

void HostDos::terminate(std::uint8_t status) {
  throw ProcessEnded{status};
}

}  // namespace pc::host
