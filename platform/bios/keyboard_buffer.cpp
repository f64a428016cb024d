/*
 * Queues keystrokes in a fixed ring; peeking for the old functions discards those that
 * forOldFunctions rejects.
 */
#include "platform/bios/keyboard_buffer.h"

namespace pc::bios {

std::optional<Keystroke> forOldFunctions(Keystroke key) {
  // The E0h scan code must be replaced before the 84h limit is tested, or keypad Enter and / would
  // be skipped.
  if (key.scan == 0xE0) key.scan = key.character == 0x2F ? 0x35 : 0x1C;
  if (key.character == 0xE0 && key.scan != 0) key.character = 0x00;
  if (key.scan > 0x84) return std::nullopt;
  return key;
}

bool KeyboardBuffer::push(Keystroke key) {
  if (count_ == kCapacity) return false;
  ring_[(head_ + count_) % kCapacity] = key;
  ++count_;
  return true;
}

std::optional<Keystroke> KeyboardBuffer::peek(bool enhanced) {
  while (count_ > 0) {
    if (enhanced) return ring_[head_];
    if (const auto key = forOldFunctions(ring_[head_])) return key;
    pop();
  }
  return std::nullopt;
}

void KeyboardBuffer::pop() {
  if (count_ == 0) return;
  head_ = (head_ + 1) % kCapacity;
  --count_;
}

}  // namespace pc::bios
