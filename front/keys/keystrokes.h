// What the user typed, in the PC keyboard's terms, and the keystroke the
// BIOS delivers for it.
//
// Every front-end says what was typed in these terms and gets its keystroke
// here: the terminal's decoder from the bytes a terminal sends, the window
// from SDL's scan codes and text, the page from its key events. Either a key
// of the PC keyboard was pressed, with modifiers held and under the locks,
// or a character was typed that is no key of the US layout (a key of
// another layout, AltGr, an input method, a terminal's character beyond
// ASCII): the PC gets that one as its code page 437 code.
#pragma once

#include <cstdint>
#include <optional>

#include "front/keys/pc_keyboard.h"
#include "platform/pc.h"

namespace front::keys {

// A key of the PC keyboard, pressed with `held`, under `locks`.
struct KeyPress {
  PcKey key = PcKey::kEsc;
  Modifier held = Modifier::kNone;
  Locks locks{};
  friend bool operator==(const KeyPress&, const KeyPress&) = default;
};

// A key pressed or a character typed.
struct KeyInput {
  enum class Kind : std::uint8_t { kKey, kCharacter };
  Kind kind = Kind::kKey;
  KeyPress press{};        // for kKey
  char32_t character = 0;  // for kCharacter

  static constexpr KeyInput key(PcKey key, Modifier held = Modifier::kNone, Locks locks = {}) {
    return KeyInput{Kind::kKey, KeyPress{key, held, locks}, 0};
  }
  static constexpr KeyInput typed(char32_t character) {
    return KeyInput{Kind::kCharacter, KeyPress{}, character};
  }
  friend bool operator==(const KeyInput&, const KeyInput&) = default;
};

// What the BIOS delivers for the key pressed; nothing where it gives
// nothing (Ctrl-1, Alt with a keypad digit).
std::optional<pc::Keystroke> keystrokeFor(const KeyPress& press);

// The keystroke for a character typed: printable ASCII as the US key that
// types it ('!' is Shift-1), a character beyond ASCII as its code page 437
// code with scan code 00h, the way the BIOS gives a code typed with Alt and
// the keypad. Nothing for the control codes, for 0 (no character) and for
// characters code page 437 lacks.
std::optional<pc::Keystroke> keystrokeForCharacter(char32_t character);

// The keystroke for either.
std::optional<pc::Keystroke> keystrokeFor(const KeyInput& input);

}  // namespace front::keys
