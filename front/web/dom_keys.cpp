/*
 * Turns a browser key event into a PC key or a key meaning. One constant table links each
 * KeyboardEvent.code to a place, and both public functions look their code up there, so a code has
 * one reading throughout. pcKeyAt() stops at the place, while meaningOfKey() passes it on with the
 * modifier state to the shared rules in front/keys and comes back to the typed character only when
 * those rules ask for text. Nothing is kept between calls, so a result depends on the arguments
 * alone.
 */
#include "front/web/dom_keys.h"

#include <algorithm>
#include <iterator>

#include "front/keys/key_meaning.h"

namespace front::web {

using keys::KeyPlace;
using keys::PcKey;

namespace {

// One row of the table. The code is a view of a string literal, which lives as long as the
// program, so a row owns nothing and the whole table can be built at compile time.
struct Place {
  std::string_view code;
  KeyPlace place;
  // Lets a row name a bare PcKey, which is wrapped as a place of kind kPcKey; the other
  // constructor takes the places that are no PC key, such as modifier() and nothing().
  constexpr Place(std::string_view c, PcKey key) : code(c), place(KeyPlace::pc(key)) {}
  constexpr Place(std::string_view c, KeyPlace p) : code(c), place(p) {}
};

// KeyboardEvent.code of each key of the 101-key keyboard ("Backslash" is
// also the ISO keyboard's key beside Enter, at the same scan code, 2Bh),
// then of the keys that give nothing of their own: the modifiers and the
// locks, the keys the BIOS keeps to itself (Print Screen, Pause), and the
// desktop's menu key, which the PC does not have and which
// types nothing. Any other code is a key the PC keyboard does not have.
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
    {"ShiftLeft", KeyPlace::modifier()},
    {"ShiftRight", KeyPlace::modifier()},
    {"ControlLeft", KeyPlace::modifier()},
    {"ControlRight", KeyPlace::modifier()},
    {"AltLeft", KeyPlace::modifier()},
    {"AltRight", KeyPlace::modifier()},
    {"MetaLeft", KeyPlace::modifier()},
    {"MetaRight", KeyPlace::modifier()},
    {"OSLeft", KeyPlace::modifier()},
    {"OSRight", KeyPlace::modifier()},
    {"CapsLock", KeyPlace::modifier()},
    {"NumLock", KeyPlace::modifier()},
    {"ScrollLock", KeyPlace::modifier()},
    {"AltGraph", KeyPlace::modifier()},
    {"Fn", KeyPlace::modifier()},
    {"FnLock", KeyPlace::modifier()},
    {"PrintScreen", KeyPlace::nothing()},
    {"Pause", KeyPlace::nothing()},
    {"ContextMenu", KeyPlace::nothing()},
};
// Counts the rows that hold a PC key, so a key added to the PC keyboard without a row here stops
// the build. It counts rows and not different keys: each PcKey must keep exactly one row, since a
// second row for one key would hide the lack of another.
static_assert(std::count_if(std::begin(kPlaces), std::end(kPlaces),
                            [](const Place& p) {
                              return p.place.kind == KeyPlace::Kind::kPcKey;
                            }) == keys::kPcKeyCount,
              "every key of the PC keyboard has a place");

// Searches the rows from the top for an exact match, capitals included: "KeyA" is found, "keya" is
// not. The table is short and a lookup comes once for a key event, so its order carries no
// meaning.
KeyPlace placeOf(std::string_view code) {
  const auto* it = std::find_if(std::begin(kPlaces), std::end(kPlaces),
                                [code](const Place& p) { return p.code == code; });
  // An unlisted code gives a default KeyPlace, not nothing(): the two must stay apart, because a
  // key the PC lacks may still type a character, while Pause must give nothing.
  return it == std::end(kPlaces) ? KeyPlace{} : it->place;
}

}  // namespace

// Gives nullopt alike for an unlisted code, for a modifier such as "ShiftLeft" and for a key such
// as "Pause"; a caller that must tell these apart cannot do so from here.
std::optional<PcKey> pcKeyAt(std::string_view code) {
  const KeyPlace place = placeOf(code);
  // The kind is checked first because the key has a meaning only in a place of kind kPcKey.
  if (place.kind != KeyPlace::Kind::kPcKey) return std::nullopt;
  return place.key;
}

// Works in two steps: the place and modifiers are judged by the keys::meaningOfKey that the window
// shares, and only a result of kText is replaced by the meaning of the typed character. For "KeyA"
// the letter in typed therefore plays no part unless the shared rules answer kText.
KeyMeaning meaningOfKey(std::string_view code, char32_t typed, std::uint8_t modifiers) {
  // Tests one bit of the event's modifiers. With 22, which is 2 + 4 + 16, ctrl, alt and altGraph
  // are all true and the other four are false; all three are handed on as they are, and the choice
  // between them falls in front/keys.
  const auto has = [modifiers](std::uint8_t bit) { return (modifiers & bit) != 0; };
  // Some browsers report AltGr as Ctrl and Alt as well: AltGr decides.
  const KeyMeaning meaning =
      keys::meaningOfKey(keys::keyDownAt(placeOf(code), {.shift = has(modifier::kShift),
                                                         .ctrl = has(modifier::kCtrl),
                                                         .alt = has(modifier::kAlt),
                                                         .numLock = has(modifier::kNumLock),
                                                         .capsLock = has(modifier::kCapsLock),
                                                         .altGraph = has(modifier::kAltGraph),
                                                         .desktopKey = has(modifier::kMeta)}));
  // The page has the character typed with the key itself.
  if (meaning.kind == KeyMeaning::Kind::kText) return keys::meaningOfCharacter(typed);
  // Every other kind goes back unchanged, the front-end's own keys among them.
  return meaning;
}

}  // namespace front::web
