// Keys pressed in the window, as the PC's keyboard gives them.
//
// SDL names each key by its place on the keyboard (its scan code), whatever
// the layout says it types; the place is the key of the US 101-key keyboard
// there, and the BIOS's forms of that key give the keystroke, chosen by
// Shift, Ctrl and Alt and by the Num Lock and Caps Lock the desktop keeps.
// This file only names the places; what a key means is decided in
// front/keys/key_meaning.h, the same for the window and the page. Two keys are the window's own and
// never reach the show: F11 and Alt-Enter switch between a window and the whole screen.
//
// A key the PC's keyboard does not have (the 102nd key of ISO keyboards,
// the keys of other layouts and of input methods), or one typed with AltGr,
// is taken from the text it types instead (SDL_TEXTINPUT): ASCII as the US
// key that types it, a character beyond ASCII as its code page 437 code with
// scan code 00h, the way the BIOS gives a code typed with Alt and the
// keypad.
#pragma once

#include <SDL_scancode.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "front/keys/key_meaning.h"
#include "front/keys/pc_keyboard.h"
#include "platform/pc.h"

namespace front::window {

// The PC key at a scan code's place, if the 101-key keyboard has one there.
std::optional<keys::PcKey> pcKeyAt(SDL_Scancode scancode);

// What a key press means (the front-end's own, kFullScreen: the whole
// screen on or off; kText: not a PC key, the text it types decides).
using keys::KeyMeaning;

// What a key press means, from its scan code and SDL's modifier state
// (SDL_Keymod bits: KMOD_SHIFT, KMOD_CTRL, KMOD_ALT, KMOD_NUM, KMOD_CAPS,
// KMOD_MODE, KMOD_GUI).
KeyMeaning meaningOfKey(SDL_Scancode scancode, std::uint16_t keymod);

// The keystrokes a text typed gives (UTF-8, as SDL_TEXTINPUT has it);
// characters code page 437 lacks give none.
std::vector<pc::Keystroke> keystrokesForText(std::string_view utf8);

}  // namespace front::window
