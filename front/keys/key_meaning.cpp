/*
 * Sorts a key press into one meaning by a chain of tests where the first match wins, so their
 * order is part of the rules. keyDownAt packs a front-end's separate flags into the KeyDown that
 * meaningOfKey reads. A kText result leaves the decision to the character, which
 * meaningOfCharacter turns into a keystroke.
 */
#include "front/keys/key_meaning.h"

namespace front::keys {

namespace {

using Kind = KeyMeaning::Kind;

bool isPcKey(const KeyPlace& place, PcKey key) {
  return place.kind == KeyPlace::Kind::kPcKey && place.key == key;
}

KeyMeaning meaningOfStroke(const std::optional<pc::Keystroke>& stroke) {
  if (!stroke) return {Kind::kNoKeystroke, {}};
  return {Kind::kKeystroke, *stroke};
}

}  // namespace

KeyDown keyDownAt(KeyPlace place, const HeldAtPress& held) {
  Modifier modifiers = Modifier::kNone;
  if (held.shift) modifiers = modifiers | Modifier::kShift;
  if (held.ctrl) modifiers = modifiers | Modifier::kCtrl;
  if (held.alt) modifiers = modifiers | Modifier::kAlt;
  return KeyDown{place, modifiers,
                 Locks{held.numLock ? NumLock::kOn : NumLock::kOff,
                       held.capsLock ? CapsLock::kOn : CapsLock::kOff},
                 held.altGraph, held.desktopKey};
}

KeyMeaning meaningOfKey(const KeyDown& down) {
  const bool shift = holds(down.held, Modifier::kShift), ctrl = holds(down.held, Modifier::kCtrl),
             alt = holds(down.held, Modifier::kAlt);
  const KeyPlace& place = down.place;
  if (place.kind == KeyPlace::Kind::kModifier) return {Kind::kModifier, {}};
  if (isPcKey(place, PcKey::kF11) && !shift && !ctrl && !alt) return {Kind::kFullScreen, {}};
  // Shift is not tested, so Shift-Alt-Enter switches too, while Ctrl-Alt-Enter falls through to
  // the tests below.
  if ((isPcKey(place, PcKey::kEnter) || isPcKey(place, PcKey::kPadEnter)) && alt && !ctrl) {
    return {Kind::kFullScreen, {}};
  }
  if (place.kind == KeyPlace::Kind::kNothing) return {Kind::kNoKeystroke, {}};
  // Comes before the desktop's key: with both held the result is kText.
  if (down.altGraph) return {Kind::kText, {}};
  if (down.desktopKey) return {Kind::kNoKeystroke, {}};
  // Must return before place.key is read, since a place without a PC key leaves it at its default,
  // kEsc.
  if (place.kind == KeyPlace::Kind::kOther) return {Kind::kText, {}};
  return meaningOfStroke(keystrokeFor(KeyPress{place.key, down.held, down.locks}));
}

KeyMeaning meaningOfCharacter(char32_t character) {
  return meaningOfStroke(keystrokeForCharacter(character));
}

}  // namespace front::keys
