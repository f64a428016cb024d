/*
 * Finds the BIOS keystroke for a key press or a typed character, with KeyInput's kind choosing
 * between the two paths.
 */
#include "front/keys/keystrokes.h"

#include "front/keys/cp437.h"

namespace front::keys {

std::optional<pc::Keystroke> keystrokeFor(const KeyPress& press) {
  return keystrokeFor(press.key, press.held, press.locks);
}

std::optional<pc::Keystroke> keystrokeForCharacter(char32_t character) {
  // ASCII must not reach unicodeToCp437, which maps it to itself: '!' would get scan code 00h
  // instead of Shift-1's.
  if (character < 0x80) {
    const auto typing = keyTyping(static_cast<std::uint8_t>(character));
    if (!typing) return std::nullopt;
    return keyForms(typing->key)[typing->form];
  }
  if (const auto code = unicodeToCp437(character)) return pc::Keystroke{0x00, *code};
  return std::nullopt;
}

std::optional<pc::Keystroke> keystrokeFor(const KeyInput& input) {
  if (input.kind == KeyInput::Kind::kCharacter) return keystrokeForCharacter(input.character);
  return keystrokeFor(input.press);
}

}  // namespace front::keys
