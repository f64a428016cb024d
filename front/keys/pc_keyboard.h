// The keys of a US 101-key PC keyboard, and what the BIOS's enhanced
// keyboard functions (INT 16h AH=10h) deliver for each: a scan code and a
// character code, in the key's plain, Shift, Ctrl and Alt forms.
//
// The grey cursor and editing keys come with character code E0h; the
// keypad's keys come with 00h when Num Lock makes them cursor keys. Where
// the BIOS gives nothing for a form (Ctrl-1, Alt with a keypad digit, which
// composes a code instead), the form is empty. Every front-end that turns
// its own idea of a key into a PC keystroke (the terminal's bytes, a
// window's scan codes) ends in this one table.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "platform/pc.h"

namespace front::keys {

enum class PcKey : std::uint8_t {
  kEsc,
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12,
  // The main block, row by row.
  kBackquote,
  k1,
  k2,
  k3,
  k4,
  k5,
  k6,
  k7,
  k8,
  k9,
  k0,
  kMinus,
  kEquals,
  kBackspace,
  kTab,
  kQ,
  kW,
  kE,
  kR,
  kT,
  kY,
  kU,
  kI,
  kO,
  kP,
  kLeftBracket,
  kRightBracket,
  kBackslash,
  kA,
  kS,
  kD,
  kF,
  kG,
  kH,
  kJ,
  kK,
  kL,
  kSemicolon,
  kApostrophe,
  kEnter,
  kZ,
  kX,
  kC,
  kV,
  kB,
  kN,
  kM,
  kComma,
  kPeriod,
  kSlash,
  kSpace,
  // The grey cursor and editing keys.
  kInsert,
  kDelete,
  kHome,
  kEnd,
  kPageUp,
  kPageDown,
  kUp,
  kLeft,
  kDown,
  kRight,
  // The keypad.
  kPadSlash,
  kPadStar,
  kPadMinus,
  kPadPlus,
  kPadEnter,
  kPad0,
  kPad1,
  kPad2,
  kPad3,
  kPad4,
  kPad5,
  kPad6,
  kPad7,
  kPad8,
  kPad9,
  kPadDot,
  kCount
};

inline constexpr std::size_t kPcKeyCount = static_cast<std::size_t>(PcKey::kCount);

// The key `offset` places after `first` (the digit row, the F keys, the
// keypad's digits follow one another in the enum).
constexpr PcKey keyAfter(PcKey first, int offset) {
  return static_cast<PcKey>(static_cast<int>(first) + offset);
}

enum class KeyForm : std::uint8_t { kPlain, kShift, kCtrl, kAlt };

// The modifier keys held, as bits.
enum class Modifier : std::uint8_t { kNone = 0, kShift = 1, kCtrl = 2, kAlt = 4 };
constexpr Modifier operator|(Modifier a, Modifier b) {
  return static_cast<Modifier>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
constexpr bool holds(Modifier held, Modifier m) {
  return (static_cast<std::uint8_t>(held) & static_cast<std::uint8_t>(m)) != 0;
}

// The BIOS reports one form of a key: Alt before Ctrl before Shift.
constexpr KeyForm formFor(Modifier held) {
  if (holds(held, Modifier::kAlt)) return KeyForm::kAlt;
  if (holds(held, Modifier::kCtrl)) return KeyForm::kCtrl;
  if (holds(held, Modifier::kShift)) return KeyForm::kShift;
  return KeyForm::kPlain;
}

// The modifier held for a form: the form's own key, or none.
constexpr Modifier modifierFor(KeyForm form) {
  switch (form) {
    case KeyForm::kShift:
      return Modifier::kShift;
    case KeyForm::kCtrl:
      return Modifier::kCtrl;
    case KeyForm::kAlt:
      return Modifier::kAlt;
    case KeyForm::kPlain:
      break;
  }
  return Modifier::kNone;
}

enum class NumLock : std::uint8_t { kOff, kOn };
enum class CapsLock : std::uint8_t { kOff, kOn };

// Num Lock turns the keypad's digits and its dot into digits (Shift makes
// them cursor keys again); Caps Lock swaps the letters' plain and Shift forms.
struct Locks {
  NumLock num = NumLock::kOn;
  CapsLock caps = CapsLock::kOff;
  friend bool operator==(const Locks&, const Locks&) = default;
};

struct KeyForms {
  std::optional<pc::Keystroke> plain, shift, ctrl, alt;

  const std::optional<pc::Keystroke>& operator[](KeyForm form) const {
    switch (form) {
      case KeyForm::kShift:
        return shift;
      case KeyForm::kCtrl:
        return ctrl;
      case KeyForm::kAlt:
        return alt;
      case KeyForm::kPlain:
        break;
    }
    return plain;
  }
  friend bool operator==(const KeyForms&, const KeyForms&) = default;
};

KeyForms keyForms(PcKey key, Locks locks = {});

// What the BIOS delivers for the key with the modifiers held; nothing where
// it gives nothing.
inline std::optional<pc::Keystroke> keystrokeFor(PcKey key, Modifier held, Locks locks = {}) {
  return keyForms(key, locks)[formFor(held)];
}

// The key and the form that type a printable ASCII character (20h to 7Eh)
// on the US layout: '!' is Shift-1. Nothing for any other code.
struct TypingKey {
  PcKey key;
  KeyForm form;
  friend bool operator==(const TypingKey&, const TypingKey&) = default;
};
std::optional<TypingKey> keyTyping(std::uint8_t character);

}  // namespace front::keys
