// The 8253's count register access, decoded once for every user of it.
//
// Each of the timer's three channels takes its count through one data port
// (40h, 41h, 42h), a byte at a time, in the way the last control word (port
// 43h) chose for it:
//
//   control word  bits 7-6  channel (3: read-back, not on the 8253)
//                 bits 5-4  access: 0 latch the count, 1 low byte only,
//                           2 high byte only, 3 low byte then high byte
//                 bits 3-1  mode (6 and 7 are modes 2 and 3 again)
//                 bit 0     BCD counting (the show never asks for it)
//
// A control word with access 1 to 3 sets the channel's mode and access and
// starts the byte order afresh; a latch command (access 0) changes neither.
// A count of 0 stands for 65536.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/pc.h"

namespace pc {

// What one port write does to one channel's count register.
struct CountRegisterEvent {
  enum class Kind { none, modeSet, countLoaded };
  Kind kind = Kind::none;
  std::uint8_t mode = 3;        // modeSet: the new mode (0 to 5)
  std::uint32_t count = 65536;  // countLoaded: 1 to 65536
};

class CountRegister {
 public:
  // `channel` 0 to 2; its data port is 40h + channel. The BIOS leaves every
  // channel in mode 3 with low-then-high access.
  explicit constexpr CountRegister(int channel) : channel_(channel) {}

  // Feeds one port write; writes to other ports, or for other channels,
  // change nothing.
  constexpr CountRegisterEvent write(std::uint16_t port, std::uint8_t value) {
    if (port == port::kPitControl) {
      if ((value >> 6) != channel_) return {};
      const auto access = static_cast<std::uint8_t>((value >> 4) & 3);
      if (access == 0) return {};  // a counter latch command
      access_ = access;
      mode_ = static_cast<std::uint8_t>((value >> 1) & 7);
      if (mode_ >= 6) mode_ = static_cast<std::uint8_t>(mode_ - 4);
      lowNext_ = true;
      return {CountRegisterEvent::Kind::modeSet, mode_, 0};
    }
    if (port != dataPort()) return {};
    std::uint32_t count = 0;
    if (access_ == 1) {
      count = value;
    } else if (access_ == 2) {
      count = static_cast<std::uint32_t>(value) << 8;
    } else if (lowNext_) {
      low_ = value;
      lowNext_ = false;
      return {};
    } else {
      lowNext_ = true;
      count = static_cast<std::uint32_t>(low_ | value << 8);
    }
    return {CountRegisterEvent::Kind::countLoaded, mode_, count == 0 ? 65536U : count};
  }

  constexpr std::uint16_t dataPort() const {
    return static_cast<std::uint16_t>(port::kPitChannel0 + channel_);
  }
  constexpr std::uint8_t mode() const { return mode_; }
  constexpr std::uint8_t access() const { return access_; }

 private:
  int channel_;
  std::uint8_t mode_ = 3;
  std::uint8_t access_ = 3;
  bool lowNext_ = true;
  std::uint8_t low_ = 0;
};

}  // namespace pc
