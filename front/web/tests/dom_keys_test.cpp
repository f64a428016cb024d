// Keys pressed on the page as the PC keyboard's keystrokes: the places of
// KeyboardEvent.code through the key table, the page's own keys, and the
// character typed for what the PC keyboard has no key for.
#include "front/web/dom_keys.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

namespace front::web {
namespace {

using Kind = KeyMeaning::Kind;
using pc::Keystroke;
namespace m = modifier;

// One key press and the meaning it must have. `name` also becomes the name of the gtest case once
// its punctuation is turned to underscores, so two names differing just in punctuation would
// clash.
struct Case {
  const char* name;
  // The place of the key, not its label; an empty string is a press with no place, which can then
  // be known by its character alone.
  const char* code;
  // 0 for a press that types nothing. It is a full code point because some rows type characters
  // outside ASCII, such as the euro sign U+20AC.
  char32_t typed;
  // Bits of `modifier` joined with |, the lock states among them: Num Lock and Caps Lock count
  // here as being on, not as being pressed.
  std::uint8_t modifiers;
  KeyMeaning expected;
};

// Scan code first, then character. A character of 0x00 is a keystroke that types nothing, as F1
// does with scan code 0x3B, so it is still a keystroke and differs from kNothing.
KeyMeaning stroke(std::uint8_t scan, std::uint8_t character) {
  return KeyMeaning{Kind::kKeystroke, Keystroke{scan, character}};
}
// What F11 and Alt with either Enter must give: the page takes these presses for its full screen,
// so no keystroke comes of them. Adding Shift to F11, or Ctrl to Alt Enter, makes them keystrokes
// again.
const KeyMeaning kPageOwn{Kind::kFullScreen, {}};
const KeyMeaning kNothing{Kind::kNoKeystroke, {}};
// Kept apart from kNothing: the Shift, AltGr and Num Lock keys pressed by themselves, against
// presses that are simply left without a keystroke.
const KeyMeaning kModifierKey{Kind::kModifier, {}};

class DomKeys : public ::testing::TestWithParam<Case> {};

// The call gets the place, the typed character and the modifiers in force at that press, so each
// row has to state its own Shift or lock bits; nothing is pressed beforehand to set them up.
TEST_P(DomKeys, MeanWhatThePcKeyboardGives) {
  const Case& c = GetParam();
  EXPECT_EQ(meaningOfKey(c.code, c.typed, c.modifiers), c.expected);
}

// Most visible on the keypad: Numpad7 gives '7' with this bit, and character 0x00 without it or
// with Shift added. Letters must ignore it, as the first row checks.
constexpr std::uint8_t kNum = m::kNumLock;

// For a key with a place, the place and modifiers decide: Ctrl with C gives 0x03, the letter's
// position in the alphabet, and Caps Lock with Shift cancel out to a small 'a'. Modifiers can
// change the scan code too: F1 is 0x3B, but Ctrl F10 is 0x67. Under AltGr, or without a place, the
// typed character decides instead: '@' becomes the PC's Shift 2, scan code 0x03, while é has no PC
// key and comes with scan code 0 and its code page 437 byte, 0x82. The euro sign is not in that
// code page, so it gives nothing.
INSTANTIATE_TEST_SUITE_P(
    Keys, DomKeys,
    ::testing::Values(
        Case{"a", "KeyA", 'a', kNum, stroke(0x1E, 'a')},
        Case{"Shift a", "KeyA", 'A', kNum | m::kShift, stroke(0x1E, 'A')},
        Case{"a with Caps Lock", "KeyA", 'A', m::kCapsLock, stroke(0x1E, 'A')},
        Case{"Shift a with Caps Lock", "KeyA", 'a', m::kCapsLock | m::kShift, stroke(0x1E, 'a')},
        // The place decides, not the layout: the key right of Tab on a
        // French keyboard types 'a' and is the PC's Q.
        Case{"the place of Q typing a", "KeyQ", 'a', kNum, stroke(0x10, 'q')},
        Case{"Ctrl c", "KeyC", 'c', m::kCtrl, stroke(0x2E, 0x03)},
        Case{"Alt x", "KeyX", 'x', m::kAlt, stroke(0x2D, 0x00)},
        Case{"Ctrl Shift a is Ctrl a", "KeyA", 'A', m::kCtrl | m::kShift, stroke(0x1E, 0x01)},
        Case{"Shift 2", "Digit2", '@', m::kShift, stroke(0x03, '@')},
        Case{"Ctrl 1 gives nothing", "Digit1", '1', m::kCtrl, kNothing},
        Case{"Alt 0", "Digit0", '0', m::kAlt, stroke(0x81, 0x00)},
        Case{"backquote", "Backquote", '`', 0, stroke(0x29, '`')},
        Case{"the key beside Enter", "Backslash", '#', m::kShift, stroke(0x2B, '|')},
        Case{"Enter", "Enter", 0, 0, stroke(0x1C, 0x0D)},
        Case{"Ctrl Enter", "Enter", 0, m::kCtrl, stroke(0x1C, 0x0A)},
        Case{"Esc", "Escape", 0, 0, stroke(0x01, 0x1B)},
        Case{"Shift Tab", "Tab", 0, m::kShift, stroke(0x0F, 0x00)},
        Case{"Backspace", "Backspace", 0, 0, stroke(0x0E, 0x08)},
        Case{"Space", "Space", ' ', 0, stroke(0x39, ' ')},
        Case{"F1", "F1", 0, 0, stroke(0x3B, 0x00)},
        Case{"Ctrl F10", "F10", 0, m::kCtrl, stroke(0x67, 0x00)},
        Case{"F12", "F12", 0, 0, stroke(0x86, 0x00)},
        Case{"grey Home", "Home", 0, kNum, stroke(0x47, 0xE0)},
        Case{"grey Ctrl Left", "ArrowLeft", 0, m::kCtrl, stroke(0x73, 0xE0)},
        Case{"grey Alt Delete", "Delete", 0, m::kAlt, stroke(0xA3, 0x00)},
        Case{"grey Page Down", "PageDown", 0, 0, stroke(0x51, 0xE0)},
        Case{"keypad 7 with Num Lock", "Numpad7", '7', kNum, stroke(0x47, '7')},
        Case{"keypad 7 without Num Lock", "Numpad7", 0, 0, stroke(0x47, 0x00)},
        Case{"keypad Shift 7 with Num Lock", "Numpad7", 0, kNum | m::kShift, stroke(0x47, 0x00)},
        Case{"keypad dot", "NumpadDecimal", '.', kNum, stroke(0x53, '.')},
        Case{"keypad Enter", "NumpadEnter", 0, 0, stroke(0xE0, 0x0D)},
        Case{"keypad slash", "NumpadDivide", '/', 0, stroke(0xE0, '/')},
        Case{"keypad Alt 5 composes", "Numpad5", '5', kNum | m::kAlt, kNothing},
        // The page's own keys.
        Case{"F11", "F11", 0, kNum, kPageOwn}, Case{"Alt Enter", "Enter", 0, m::kAlt, kPageOwn},
        Case{"Alt keypad Enter", "NumpadEnter", 0, m::kAlt, kPageOwn},
        Case{"Shift F11 is the show's", "F11", 0, m::kShift, stroke(0x87, 0x00)},
        Case{"Ctrl Alt Enter is the show's", "Enter", 0, m::kCtrl | m::kAlt, stroke(0x1C, 0x00)},
        // Keys of no keystroke of their own.
        Case{"Shift", "ShiftLeft", 0, m::kShift, kModifierKey},
        Case{"AltGr alone", "AltRight", 0, m::kAltGraph, kModifierKey},
        Case{"Num Lock", "NumLock", 0, kNum, kModifierKey},
        Case{"Print Screen", "PrintScreen", 0, 0, kNothing},
        Case{"the menu key", "ContextMenu", 0, 0, kNothing},
        Case{"a with the desktop's key", "KeyA", 'a', m::kMeta, kNothing},
        // Keys the 101-key keyboard does not have, and AltGr: their text.
        Case{"the ISO keyboard's 102nd key", "IntlBackslash", '<', 0, stroke(0x33, '<')},
        Case{"AltGr q typing @", "KeyQ", '@', m::kAltGraph | m::kCtrl | m::kAlt, stroke(0x03, '@')},
        Case{"AltGr e typing the euro sign", "KeyE", U'\u20AC', m::kAltGraph, kNothing},
        Case{"a key of another layout typing e acute", "IntlRo", U'\u00E9', 0, stroke(0x00, 0x82)},
        Case{"a dead key", "BracketLeft", 0, m::kAltGraph, kNothing},
        Case{"a virtual keyboard's key with no code", "", U'\u00F1', 0, stroke(0x00, 0xA4)}),
    [](const ::testing::TestParamInfo<Case>& param) {
      // gtest accepts only letters, digits and underscores in these names, and they must be unique
      // within the suite. "Shift a" becomes Shift_a, for example.
      std::string name;
      for (const char* p = param.param.name; *p != 0; ++p) {
        // The cast matters where char is signed: isalnum is undefined for negative values other
        // than EOF.
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      }
      return name;
    });

// Checks that the listed codes and the PC keys pair off one to one. A code that leads to no key
// stops the test, and two codes leading to the same key leave the set smaller than the count.
TEST(DomKeys, EveryKeyOfThePcKeyboardHasOnePlace) {
  // KeyboardEvent.code of every key of the 101-key keyboard, as browsers name them.
  std::set<keys::PcKey> reached;
  // Counts the codes tried, while `reached` keeps each key once; comparing both with kPcKeyCount
  // tells a shared key from a list of the wrong length.
  int places = 0;
  // The list has 90 codes, so the checks after the loop need kPcKeyCount to be 90 too; a key added
  // to the table needs its code added here. Shift, Ctrl, Alt and the lock keys are not in it, as
  // they have no keystroke of their own.
  for (const char* code : {"Escape",
                           "F1",
                           "F2",
                           "F3",
                           "F4",
                           "F5",
                           "F6",
                           "F7",
                           "F8",
                           "F9",
                           "F10",
                           "F11",
                           "F12",
                           "Backquote",
                           "Digit1",
                           "Digit2",
                           "Digit3",
                           "Digit4",
                           "Digit5",
                           "Digit6",
                           "Digit7",
                           "Digit8",
                           "Digit9",
                           "Digit0",
                           "Minus",
                           "Equal",
                           "Backspace",
                           "Tab",
                           "KeyQ",
                           "KeyW",
                           "KeyE",
                           "KeyR",
                           "KeyT",
                           "KeyY",
                           "KeyU",
                           "KeyI",
                           "KeyO",
                           "KeyP",
                           "BracketLeft",
                           "BracketRight",
                           "Backslash",
                           "KeyA",
                           "KeyS",
                           "KeyD",
                           "KeyF",
                           "KeyG",
                           "KeyH",
                           "KeyJ",
                           "KeyK",
                           "KeyL",
                           "Semicolon",
                           "Quote",
                           "Enter",
                           "KeyZ",
                           "KeyX",
                           "KeyC",
                           "KeyV",
                           "KeyB",
                           "KeyN",
                           "KeyM",
                           "Comma",
                           "Period",
                           "Slash",
                           "Space",
                           "Insert",
                           "Delete",
                           "Home",
                           "End",
                           "PageUp",
                           "PageDown",
                           "ArrowUp",
                           "ArrowLeft",
                           "ArrowDown",
                           "ArrowRight",
                           "NumpadDivide",
                           "NumpadMultiply",
                           "NumpadSubtract",
                           "NumpadAdd",
                           "NumpadEnter",
                           "Numpad0",
                           "Numpad1",
                           "Numpad2",
                           "Numpad3",
                           "Numpad4",
                           "Numpad5",
                           "Numpad6",
                           "Numpad7",
                           "Numpad8",
                           "Numpad9",
                           "NumpadDecimal"}) {
    const auto key = pcKeyAt(code);
    // Must be an ASSERT, since the next step dereferences the optional; the code is printed to
    // show which one has no place.
    ASSERT_TRUE(key) << code;
    reached.insert(*key);
    ++places;
  }
  EXPECT_EQ(reached.size(), keys::kPcKeyCount);
  EXPECT_EQ(static_cast<std::size_t>(places), keys::kPcKeyCount);
  // Codes that must lead to no PC key. The match is exact, so "keya" fails where "KeyA" works.
  // Having no place here doesn't make a key dead: IntlBackslash still gives a keystroke in the
  // table above, through the '<' it types.
  for (const char* other : {"IntlBackslash", "IntlYen", "NumpadEqual", "ShiftLeft", "", "keya"}) {
    EXPECT_FALSE(pcKeyAt(other)) << other;
  }
}

}  // namespace
}  // namespace front::web
