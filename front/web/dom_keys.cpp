/*
 * Turns one browser key event into a KeyMeaning, holding no state between events: the modifiers
 * and locks come with each call. meaningOfKey tests the event in a fixed order: modifier keys, the
 * page's own keys, keys that give nothing, AltGr, Meta, and last the table of places. A key found
 * in the table is resolved by keys::keystrokeFor from its place and modifiers. A key without a
 * place, or one pressed with AltGr, is resolved by keystrokeForCharacter from the text it types.
 */
#include "front/web/dom_keys.h"

#include <iterator>

#include "front/terminal/cp437.h"

namespace front::web {

using keys::PcKey;

namespace {

struct Place {
  std::string_view code;
  PcKey key;
};

// KeyboardEvent.code of each key of the 101-key keyboard. "Backslash" is
// also the ISO keyboard's key beside Enter, at the same scan code (2Bh).
constexpr Place kPlaces[] = {
    {"Escape", PcKey::kEsc},
    {"F1", PcKey::kF1},
    {"F2", PcKey::kF2},
    {"F3", PcKey::kF3},
    {"F4", PcKey::kF4},
    {"F5", PcKey::kF5},
    {"F6", PcKey::kF6},
    {"F7", PcKey::kF7},
    {"F8", PcKey::kF8},
    {"F9", PcKey::kF9},
    {"F10", PcKey::kF10},
    {"F11", PcKey::kF11},
    {"F12", PcKey::kF12},
    {"Backquote", PcKey::kBackquote},
    {"Digit1", PcKey::k1},
    {"Digit2", PcKey::k2},
    {"Digit3", PcKey::k3},
    {"Digit4", PcKey::k4},
    {"Digit5", PcKey::k5},
    {"Digit6", PcKey::k6},
    {"Digit7", PcKey::k7},
    {"Digit8", PcKey::k8},
    {"Digit9", PcKey::k9},
    {"Digit0", PcKey::k0},
    {"Minus", PcKey::kMinus},
    {"Equal", PcKey::kEquals},
    {"Backspace", PcKey::kBackspace},
    {"Tab", PcKey::kTab},
    {"KeyQ", PcKey::kQ},
    {"KeyW", PcKey::kW},
    {"KeyE", PcKey::kE},
    {"KeyR", PcKey::kR},
    {"KeyT", PcKey::kT},
    {"KeyY", PcKey::kY},
    {"KeyU", PcKey::kU},
    {"KeyI", PcKey::kI},
    {"KeyO", PcKey::kO},
    {"KeyP", PcKey::kP},
    {"BracketLeft", PcKey::kLeftBracket},
    {"BracketRight", PcKey::kRightBracket},
    {"Backslash", PcKey::kBackslash},
    {"KeyA", PcKey::kA},
    {"KeyS", PcKey::kS},
    {"KeyD", PcKey::kD},
    {"KeyF", PcKey::kF},
    {"KeyG", PcKey::kG},
    {"KeyH", PcKey::kH},
    {"KeyJ", PcKey::kJ},
    {"KeyK", PcKey::kK},
    {"KeyL", PcKey::kL},
    {"Semicolon", PcKey::kSemicolon},
    {"Quote", PcKey::kApostrophe},
    {"Enter", PcKey::kEnter},
    {"KeyZ", PcKey::kZ},
    {"KeyX", PcKey::kX},
    {"KeyC", PcKey::kC},
    {"KeyV", PcKey::kV},
    {"KeyB", PcKey::kB},
    {"KeyN", PcKey::kN},
    {"KeyM", PcKey::kM},
    {"Comma", PcKey::kComma},
    {"Period", PcKey::kPeriod},
    {"Slash", PcKey::kSlash},
    {"Space", PcKey::kSpace},
    {"Insert", PcKey::kInsert},
    {"Delete", PcKey::kDelete},
    {"Home", PcKey::kHome},
    {"End", PcKey::kEnd},
    {"PageUp", PcKey::kPageUp},
    {"PageDown", PcKey::kPageDown},
    {"ArrowUp", PcKey::kUp},
    {"ArrowLeft", PcKey::kLeft},
    {"ArrowDown", PcKey::kDown},
    {"ArrowRight", PcKey::kRight},
    {"NumpadDivide", PcKey::kPadSlash},
    {"NumpadMultiply", PcKey::kPadStar},
    {"NumpadSubtract", PcKey::kPadMinus},
    {"NumpadAdd", PcKey::kPadPlus},
    {"NumpadEnter", PcKey::kPadEnter},
    {"Numpad0", PcKey::kPad0},
    {"Numpad1", PcKey::kPad1},
    {"Numpad2", PcKey::kPad2},
    {"Numpad3", PcKey::kPad3},
    {"Numpad4", PcKey::kPad4},
    {"Numpad5", PcKey::kPad5},
    {"Numpad6", PcKey::kPad6},
    {"Numpad7", PcKey::kPad7},
    {"Numpad8", PcKey::kPad8},
    {"Numpad9", PcKey::kPad9},
    {"NumpadDecimal", PcKey::kPadDot},
};
// Checks the number of rows only: a key listed twice in place of another would still compile. The
// DomKeys test catches that by collecting the keys in a set.
static_assert(std::size(kPlaces) == keys::kPcKeyCount, "every key of the PC keyboard has a place");

// Matches whole names, case and side included, so each left and right key needs its own entry.
bool isModifierOrLock(std::string_view code) {
  for (const std::string_view m :
       {"ShiftLeft", "ShiftRight", "ControlLeft", "ControlRight", "AltLeft", "AltRight", "MetaLeft",
        "MetaRight", "OSLeft", "OSRight", "CapsLock", "NumLock", "ScrollLock", "AltGraph", "Fn",
        "FnLock"}) {
    if (code == m) return true;
  }
  return false;
}

// Keys of the 101-key keyboard that the BIOS keeps to itself: Print
// Screen, Pause (and Break), which give no keystroke; and the desktop's
// menu key, which the PC does not have and which types nothing.
bool givesNothing(std::string_view code) {
  return code == "PrintScreen" || code == "Pause" || code == "ContextMenu";
}

}  // namespace

std::optional<PcKey> pcKeyAt(std::string_view code) {
  // An empty code, as virtual keyboards send, matches no row, so the caller falls back to the
  // character typed.
  for (const Place& p : kPlaces) {
    if (p.code == code) return p.key;
  }
  return std::nullopt;
}

std::optional<pc::Keystroke> keystrokeForCharacter(char32_t character) {
  // ASCII goes through the US key that types it, so the keystroke carries a real scan code: '<'
  // gives 33h '<', the form of the comma key with Shift.
  if (character < 0x80) {
    const auto typing = keys::keyTyping(static_cast<std::uint8_t>(character));
    if (!typing) return std::nullopt;
    return keys::keyForms(typing->key)[typing->form];
  }
  // U+00E9 has code 82h and gives {00h, 82h}; the euro sign has no code there and gives nothing.
  if (const auto code = pc::host::unicodeToCp437(character)) return pc::Keystroke{0x00, *code};
  return std::nullopt;
}

KeyMeaning meaningOfKey(std::string_view code, char32_t typed, std::uint8_t modifiers) {
  using Kind = KeyMeaning::Kind;
  const auto has = [modifiers](std::uint8_t bit) { return (modifiers & bit) != 0; };
  const bool shift = has(modifier::kShift), ctrl = has(modifier::kCtrl), alt = has(modifier::kAlt);
  // Must come first: AltRight pressed alone already carries the AltGraph bit and would otherwise
  // be resolved as text.
  if (isModifierOrLock(code)) return {Kind::kModifier, {}};
  // The lock bits don't matter here. Shift-F11 fails the test and reaches the table as the show's
  // key (87h).
  if (code == "F11" && !shift && !ctrl && !alt) return {Kind::kPage, {}};
  // Ctrl-Alt-Enter passes on to the show as 1Ch 00h.
  if ((code == "Enter" || code == "NumpadEnter") && alt && !ctrl) return {Kind::kPage, {}};
  if (givesNothing(code)) return {Kind::kNoKeystroke, {}};
  // The character typed decides for AltGr (some browsers report it as Ctrl
  // and Alt) and for keys the PC does not have; the desktop's own key (Meta)
  // is no PC key's.
  const auto byText = [typed]() -> KeyMeaning {
    // Zero means that no character was typed, but it is below 80h and would be looked up as an
    // ASCII character.
    if (typed == 0) return {Kind::kNoKeystroke, {}};
    if (const auto stroke = keystrokeForCharacter(typed)) return {Kind::kKeystroke, *stroke};
    return {Kind::kNoKeystroke, {}};
  };
  // Comes before the table because the Ctrl and Alt bits may be set too: AltGr-Q typing '@' has to
  // give 03h '@', not the Ctrl or Alt form of Q.
  if (has(modifier::kAltGraph)) return byText();
  if (has(modifier::kMeta)) return {Kind::kNoKeystroke, {}};
  const auto key = pcKeyAt(code);
  if (!key) return byText();
  // From here on `typed` is ignored: the place KeyQ gives 10h 'q' even where the layout types 'a'.
  keys::Modifier held = keys::Modifier::kNone;
  if (shift) held = held | keys::Modifier::kShift;
  if (ctrl) held = held | keys::Modifier::kCtrl;
  if (alt) held = held | keys::Modifier::kAlt;
  const keys::Locks locks{has(modifier::kNumLock) ? keys::NumLock::kOn : keys::NumLock::kOff,
                          has(modifier::kCapsLock) ? keys::CapsLock::kOn : keys::CapsLock::kOff};
  const auto stroke = keys::keystrokeFor(*key, held, locks);
  // The key exists but has no keystroke in this form, as with Ctrl-1 or Alt with keypad 5.
  if (!stroke) return {Kind::kNoKeystroke, {}};
  return {Kind::kKeystroke, *stroke};
}

}  // namespace front::web
