// Keys pressed on the page, as the PC's keyboard gives them.
//
// A keyboard event names its key by its place on the keyboard
// (KeyboardEvent.code), whatever the layout says it types; the place is the
// key of the US 101-key keyboard there, and the BIOS's forms of that key
// give the keystroke, chosen by Shift, Ctrl and Alt and by the Num Lock and
// Caps Lock the event reports. This file only names the places; what a key
// means is decided in front/keys/key_meaning.h, the same for the page and
// the window. Two keys are the page's own and
// never reach the show: F11 and Alt-Enter switch the picture to the whole
// screen and back, as in the desktop window.
//
// A key the PC's keyboard does not have (the 102nd key of ISO keyboards,
// the keys of other layouts), or one typed with AltGr, is taken from the
// character it types instead (KeyboardEvent.key): ASCII as the US key that
// types it, a character beyond ASCII as its code page 437 code with scan code
// 00h, the way the BIOS gives a code typed with Alt and the keypad.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "front/keys/key_meaning.h"
#include "front/keys/pc_keyboard.h"
#include "platform/pc.h"

namespace front::web {

// The modifier state of a keyboard event, as bits.
namespace modifier {
inline constexpr std::uint8_t kShift = 1;      // shiftKey
inline constexpr std::uint8_t kCtrl = 2;       // ctrlKey
inline constexpr std::uint8_t kAlt = 4;        // altKey
inline constexpr std::uint8_t kMeta = 8;       // metaKey: the desktop's own key
inline constexpr std::uint8_t kAltGraph = 16;  // getModifierState("AltGraph")
inline constexpr std::uint8_t kNumLock = 32;   // getModifierState("NumLock")
inline constexpr std::uint8_t kCapsLock = 64;  // getModifierState("CapsLock")
}  // namespace modifier

// The PC key at a KeyboardEvent.code, if the 101-key keyboard has one there.
std::optional<keys::PcKey> pcKeyAt(std::string_view code);

// What a key press means (the front-end's own, kFullScreen: the whole
// screen on or off). A page's key is never kText: the character it types
// has decided already.
using keys::KeyMeaning;

// What a key press means, from its code, the character it types (the one
// code point of KeyboardEvent.key, 0 when the key names no character: "Enter",
// "Dead") and its modifier bits.
KeyMeaning meaningOfKey(std::string_view code, char32_t typed, std::uint8_t modifiers);

}  // namespace front::web
