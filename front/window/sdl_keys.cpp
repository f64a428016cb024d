/*
 * Sorts a key press by its place and modifiers, and turns typed text into keystrokes.
 * meaningOfKey() first takes out the keys that are not the show's, then finds the PC key with
 * pcKeyAt() and asks keystrokeFor() for its form under the held modifiers and locks. A press it
 * calls kText carries no keystroke: that key's characters come through keystrokesForText()
 * instead. Nothing is kept between calls.
 */
#include "front/window/sdl_keys.h"

#include <SDL_keycode.h>

#include "front/keys/utf8.h"
#include "front/terminal/cp437.h"

namespace front::window {

using keys::PcKey;

// Three runs of keys are mapped by their distance from the run's first key, the rest one by one.
// The runs need PcKey to keep the same order as SDL's scan codes: F5 is 4 after F1 in both.
std::optional<PcKey> pcKeyAt(SDL_Scancode scancode) {
  const auto after = [](PcKey first, int from, SDL_Scancode s) {
    return keys::keyAfter(first, static_cast<int>(s) - from);
  };
  if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) {
    return after(PcKey::kF1, SDL_SCANCODE_F1, scancode);
  }
  // SDL numbers the digit row 1 to 9 and then 0, as the keys lie, so 0 is the end of the range: it
  // comes out 9 keys after k1.
  if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_0) {
    return after(PcKey::k1, SDL_SCANCODE_1, scancode);
  }
  // The keypad's 0 follows its 9 in SDL's numbering but is left out of this run; it has a case of
  // its own below.
  if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9) {
    return after(PcKey::kPad1, SDL_SCANCODE_KP_1, scancode);
  }
  switch (scancode) {
    case SDL_SCANCODE_A:
      return PcKey::kA;
    case SDL_SCANCODE_B:
      return PcKey::kB;
    case SDL_SCANCODE_C:
      return PcKey::kC;
    case SDL_SCANCODE_D:
      return PcKey::kD;
    case SDL_SCANCODE_E:
      return PcKey::kE;
    case SDL_SCANCODE_F:
      return PcKey::kF;
    case SDL_SCANCODE_G:
      return PcKey::kG;
    case SDL_SCANCODE_H:
      return PcKey::kH;
    case SDL_SCANCODE_I:
      return PcKey::kI;
    case SDL_SCANCODE_J:
      return PcKey::kJ;
    case SDL_SCANCODE_K:
      return PcKey::kK;
    case SDL_SCANCODE_L:
      return PcKey::kL;
    case SDL_SCANCODE_M:
      return PcKey::kM;
    case SDL_SCANCODE_N:
      return PcKey::kN;
    case SDL_SCANCODE_O:
      return PcKey::kO;
    case SDL_SCANCODE_P:
      return PcKey::kP;
    case SDL_SCANCODE_Q:
      return PcKey::kQ;
    case SDL_SCANCODE_R:
      return PcKey::kR;
    case SDL_SCANCODE_S:
      return PcKey::kS;
    case SDL_SCANCODE_T:
      return PcKey::kT;
    case SDL_SCANCODE_U:
      return PcKey::kU;
    case SDL_SCANCODE_V:
      return PcKey::kV;
    case SDL_SCANCODE_W:
      return PcKey::kW;
    case SDL_SCANCODE_X:
      return PcKey::kX;
    case SDL_SCANCODE_Y:
      return PcKey::kY;
    case SDL_SCANCODE_Z:
      return PcKey::kZ;
    case SDL_SCANCODE_RETURN:
      return PcKey::kEnter;
    case SDL_SCANCODE_ESCAPE:
      return PcKey::kEsc;
    case SDL_SCANCODE_BACKSPACE:
      return PcKey::kBackspace;
    case SDL_SCANCODE_TAB:
      return PcKey::kTab;
    case SDL_SCANCODE_SPACE:
      return PcKey::kSpace;
    case SDL_SCANCODE_MINUS:
      return PcKey::kMinus;
    case SDL_SCANCODE_EQUALS:
      return PcKey::kEquals;
    case SDL_SCANCODE_LEFTBRACKET:
      return PcKey::kLeftBracket;
    case SDL_SCANCODE_RIGHTBRACKET:
      return PcKey::kRightBracket;
    // The key beside Enter: backslash on the US keyboard, the same place
    // (scan code 2Bh) on ISO keyboards.
    case SDL_SCANCODE_BACKSLASH:
    case SDL_SCANCODE_NONUSHASH:
      return PcKey::kBackslash;
    case SDL_SCANCODE_SEMICOLON:
      return PcKey::kSemicolon;
    case SDL_SCANCODE_APOSTROPHE:
      return PcKey::kApostrophe;
    case SDL_SCANCODE_GRAVE:
      return PcKey::kBackquote;
    case SDL_SCANCODE_COMMA:
      return PcKey::kComma;
    case SDL_SCANCODE_PERIOD:
      return PcKey::kPeriod;
    case SDL_SCANCODE_SLASH:
      return PcKey::kSlash;
    case SDL_SCANCODE_INSERT:
      return PcKey::kInsert;
    case SDL_SCANCODE_DELETE:
      return PcKey::kDelete;
    case SDL_SCANCODE_HOME:
      return PcKey::kHome;
    case SDL_SCANCODE_END:
      return PcKey::kEnd;
    case SDL_SCANCODE_PAGEUP:
      return PcKey::kPageUp;
    case SDL_SCANCODE_PAGEDOWN:
      return PcKey::kPageDown;
    case SDL_SCANCODE_UP:
      return PcKey::kUp;
    case SDL_SCANCODE_LEFT:
      return PcKey::kLeft;
    case SDL_SCANCODE_DOWN:
      return PcKey::kDown;
    case SDL_SCANCODE_RIGHT:
      return PcKey::kRight;
    case SDL_SCANCODE_KP_DIVIDE:
      return PcKey::kPadSlash;
    case SDL_SCANCODE_KP_MULTIPLY:
      return PcKey::kPadStar;
    case SDL_SCANCODE_KP_MINUS:
      return PcKey::kPadMinus;
    case SDL_SCANCODE_KP_PLUS:
      return PcKey::kPadPlus;
    case SDL_SCANCODE_KP_ENTER:
      return PcKey::kPadEnter;
    case SDL_SCANCODE_KP_0:
      return PcKey::kPad0;
    case SDL_SCANCODE_KP_PERIOD:
      return PcKey::kPadDot;
    // No PC key at this place. meaningOfKey() turns this into kText, so a key such as the 102nd of
    // ISO keyboards is still heard through the text it types.
    default:
      return std::nullopt;
  }
}

namespace {

// SDL_SCANCODE_MODE is among these so that pressing a mode key by itself counts as a modifier and
// not as a key whose text is awaited.
bool isModifierOrLock(SDL_Scancode scancode) {
  switch (scancode) {
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_RSHIFT:
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL:
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_RALT:
    case SDL_SCANCODE_LGUI:
    case SDL_SCANCODE_RGUI:
    case SDL_SCANCODE_MODE:
    case SDL_SCANCODE_CAPSLOCK:
    case SDL_SCANCODE_NUMLOCKCLEAR:
    case SDL_SCANCODE_SCROLLLOCK:
      return true;
    default:
      return false;
  }
}

// Keys of the 101-key keyboard that the BIOS keeps to itself: Print
// Screen, Pause (and Break), which give no keystroke.
bool isBiosOwn(SDL_Scancode scancode) {
  return scancode == SDL_SCANCODE_PRINTSCREEN || scancode == SDL_SCANCODE_PAUSE ||
         scancode == SDL_SCANCODE_SYSREQ;
}

}  // namespace

// The order of the tests matters, as the first that fits decides. Modifiers go first, so that
// Shift pressed while a GUI key is down is still kModifier. The window's keys go before the
// lookup, since pcKeyAt() knows F11 and Enter too and would give them to the show.
KeyMeaning meaningOfKey(SDL_Scancode scancode, std::uint16_t keymod) {
  using Kind = KeyMeaning::Kind;
  // Each of these masks covers the left and the right key, so either one counts.
  const bool shift = (keymod & KMOD_SHIFT) != 0, ctrl = (keymod & KMOD_CTRL) != 0,
             alt = (keymod & KMOD_ALT) != 0;
  if (isModifierOrLock(scancode)) return {Kind::kModifier, {}};
  // Only the bare key is the window's: Shift-F11 goes on to the lookup and can reach the show.
  if (scancode == SDL_SCANCODE_F11 && !shift && !ctrl && !alt) return {Kind::kWindow, {}};
  // Shift makes no difference here, but with Ctrl held as well the key goes on as a PC key.
  if ((scancode == SDL_SCANCODE_RETURN || scancode == SDL_SCANCODE_KP_ENTER) && alt && !ctrl) {
    return {Kind::kWindow, {}};
  }
  // pcKeyAt() has no entry for these, so without this test they would come out as kText.
  if (isBiosOwn(scancode)) return {Kind::kNoKeystroke, {}};
  // AltGr types what the layout puts there; the desktop's own keys (GUI)
  // are no PC key's.
  if ((keymod & KMOD_MODE) != 0) return {Kind::kText, {}};
  if ((keymod & KMOD_GUI) != 0) return {Kind::kNoKeystroke, {}};
  const auto key = pcKeyAt(scancode);
  if (!key) return {Kind::kText, {}};
  keys::Modifier held = keys::Modifier::kNone;
  if (shift) held = held | keys::Modifier::kShift;
  if (ctrl) held = held | keys::Modifier::kCtrl;
  if (alt) held = held | keys::Modifier::kAlt;
  // The locks are passed apart from the held keys and whatever the key is; keystrokeFor() is left
  // to work out what they change.
  const keys::Locks locks{(keymod & KMOD_NUM) != 0 ? keys::NumLock::kOn : keys::NumLock::kOff,
                          (keymod & KMOD_CAPS) != 0 ? keys::CapsLock::kOn : keys::CapsLock::kOff};
  const auto stroke = keys::keystrokeFor(*key, held, locks);
  // The key exists but has no keystroke in this form. It is not kText, so the caller is not sent
  // to the typed text for it.
  if (!stroke) return {Kind::kNoKeystroke, {}};
  return {Kind::kKeystroke, *stroke};
}

// Gives the strokes in the order of the text, at most one for each character. For example, the
// bytes C3h A9h decode to U+00E9, which is 82h in code page 437, so the stroke is scan code 00h
// with code 82h.
std::vector<pc::Keystroke> keystrokesForText(std::string_view utf8) {
  std::vector<pc::Keystroke> strokes;
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    // SDL gives well-formed UTF-8: what is not a character is skipped, and
    // a character cut short ends the text.
    const keys::Utf8Step step = keys::decodeUtf8(bytes.subspan(i));
    if (step.kind == keys::Utf8Step::Kind::kIncomplete) break;
    // Moved on before the kind is looked at, so that skipped bytes are passed too; otherwise the
    // loop would decode them again without end.
    i += step.length;
    if (step.kind != keys::Utf8Step::Kind::kCharacter) continue;
    const char32_t cp = step.codePoint;
    if (cp < 0x80) {
      // An ASCII code that no key types adds nothing.
      if (const auto typing = keys::keyTyping(static_cast<std::uint8_t>(cp))) {
        // The form is dereferenced unchecked: keyTyping() must name one that the key has.
        strokes.push_back(*keys::keyForms(typing->key)[typing->form]);
      }
    } else if (const auto code = pc::host::unicodeToCp437(cp)) {
      strokes.push_back(pc::Keystroke{0x00, *code});
    }
  }
  return strokes;
}

}  // namespace front::window
