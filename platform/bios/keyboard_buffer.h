// The BIOS keyboard buffer and what INT 16h makes of its keystrokes.
//
// The buffer holds 15 keystrokes (scan code, character), as the BIOS's
// 16-word ring at 0040:001E does with one word kept free; a keystroke that
// comes when it is full is dropped (the BIOS beeps).
//
// The enhanced functions (AH=10h/11h) report every keystroke as it is. The
// functions for the old 84-key keyboard (AH=00h/01h) hand grey keys over
// with character 00h instead of E0h, keypad Enter and / with their main
// keys' scan codes (E0h marks them in the buffer), and skip the keystrokes
// they cannot report: scan codes above 84h (F11, F12 and the Alt and Ctrl
// combinations only the enhanced keyboard has).
#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "platform/pc.h"

namespace pc::bios {

// The keystroke as the old functions report it, or none when they skip it.
std::optional<Keystroke> forOldFunctions(Keystroke key);

class KeyboardBuffer {
 public:
  static constexpr std::size_t kCapacity = 15;

  // False when the buffer was full and the keystroke was dropped.
  bool push(Keystroke key);
  // The next keystroke for the functions asked for, left in the buffer;
  // keystrokes the old functions cannot report are taken out on the way.
  std::optional<Keystroke> peek(bool enhanced);
  // Takes out what peek(enhanced) reported.
  void pop();
  void clear() { count_ = 0; }

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

 private:
  std::array<Keystroke, kCapacity> ring_{};
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

}  // namespace pc::bios
