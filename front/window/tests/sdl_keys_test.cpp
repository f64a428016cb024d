// Keys pressed in the window as the PC keyboard's keystrokes: SDL's scan
// codes and modifier state through the key table, the window's own keys,
// and text for what the PC keyboard has no key for.
#include "front/window/sdl_keys.h"

#include <SDL_keycode.h>
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

namespace front::window {
namespace {

using Kind = KeyMeaning::Kind;
using pc::Keystroke;

// One row of the table below. The name does double duty: it labels a failing case and, cleaned up,
// becomes part of the test's name, so two rows must not share one.
struct Case {
  const char* name;
  SDL_Scancode scancode;
  std::uint16_t keymod;
  KeyMeaning expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failing row would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// The scan code comes first and the character second, as in Keystroke. Both are plain bytes, so
// swapped arguments still compile. A character of 00h stands for a key that types none, such as F1
// at 3Bh.
KeyMeaning stroke(std::uint8_t scan, std::uint8_t character) {
  return KeyMeaning{Kind::kKeystroke, Keystroke{scan, character}};
}
// These four carry an empty keystroke, since the kind alone is the answer.
const KeyMeaning kWindowOwn{Kind::kFullScreen, {}};
const KeyMeaning kNothing{Kind::kNoKeystroke, {}};
const KeyMeaning kModifierKey{Kind::kModifier, {}};
const KeyMeaning kByText{Kind::kText, {}};

// The fixture holds no state. The table's suite is registered as Keys/ScanCodes, so the plain
// TEST(ScanCodes, ...) further down is a separate suite and needs no parameter.
class ScanCodes : public ::testing::TestWithParam<Case> {};

TEST_P(ScanCodes, MeanWhatThePcKeyboardGives) {
  const Case& c = GetParam();
  EXPECT_EQ(meaningOfKey(c.scancode, c.keymod), c.expected);
}

// It must stay constexpr: kNum | KMOD_RSHIFT is promoted to int, and only a constant that fits may
// go back into the 16-bit field inside braces.
constexpr std::uint16_t kNum = KMOD_NUM;

// The rows pair up to show which modifier wins. Shift undoes Caps Lock for letters and Num Lock
// for the keypad: keypad 7 gives '7' with Num Lock, but 00h with Shift added. Ctrl outranks Shift.
// The grey Home shares scan code 47h with keypad 7, and its character E0h tells them apart,
// whatever Num Lock says.
INSTANTIATE_TEST_SUITE_P(
    Keys, ScanCodes,
    ::testing::Values(
        Case{"a", SDL_SCANCODE_A, kNum, stroke(0x1E, 'a')},
        Case{"Shift a", SDL_SCANCODE_A, kNum | KMOD_RSHIFT, stroke(0x1E, 'A')},
        Case{"a with Caps Lock", SDL_SCANCODE_A, KMOD_CAPS, stroke(0x1E, 'A')},
        Case{"Shift a with Caps Lock", SDL_SCANCODE_A, KMOD_CAPS | KMOD_LSHIFT, stroke(0x1E, 'a')},
        Case{"Ctrl c", SDL_SCANCODE_C, KMOD_LCTRL, stroke(0x2E, 0x03)},
        Case{"Alt x", SDL_SCANCODE_X, KMOD_LALT, stroke(0x2D, 0x00)},
        Case{"right Alt x", SDL_SCANCODE_X, KMOD_RALT, stroke(0x2D, 0x00)},
        Case{"Ctrl Shift a is Ctrl a", SDL_SCANCODE_A, KMOD_LCTRL | KMOD_LSHIFT,
             stroke(0x1E, 0x01)},
        Case{"Shift 2", SDL_SCANCODE_2, KMOD_LSHIFT, stroke(0x03, '@')},
        Case{"Ctrl 1 gives nothing", SDL_SCANCODE_1, KMOD_LCTRL, kNothing},
        Case{"Alt 0", SDL_SCANCODE_0, KMOD_LALT, stroke(0x81, 0x00)},
        Case{"grave", SDL_SCANCODE_GRAVE, 0, stroke(0x29, '`')},
        Case{"backslash", SDL_SCANCODE_BACKSLASH, 0, stroke(0x2B, '\\')},
        Case{"the ISO key beside Enter", SDL_SCANCODE_NONUSHASH, KMOD_LSHIFT, stroke(0x2B, '|')},
        Case{"Enter", SDL_SCANCODE_RETURN, 0, stroke(0x1C, 0x0D)},
        Case{"Ctrl Enter", SDL_SCANCODE_RETURN, KMOD_LCTRL, stroke(0x1C, 0x0A)},
        Case{"Esc", SDL_SCANCODE_ESCAPE, 0, stroke(0x01, 0x1B)},
        Case{"Shift Tab", SDL_SCANCODE_TAB, KMOD_LSHIFT, stroke(0x0F, 0x00)},
        Case{"Backspace", SDL_SCANCODE_BACKSPACE, 0, stroke(0x0E, 0x08)},
        Case{"F1", SDL_SCANCODE_F1, 0, stroke(0x3B, 0x00)},
        Case{"Ctrl F10", SDL_SCANCODE_F10, KMOD_RCTRL, stroke(0x67, 0x00)},
        Case{"F12", SDL_SCANCODE_F12, 0, stroke(0x86, 0x00)},
        Case{"grey Home", SDL_SCANCODE_HOME, kNum, stroke(0x47, 0xE0)},
        Case{"grey Ctrl Left", SDL_SCANCODE_LEFT, KMOD_LCTRL, stroke(0x73, 0xE0)},
        Case{"grey Alt Delete", SDL_SCANCODE_DELETE, KMOD_LALT, stroke(0xA3, 0x00)},
        Case{"grey Page Down", SDL_SCANCODE_PAGEDOWN, 0, stroke(0x51, 0xE0)},
        Case{"keypad 7 with Num Lock", SDL_SCANCODE_KP_7, kNum, stroke(0x47, '7')},
        Case{"keypad 7 without Num Lock", SDL_SCANCODE_KP_7, 0, stroke(0x47, 0x00)},
        Case{"keypad Shift 7 with Num Lock", SDL_SCANCODE_KP_7, kNum | KMOD_LSHIFT,
             stroke(0x47, 0x00)},
        Case{"keypad 0", SDL_SCANCODE_KP_0, kNum, stroke(0x52, '0')},
        Case{"keypad dot", SDL_SCANCODE_KP_PERIOD, kNum, stroke(0x53, '.')},
        Case{"keypad Enter", SDL_SCANCODE_KP_ENTER, 0, stroke(0xE0, 0x0D)},
        Case{"keypad slash", SDL_SCANCODE_KP_DIVIDE, 0, stroke(0xE0, '/')},
        Case{"keypad star", SDL_SCANCODE_KP_MULTIPLY, 0, stroke(0x37, '*')},
        Case{"keypad Alt 5 composes", SDL_SCANCODE_KP_5, kNum | KMOD_LALT, kNothing},
        // The window's own keys.
        Case{"F11", SDL_SCANCODE_F11, kNum, kWindowOwn},
        Case{"Alt Enter", SDL_SCANCODE_RETURN, KMOD_LALT, kWindowOwn},
        Case{"Alt keypad Enter", SDL_SCANCODE_KP_ENTER, KMOD_RALT, kWindowOwn},
        Case{"Shift F11 is the show's", SDL_SCANCODE_F11, KMOD_LSHIFT, stroke(0x87, 0x00)},
        Case{"Ctrl Alt Enter is the show's", SDL_SCANCODE_RETURN, KMOD_LCTRL | KMOD_LALT,
             stroke(0x1C, 0x00)},
        // Keys of no keystroke of their own.
        Case{"Shift", SDL_SCANCODE_LSHIFT, 0, kModifierKey},
        Case{"Num Lock", SDL_SCANCODE_NUMLOCKCLEAR, kNum, kModifierKey},
        Case{"Print Screen", SDL_SCANCODE_PRINTSCREEN, 0, kNothing},
        Case{"a with the desktop's key", SDL_SCANCODE_A, KMOD_LGUI, kNothing},
        // Keys the 101-key keyboard does not have, and AltGr: their text.
        Case{"the ISO keyboard's 102nd key", SDL_SCANCODE_NONUSBACKSLASH, 0, kByText},
        Case{"an international key", SDL_SCANCODE_INTERNATIONAL1, 0, kByText},
        Case{"AltGr q", SDL_SCANCODE_Q, KMOD_MODE, kByText}),
    [](const ::testing::TestParamInfo<Case>& param) {
      // GoogleTest accepts only letters, digits and underscores here, so "Shift a" becomes
      // "Shift_a". Names that differ only in punctuation would collide.
      std::string name;
      for (const char* p = param.param.name; *p != 0; ++p) {
        // The cast matters because isalnum is undefined for a negative char.
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      }
      return name;
    });

TEST(ScanCodes, EveryKeyOfThePcKeyboardHasAPlace) {
  std::set<keys::PcKey> reached;
  // The loop runs over the whole numeric range, including values SDL gives no name, so pcKeyAt has
  // to cope with those too.
  for (int s = 0; s < SDL_NUM_SCANCODES; ++s) {
    if (const auto key = pcKeyAt(static_cast<SDL_Scancode>(s))) reached.insert(*key);
  }
  // The set counts a key once even if several places lead to it, so a shortfall means some key
  // cannot be reached.
  EXPECT_EQ(reached.size(), keys::kPcKeyCount);
}

TEST(Text, BeyondAsciiIsTheCodePage437CodeAsciiTheUsKey) {
  // C3h A9h decodes to U+00E9, which code page 437 has at 82h.
  EXPECT_EQ(keystrokesForText("\xC3\xA9"), (std::vector<Keystroke>{{0x00, 0x82}}));  // e acute
  EXPECT_EQ(keystrokesForText("@"), (std::vector<Keystroke>{{0x03, '@'}}));
  // The escape ends at '!' because that is no hex digit; a letter from a to f there would be
  // swallowed into it. The keystrokes come out in the text's order.
  EXPECT_EQ(keystrokesForText("\xC3\xB1!"),  // n tilde, then '!'
            (std::vector<Keystroke>{{0x00, 0xA4}, {0x02, '!'}}));
  // The euro sign and a CJK character: code page 437 has neither.
  EXPECT_TRUE(keystrokesForText("\xE2\x82\xAC\xE6\x97\xA5").empty());
  // A character cut short gives nothing, and what came before it stays.
  EXPECT_EQ(keystrokesForText("a\xC3"), (std::vector<Keystroke>{{0x1E, 'a'}}));
}

}  // namespace
}  // namespace front::window
