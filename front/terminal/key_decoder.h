// Terminal bytes to the keys the user typed.
//
// A terminal sends a key as one byte (letters, control codes), as a UTF-8
// sequence, as ESC followed by the key (Alt), or as a CSI or SS3 sequence
// with an xterm modifier parameter (cursor, editing and function keys). The
// decoder says which key of a US 101-key PC keyboard that is, with the
// modifiers held (front/keys' KeyInput); front/keys' keystrokeFor gives the
// scan code and character code the PC BIOS's enhanced keyboard functions
// deliver for it, as it does for the window's and the page's keys.
//
// Characters beyond ASCII come in the terminal's character set (UTF-8, or
// a single-byte set such as ISO 8859-1) and are given as the character
// typed, which the PC gets as its code page 437 code. What the terminal
// sends on its own, without a key (reports, answers to queries: CSI
// sequences and OSC, DCS or APC strings), is taken to its end and dropped,
// however long it is.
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

#include "front/keys/keystrokes.h"
#include "front/terminal/character_set.h"

namespace front::terminal {

// The control sequence or control string that bytes end inside of: what
// the next bytes may still be, and what ends it.
enum class OpenSequence : std::uint8_t {
  kNone,
  kControlParameters,     // CSI or SS3 in its parameters (30h-3Fh); 40h-7Eh ends it
  kControlIntermediates,  // the same after an intermediate byte (20h-2Fh)
  kControlString,         // OSC, DCS or APC: BEL or ESC \ ends it
  kControlStringEscape,   // the same just after an ESC, which begins ESC \ or ends it
};

struct DecodeStep {
  enum class Kind : std::uint8_t {
    kNeedMore,  // the bytes may be the start of a longer sequence
    kKey,       // `length` bytes are the key or the character `key`
    kIgnored,   // `length` bytes stand for no key (a report, a broken sequence)
  };
  Kind kind = Kind::kNeedMore;
  std::size_t length = 0;
  // For kKey. Some give the PC no keystroke (Ctrl-1, a character code page
  // 437 lacks): front/keys' keystrokeFor says.
  front::keys::KeyInput key{};
  // For kNeedMore: the sequence the bytes end inside of, if they do.
  OpenSequence open = OpenSequence::kNone;
};

// Decodes the first key of `bytes` (not empty), in the character set `set`.
// With `timedOut` (no byte came for the escape timeout after the last one)
// the answer is never kNeedMore: what is there is taken as it stands. A kKey
// or kIgnored step takes 1 to bytes.size() bytes; bytes after the first key
// are left alone. A sequence longer than KeyDecoder::kMaxSequence is never a
// key, so that all the bytes at once decode as they do one by one.
DecodeStep decodeKey(std::span<const std::uint8_t> bytes, bool timedOut,
                     const CharacterSet& set = CharacterSet::utf8());

// The decoder with its pending bytes and the escape timeout.
class KeyDecoder {
 public:
  static constexpr std::int64_t kEscapeTimeoutMs = 50;
  // The most bytes the decoder keeps. A control sequence or string that runs
  // longer is followed to its end one byte at a time, keeping only where it
  // stands in the sequence, and dropped as a whole: the decoder's memory
  // stays the same however long a sequence runs.
  static constexpr std::size_t kMaxSequence = 32;

  struct Result {
    bool isKey = false;  // false: the bytes stood for no key
    front::keys::KeyInput key{};
  };

  KeyDecoder() = default;
  explicit KeyDecoder(const CharacterSet& set) : set_(set) {}

  // Takes one byte that arrived at `nowMs`.
  void push(std::uint8_t byte, std::int64_t nowMs);
  // The next key (or ignored sequence) that the pending bytes make by
  // `nowMs`, if they make one yet. Call until it returns nothing.
  std::optional<Result> next(std::int64_t nowMs);
  // When the pending bytes resolve without a further byte (the escape
  // timeout); nothing when no bytes are pending.
  std::optional<std::int64_t> deadline() const;
  bool pending() const { return size_ != 0 || skipping_ != OpenSequence::kNone; }
  void reset() {
    size_ = 0;
    skipping_ = OpenSequence::kNone;
  }

 private:
  std::optional<Result> skip(bool timedOut);
  void forgetAllBut(OpenSequence open);
  void take(std::size_t count);

  CharacterSet set_;
  std::array<std::uint8_t, kMaxSequence> bytes_{};
  std::size_t size_ = 0;
  // Inside a sequence too long to keep: what ends it. The pending bytes are
  // then the ones not followed yet (or an ESC that may begin its end).
  OpenSequence skipping_ = OpenSequence::kNone;
  std::int64_t lastByteMs_ = 0;
};

}  // namespace front::terminal
