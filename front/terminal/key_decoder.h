// Terminal bytes to PC keystrokes.
//
// A terminal sends a key as one byte (letters, control codes), as a UTF-8
// sequence, as ESC followed by the key (Alt), or as a CSI or SS3 sequence
// with an xterm modifier parameter (cursor, editing and function keys). The
// decoder turns them into what the PC BIOS's enhanced keyboard functions
// deliver for the same key on a US 101-key keyboard: a scan code and a
// character code, with the plain, Shift, Ctrl and Alt forms the BIOS gives.
// The grey cursor and editing keys come with character code E0h, as the
// enhanced functions report them.
//
// The decoder never reads a clock: times are passed in, in milliseconds of
// any monotonic clock. A lone ESC is the Esc key once 50 ms passed without
// a further byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/pc.h"

namespace pc::host {

struct DecodeStep {
  enum class Kind : std::uint8_t {
    kNeedMore,  // the bytes may be the start of a longer sequence
    kKey,       // `length` bytes make the keystroke `key`
    kIgnored,   // `length` bytes make no key the PC has (a report, a broken sequence)
  };
  Kind kind = Kind::kNeedMore;
  std::size_t length = 0;
  Keystroke key{};
};

// Decodes the first key of `bytes` (not empty). With `timedOut` (no byte
// came for the escape timeout after the last one) the answer is never
// kNeedMore: what is there is taken as it stands. A kKey or kIgnored step
// takes 1 to bytes.size() bytes; bytes after the first key are left alone.
DecodeStep decodeKey(std::span<const std::uint8_t> bytes, bool timedOut);

// The decoder with its pending bytes and the escape timeout.
class KeyDecoder {
 public:
  static constexpr std::int64_t kEscapeTimeoutMs = 50;
  // Longer sequences are given up as broken.
  static constexpr std::size_t kMaxSequence = 32;

  struct Result {
    bool isKey = false;  // false: the bytes stood for no key
    Keystroke key{};
  };

  // Takes one byte that arrived at `nowMs`.
  void push(std::uint8_t byte, std::int64_t nowMs);
  // The next key (or ignored sequence) that the pending bytes make by
  // `nowMs`, if they make one yet. Call until it returns nothing.
  std::optional<Result> next(std::int64_t nowMs);
  // When the pending bytes resolve without a further byte (the escape
  // timeout); nothing when no bytes are pending.
  std::optional<std::int64_t> deadline() const;
  bool pending() const { return size_ != 0; }
  void reset() { size_ = 0; }

 private:
  std::array<std::uint8_t, kMaxSequence + 1> bytes_{};
  std::size_t size_ = 0;
  std::int64_t lastByteMs_ = 0;
};

}  // namespace pc::host
