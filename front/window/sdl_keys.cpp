/*
 * Translates SDL's keys and text into the terms of the shared code in front/keys. Two of the calls
 * start from a scan code, which a search of one constant table turns into a place on the keyboard:
 * pcKeyAt() gives the PC key at that place, while meaningOfKey() adds the modifiers and leaves the
 * decision to the shared rules. keystrokesForText() does not use the table; it decodes UTF-8 and
 * looks up a keystroke for each character. No state is kept between calls.
 */
#include "front/window/sdl_keys.h"

#include <SDL_keycode.h>

#include <algorithm>
#include <iterator>

#include "front/keys/key_meaning.h"
#include "front/keys/keystrokes.h"
#include "front/keys/utf8.h"

namespace front::window {

using keys::KeyPlace;
using keys::PcKey;

namespace {

// One row of the table below. The two constructors let a row name either a PC key, which is
// wrapped by KeyPlace::pc(), or a ready-made place such as KeyPlace::modifier(). Two scan codes
// may share a key, as the two for backslash do, but a scan code needs a single row, since the
// search stops at the first match.
struct Place {
  SDL_Scancode scancode;
  KeyPlace place;
  constexpr Place(SDL_Scancode s, PcKey key) : scancode(s), place(KeyPlace::pc(key)) {}
  constexpr Place(SDL_Scancode s, KeyPlace p) : scancode(s), place(p) {}
};

// SDL's scan code of each key of the 101-key keyboard, then of the keys
// that give nothing of their own: the modifiers and the locks, and the keys
// the BIOS keeps to itself (Print Screen, Pause and its Break). Any other
// scan code is a key the PC keyboard does not have.
constexpr Place kPlaces[] = {
    {SDL_SCANCODE_ESCAPE, PcKey::kEsc},
    {SDL_SCANCODE_F1, PcKey::kF1},
    {SDL_SCANCODE_F2, PcKey::kF2},
    {SDL_SCANCODE_F3, PcKey::kF3},
    {SDL_SCANCODE_F4, PcKey::kF4},
    {SDL_SCANCODE_F5, PcKey::kF5},
    {SDL_SCANCODE_F6, PcKey::kF6},
    {SDL_SCANCODE_F7, PcKey::kF7},
    {SDL_SCANCODE_F8, PcKey::kF8},
    {SDL_SCANCODE_F9, PcKey::kF9},
    {SDL_SCANCODE_F10, PcKey::kF10},
    {SDL_SCANCODE_F11, PcKey::kF11},
    {SDL_SCANCODE_F12, PcKey::kF12},
    {SDL_SCANCODE_GRAVE, PcKey::kBackquote},
    {SDL_SCANCODE_1, PcKey::k1},
    {SDL_SCANCODE_2, PcKey::k2},
    {SDL_SCANCODE_3, PcKey::k3},
    {SDL_SCANCODE_4, PcKey::k4},
    {SDL_SCANCODE_5, PcKey::k5},
    {SDL_SCANCODE_6, PcKey::k6},
    {SDL_SCANCODE_7, PcKey::k7},
    {SDL_SCANCODE_8, PcKey::k8},
    {SDL_SCANCODE_9, PcKey::k9},
    {SDL_SCANCODE_0, PcKey::k0},
    {SDL_SCANCODE_MINUS, PcKey::kMinus},
    {SDL_SCANCODE_EQUALS, PcKey::kEquals},
    {SDL_SCANCODE_BACKSPACE, PcKey::kBackspace},
    {SDL_SCANCODE_TAB, PcKey::kTab},
    {SDL_SCANCODE_Q, PcKey::kQ},
    {SDL_SCANCODE_W, PcKey::kW},
    {SDL_SCANCODE_E, PcKey::kE},
    {SDL_SCANCODE_R, PcKey::kR},
    {SDL_SCANCODE_T, PcKey::kT},
    {SDL_SCANCODE_Y, PcKey::kY},
    {SDL_SCANCODE_U, PcKey::kU},
    {SDL_SCANCODE_I, PcKey::kI},
    {SDL_SCANCODE_O, PcKey::kO},
    {SDL_SCANCODE_P, PcKey::kP},
    {SDL_SCANCODE_LEFTBRACKET, PcKey::kLeftBracket},
    {SDL_SCANCODE_RIGHTBRACKET, PcKey::kRightBracket},
    // The key beside Enter: backslash on the US keyboard, the same place
    // (scan code 2Bh) on ISO keyboards.
    {SDL_SCANCODE_BACKSLASH, PcKey::kBackslash},
    {SDL_SCANCODE_NONUSHASH, PcKey::kBackslash},
    {SDL_SCANCODE_A, PcKey::kA},
    {SDL_SCANCODE_S, PcKey::kS},
    {SDL_SCANCODE_D, PcKey::kD},
    {SDL_SCANCODE_F, PcKey::kF},
    {SDL_SCANCODE_G, PcKey::kG},
    {SDL_SCANCODE_H, PcKey::kH},
    {SDL_SCANCODE_J, PcKey::kJ},
    {SDL_SCANCODE_K, PcKey::kK},
    {SDL_SCANCODE_L, PcKey::kL},
    {SDL_SCANCODE_SEMICOLON, PcKey::kSemicolon},
    {SDL_SCANCODE_APOSTROPHE, PcKey::kApostrophe},
    {SDL_SCANCODE_RETURN, PcKey::kEnter},
    {SDL_SCANCODE_Z, PcKey::kZ},
    {SDL_SCANCODE_X, PcKey::kX},
    {SDL_SCANCODE_C, PcKey::kC},
    {SDL_SCANCODE_V, PcKey::kV},
    {SDL_SCANCODE_B, PcKey::kB},
    {SDL_SCANCODE_N, PcKey::kN},
    {SDL_SCANCODE_M, PcKey::kM},
    {SDL_SCANCODE_COMMA, PcKey::kComma},
    {SDL_SCANCODE_PERIOD, PcKey::kPeriod},
    {SDL_SCANCODE_SLASH, PcKey::kSlash},
    {SDL_SCANCODE_SPACE, PcKey::kSpace},
    {SDL_SCANCODE_INSERT, PcKey::kInsert},
    {SDL_SCANCODE_DELETE, PcKey::kDelete},
    {SDL_SCANCODE_HOME, PcKey::kHome},
    {SDL_SCANCODE_END, PcKey::kEnd},
    {SDL_SCANCODE_PAGEUP, PcKey::kPageUp},
    {SDL_SCANCODE_PAGEDOWN, PcKey::kPageDown},
    {SDL_SCANCODE_UP, PcKey::kUp},
    {SDL_SCANCODE_LEFT, PcKey::kLeft},
    {SDL_SCANCODE_DOWN, PcKey::kDown},
    {SDL_SCANCODE_RIGHT, PcKey::kRight},
    {SDL_SCANCODE_KP_DIVIDE, PcKey::kPadSlash},
    {SDL_SCANCODE_KP_MULTIPLY, PcKey::kPadStar},
    {SDL_SCANCODE_KP_MINUS, PcKey::kPadMinus},
    {SDL_SCANCODE_KP_PLUS, PcKey::kPadPlus},
    {SDL_SCANCODE_KP_ENTER, PcKey::kPadEnter},
    {SDL_SCANCODE_KP_0, PcKey::kPad0},
    {SDL_SCANCODE_KP_1, PcKey::kPad1},
    {SDL_SCANCODE_KP_2, PcKey::kPad2},
    {SDL_SCANCODE_KP_3, PcKey::kPad3},
    {SDL_SCANCODE_KP_4, PcKey::kPad4},
    {SDL_SCANCODE_KP_5, PcKey::kPad5},
    {SDL_SCANCODE_KP_6, PcKey::kPad6},
    {SDL_SCANCODE_KP_7, PcKey::kPad7},
    {SDL_SCANCODE_KP_8, PcKey::kPad8},
    {SDL_SCANCODE_KP_9, PcKey::kPad9},
    {SDL_SCANCODE_KP_PERIOD, PcKey::kPadDot},
    {SDL_SCANCODE_LSHIFT, KeyPlace::modifier()},
    {SDL_SCANCODE_RSHIFT, KeyPlace::modifier()},
    {SDL_SCANCODE_LCTRL, KeyPlace::modifier()},
    {SDL_SCANCODE_RCTRL, KeyPlace::modifier()},
    {SDL_SCANCODE_LALT, KeyPlace::modifier()},
    {SDL_SCANCODE_RALT, KeyPlace::modifier()},
    {SDL_SCANCODE_LGUI, KeyPlace::modifier()},
    {SDL_SCANCODE_RGUI, KeyPlace::modifier()},
    {SDL_SCANCODE_MODE, KeyPlace::modifier()},
    {SDL_SCANCODE_CAPSLOCK, KeyPlace::modifier()},
    {SDL_SCANCODE_NUMLOCKCLEAR, KeyPlace::modifier()},
    {SDL_SCANCODE_SCROLLLOCK, KeyPlace::modifier()},
    {SDL_SCANCODE_PRINTSCREEN, KeyPlace::nothing()},
    {SDL_SCANCODE_PAUSE, KeyPlace::nothing()},
    {SDL_SCANCODE_SYSREQ, KeyPlace::nothing()},
};

// Scan codes name positions, not the letters printed on the keys: on a French keyboard the key
// marked A reports SDL_SCANCODE_Q and so is found as kQ.
KeyPlace placeOf(SDL_Scancode scancode) {
  const auto* it = std::find_if(std::begin(kPlaces), std::end(kPlaces),
                                [scancode](const Place& p) { return p.scancode == scancode; });
  // A scan code without a row, such as that of F13, gives a default-made KeyPlace, so callers need
  // no separate check for a failed search.
  return it == std::end(kPlaces) ? KeyPlace{} : it->place;
}

}  // namespace

// Takes no modifiers, so the answer depends on the position alone: keypad 7 is kPad7 whether Num
// Lock is on or off.
std::optional<PcKey> pcKeyAt(SDL_Scancode scancode) {
  const KeyPlace place = placeOf(scancode);
  // The key is read only from a place of kind kPcKey; a place of another kind has no PC key to
  // report.
  if (place.kind != KeyPlace::Kind::kPcKey) return std::nullopt;
  return place.key;
}

KeyMeaning meaningOfKey(SDL_Scancode scancode, std::uint16_t keymod) {
  // Several of these masks join a left and a right bit, so the test is for any bit and not for
  // all. KMOD_CTRL is 0x00C0: with only the left Ctrl held, keymod has 0x0040, the result is
  // 0x0040, and ctrl is true. Comparing with the whole mask would ask for both keys at once.
  const auto has = [keymod](int bits) { return (keymod & bits) != 0; };
  return keys::meaningOfKey(keys::keyDownAt(placeOf(scancode), {.shift = has(KMOD_SHIFT),
                                                                .ctrl = has(KMOD_CTRL),
                                                                .alt = has(KMOD_ALT),
                                                                .numLock = has(KMOD_NUM),
                                                                .capsLock = has(KMOD_CAPS),
                                                                .altGraph = has(KMOD_MODE),
                                                                .desktopKey = has(KMOD_GUI)}));
}

// Gives the keystrokes in the order of the text. The result can be shorter than the text has
// characters, and is empty for empty text.
std::vector<pc::Keystroke> keystrokesForText(std::string_view utf8) {
  std::vector<pc::Keystroke> strokes;
  // A view of the caller's bytes, with nothing copied. The unsigned type matters because plain
  // char may be signed, which would make lead bytes such as 0xC3 negative.
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    // SDL gives well-formed UTF-8: what is not a character is skipped, and
    // a character cut short ends the text.
    const keys::Utf8Step step = keys::decodeUtf8(bytes.subspan(i));
    // Tested before i moves: for a text ending in a lone 0xC3 the loop stops there and returns the
    // strokes gathered so far.
    if (step.kind == keys::Utf8Step::Kind::kIncomplete) break;
    // Moves on before the kind is tested, since the skip below would otherwise decode the same
    // bytes again without end. In the bytes 61 C3 A9 (a, then e with an acute accent), i goes from
    // 0 to 1 to 3.
    i += step.length;
    if (step.kind != keys::Utf8Step::Kind::kCharacter) continue;
    // A character for which no keystroke is found is left out, and the text after it is still
    // taken.
    if (const auto stroke = keys::keystrokeForCharacter(step.codePoint)) strokes.push_back(*stroke);
  }
  return strokes;
}

}  // namespace front::window
