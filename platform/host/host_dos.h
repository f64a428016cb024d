// DOS (INT 21h) on Linux: the calls the show makes.
//
// Handles 0 and 1 are the process's standard input and output. A terminal
// is the console device; anything else is a file. While the session holds
// the terminal that standard output shows, console output goes onto the
// PC's screen through the teletype the program hands over (the video
// BIOS's), and is kept for the terminal's normal screen as well.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "platform/host/host_keyboard.h"
#include "platform/host/terminal_session.h"
#include "platform/pc.h"

namespace pc::host {

// The time of day DOS reports for a moment of the local wall clock: the
// BIOS counts whole ClockTicks since midnight, and DOS turns the count into
// hours, minutes, seconds and hundredths (hundredths = ticks x 65536 x 100
// / 1193180, rounded down), so all readings within one tick are equal. The
// count wraps at 1800B0h ticks, as the BIOS's does.
SystemTime dosTimeOfDay(std::int64_t secondsSinceMidnight, std::int64_t nanoseconds);

class HostDos final : public Dos {
 public:
  static constexpr std::size_t kArenaBytes = 64 * 1024;

  HostDos(TerminalSession& session, HostKeyboard& keyboard);

  // Where console output shows while the terminal is taken: a character at
  // a time through the video BIOS's teletype.
  void setConsoleScreen(std::function<void(std::uint8_t)> teletype) {
    teletype_ = std::move(teletype);
  }

  DosVersion version() override { return DosVersion{7, 10}; }
  // 80D3h for a terminal (a character device, console input and output),
  // 0002h for anything else.
  std::uint16_t deviceInformation(std::uint16_t handle) override;
  std::size_t read(std::uint16_t handle, std::uint8_t* buffer, std::size_t count) override;
  void write(std::uint16_t handle, const std::uint8_t* bytes, std::size_t count) override;
  void directConsoleOutput(std::uint8_t character) override;
  // Empties the type-ahead, then waits for one key and takes it.
  void flushAndWaitForKey() override;
  SystemTime systemTime() override;
  // The terminal's ISIG flag while the session holds it.
  bool ctrlCChecking() override;
  void setCtrlCChecking(bool on) override;
  std::uint8_t* allocate(std::size_t bytes) override;
  void release(std::uint8_t* block) override;
  [[noreturn]] void terminate(std::uint8_t status) override;

 private:
  struct Block {
    std::size_t offset = 0;
    std::size_t size = 0;  // 0: the slot is free
  };

  void output(std::uint16_t handle, const std::uint8_t* bytes, std::size_t count);

  TerminalSession& session_;
  HostKeyboard& keyboard_;
  std::function<void(std::uint8_t)> teletype_;
  alignas(16) std::array<std::uint8_t, kArenaBytes> arena_{};
  std::array<Block, 16> blocks_{};
};

}  // namespace pc::host
