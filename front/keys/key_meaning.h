// What a key pressed in a window or on a page means for the show.
//
// A desktop names each key by its place on the keyboard (SDL's scan code, a
// key event's KeyboardEvent.code), whatever the layout says it types. Each
// front-end turns its names into a KeyPlace with a table of its own; the
// rest is decided here, the same for both:
//
// - Shift, Ctrl, Alt, AltGr, the desktop's key and the locks give nothing
//   of their own;
// - F11 (with neither Shift, Ctrl nor Alt) and Alt-Enter (on either Enter
//   key, without Ctrl) are the front-end's own: they switch to the whole
//   screen and back, and never reach the show;
// - the keys the BIOS keeps to itself (Print Screen, Pause) give nothing;
// - with AltGr held, and for a key the 101-key keyboard does not have (the
//   102nd key of ISO keyboards, the keys of other layouts), the character
//   the key types decides (keystrokeForCharacter);
// - with the desktop's own key held (GUI, Meta) no PC key is pressed;
// - any other key is the PC key at its place, and the BIOS's form of it
//   for Shift, Ctrl and Alt, under the Num Lock and Caps Lock the desktop
//   reports.
#pragma once

#include <cstdint>

#include "front/keys/keystrokes.h"
#include "front/keys/pc_keyboard.h"
#include "platform/pc.h"

namespace front::keys {

// A place on the keyboard, as the PC keyboard has it.
struct KeyPlace {
  enum class Kind : std::uint8_t {
    kPcKey,     // a key of the 101-key keyboard: `key`
    kModifier,  // Shift, Ctrl, Alt, AltGr, the desktop's key, the locks
    kNothing,   // a key that gives no keystroke (Print Screen, Pause)
    kOther,     // a key the PC keyboard does not have: its character decides
  };
  Kind kind = Kind::kOther;
  PcKey key = PcKey::kEsc;  // for kPcKey

  static constexpr KeyPlace pc(PcKey key) { return KeyPlace{Kind::kPcKey, key}; }
  static constexpr KeyPlace modifier() { return KeyPlace{Kind::kModifier}; }
  static constexpr KeyPlace nothing() { return KeyPlace{Kind::kNothing}; }
  friend bool operator==(const KeyPlace&, const KeyPlace&) = default;
};

// A key pressed, with what the desktop reports held along with it.
struct KeyDown {
  KeyPlace place;
  Modifier held = Modifier::kNone;  // Shift, Ctrl, Alt
  Locks locks{};
  bool altGraph = false;    // AltGr: the layout's character decides
  bool desktopKey = false;  // the desktop's own key (GUI, Meta)
};

struct KeyMeaning {
  enum class Kind : std::uint8_t {
    kKeystroke,    // `key` for the show
    kNoKeystroke,  // a key that gives nothing in this form (Ctrl-1, Print Screen)
    kModifier,     // a modifier or a lock: nothing of its own
    kFullScreen,   // the front-end's own: the whole screen on or off
    kText,         // the character the key types decides
  };
  Kind kind = Kind::kNoKeystroke;
  pc::Keystroke key{};
  friend bool operator==(const KeyMeaning&, const KeyMeaning&) = default;
};

KeyMeaning meaningOfKey(const KeyDown& down);

// What a front-end's event says was held at a key press, each as a flag.
struct HeldAtPress {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool numLock = false;
  bool capsLock = false;
  bool altGraph = false;
  bool desktopKey = false;
};

// The key down at `place` with those held.
KeyDown keyDownAt(KeyPlace place, const HeldAtPress& held);

// What a character typed means: its keystroke, or none for no character
// (0) or one code page 437 lacks.
KeyMeaning meaningOfCharacter(char32_t character);

}  // namespace front::keys
