// The shared core every front-end ends in: a key pressed or a character
// typed to the BIOS keystroke, and what a key pressed in a window or on a
// page means.
#include "front/keys/keystrokes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "front/keys/cp437.h"
#include "front/keys/key_meaning.h"

namespace front::keys {
namespace {

using pc::Keystroke;

// These kPlain and kShift are Modifier bits, not the KeyForm values of the same names. They
// combine with |, so kShift | kCtrl is 1 | 2 = 3, both keys held.
constexpr Modifier kShift = Modifier::kShift, kCtrl = Modifier::kCtrl, kAlt = Modifier::kAlt,
                   kPlain = Modifier::kNone;
// An empty optional equals only another empty one, so a case expecting kNothing fails even if the
// keystroke that comes back is 00 00.
constexpr std::optional<Keystroke> kNothing = std::nullopt;

// GoogleTest wants names of letters, digits and underscores, unique within the suite. "Ctrl-1
// gives nothing" becomes Ctrl_1_gives_nothing, so two case names that differ only in punctuation
// would collide.
template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& param) {
  std::string name;
  for (const char* p = param.param.name; *p != 0; ++p) {
    // std::isalnum is undefined for negative values, which a plain char may hold, hence the cast.
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  }
  return name;
}

struct InputCase {
  const char* name;
  KeyInput input;
  std::optional<Keystroke> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// InputCase. Without it a failure could show the struct as raw bytes.
void PrintTo(const InputCase& c, std::ostream* os) {
  *os << c.name;
}

class Inputs : public ::testing::TestWithParam<InputCase> {};

TEST_P(Inputs, GiveTheBiosKeystroke) {
  const InputCase& c = GetParam();
  EXPECT_EQ(keystrokeFor(c.input), c.expected);
}

// Shift and Ctrl held with Tab expect the Ctrl form, in keeping with formFor, which tests Ctrl
// before Shift. Locks starts with Num Lock on, so the keypad 5 case has to switch it off to get
// the cursor form, character 00h. Typed characters beyond ASCII expect scan code 00h, and Greek
// beta shares E1h with the sharp s. What code page 437 lacks, and control codes, expect nothing.
INSTANTIATE_TEST_SUITE_P(
    KeysAndCharacters, Inputs,
    ::testing::Values(
        InputCase{"a", KeyInput::key(PcKey::kA), Keystroke{0x1E, 'a'}},
        InputCase{"Shift-a", KeyInput::key(PcKey::kA, kShift), Keystroke{0x1E, 'A'}},
        InputCase{"Ctrl-a", KeyInput::key(PcKey::kA, kCtrl), Keystroke{0x1E, 0x01}},
        InputCase{"Alt-a", KeyInput::key(PcKey::kA, kAlt), Keystroke{0x1E, 0x00}},
        InputCase{"a with Caps Lock",
                  KeyInput::key(PcKey::kA, kPlain, Locks{NumLock::kOn, CapsLock::kOn}),
                  Keystroke{0x1E, 'A'}},
        InputCase{"Ctrl-1 gives nothing", KeyInput::key(PcKey::k1, kCtrl), kNothing},
        InputCase{"F1", KeyInput::key(PcKey::kF1), Keystroke{0x3B, 0x00}},
        InputCase{"Shift-F3", KeyInput::key(PcKey::kF3, kShift), Keystroke{0x56, 0x00}},
        InputCase{"Alt-F12", KeyInput::key(PcKey::kF12, kAlt), Keystroke{0x8C, 0x00}},
        InputCase{"Up", KeyInput::key(PcKey::kUp), Keystroke{0x48, 0xE0}},
        InputCase{"Ctrl-Left", KeyInput::key(PcKey::kLeft, kCtrl), Keystroke{0x73, 0xE0}},
        InputCase{"Alt-Down", KeyInput::key(PcKey::kDown, kAlt), Keystroke{0xA0, 0x00}},
        InputCase{"Enter", KeyInput::key(PcKey::kEnter), Keystroke{0x1C, 0x0D}},
        InputCase{"Esc", KeyInput::key(PcKey::kEsc), Keystroke{0x01, 0x1B}},
        InputCase{"Backspace", KeyInput::key(PcKey::kBackspace), Keystroke{0x0E, 0x08}},
        InputCase{"Shift-Tab with Ctrl is Ctrl-Tab", KeyInput::key(PcKey::kTab, kShift | kCtrl),
                  Keystroke{0x94, 0x00}},
        InputCase{"keypad 5 without Num Lock",
                  KeyInput::key(PcKey::kPad5, kPlain, Locks{NumLock::kOff, CapsLock::kOff}),
                  Keystroke{0x4C, 0x00}},
        // Characters typed: ASCII as the US key that types it, beyond it
        // the code page 437 code.
        InputCase{"typed a", KeyInput::typed(U'a'), Keystroke{0x1E, 'a'}},
        InputCase{"typed exclamation mark", KeyInput::typed(U'!'), Keystroke{0x02, '!'}},
        InputCase{"typed space", KeyInput::typed(U' '), Keystroke{0x39, ' '}},
        InputCase{"typed e acute", KeyInput::typed(U'\u00E9'), Keystroke{0x00, 0x82}},
        InputCase{"typed pound sign", KeyInput::typed(U'\u00A3'), Keystroke{0x00, 0x9C}},
        InputCase{"typed shade block", KeyInput::typed(U'\u2591'), Keystroke{0x00, 0xB0}},
        InputCase{"typed Greek beta as sharp s", KeyInput::typed(U'\u03B2'), Keystroke{0x00, 0xE1}},
        InputCase{"typed euro sign (not in code page 437)", KeyInput::typed(U'\u20AC'), kNothing},
        InputCase{"typed emoji (not in code page 437)", KeyInput::typed(U'\U0001F600'), kNothing},
        InputCase{"typed control code", KeyInput::typed(U'\r'), kNothing},
        InputCase{"typed DEL", KeyInput::typed(U'\x7F'), kNothing},
        InputCase{"no character", KeyInput::typed(0), kNothing}),
    caseName<InputCase>);

TEST(Characters, EachPrintableAsciiCharacterTypesItself) {
  for (char32_t c = 0x20; c <= 0x7E; ++c) {
    const auto stroke = keystrokeForCharacter(c);
    // ASSERT rather than EXPECT: it leaves the test before the lines below dereference an empty
    // optional.
    ASSERT_TRUE(stroke) << static_cast<int>(c);
    EXPECT_EQ(stroke->character, c);
    // A scan code other than 00h shows that a key of the US layout was found, not just a character
    // code as for the glyphs from 80h up.
    EXPECT_NE(stroke->scan, 0x00) << static_cast<int>(c);
  }
}

TEST(Characters, EachGlyphBeyondAsciiTypesItsCode) {
  // The counter is an int because a std::uint8_t wraps from FFh to 00h and would never reach 100h.
  for (int code = 0x80; code < 0x100; ++code) {
    const auto c = static_cast<std::uint8_t>(code);
    // The code goes to its glyph and must come back unchanged. The parentheses around Keystroke
    // keep the macro from splitting its arguments at the comma inside the braces.
    EXPECT_EQ(keystrokeForCharacter(cp437ToUnicode(c)), (Keystroke{0x00, c})) << code;
  }
}

struct DownCase {
  const char* name;
  KeyDown down;
  KeyMeaning expected;
};

void PrintTo(const DownCase& c, std::ostream* os) {
  *os << c.name;
}

using Kind = KeyMeaning::Kind;
KeyMeaning stroke(std::uint8_t scan, std::uint8_t character) {
  return KeyMeaning{Kind::kKeystroke, Keystroke{scan, character}};
}
// These four meanings differ in their kind alone; the empty braces value-initialize the member
// that stroke() fills.
const KeyMeaning kFullScreen{Kind::kFullScreen, {}};
const KeyMeaning kNoKeystroke{Kind::kNoKeystroke, {}};
const KeyMeaning kModifierKey{Kind::kModifier, {}};
const KeyMeaning kByText{Kind::kText, {}};

// Locks and the two flags keep KeyDown's own defaults; a case that needs other locks builds its
// KeyDown in full.
KeyDown at(PcKey key, Modifier held = kPlain) {
  return KeyDown{KeyPlace::pc(key), held};
}
// The argument is a copy, so this and withDesktopKey can be nested around at() to set both flags.
KeyDown withAltGraph(KeyDown down) {
  down.altGraph = true;
  return down;
}
KeyDown withDesktopKey(KeyDown down) {
  down.desktopKey = true;
  return down;
}
// A default KeyPlace differs from KeyPlace::nothing(): this key's text decides, while the other
// gives no keystroke whatever AltGr says.
const KeyDown kOtherKey{KeyPlace{}};

class KeysDown : public ::testing::TestWithParam<DownCase> {};

TEST_P(KeysDown, MeanWhatThePcKeyboardGives) {
  const DownCase& c = GetParam();
  EXPECT_EQ(meaningOfKey(c.down), c.expected);
}

// The cases fix which rule wins. Modifier keys and keys of no keystroke keep their meaning under
// AltGr; for other keys AltGr leaves the decision to the text, even with the desktop's key held.
// That key alone silences an 'a' but not F11. Alt-Enter stays full screen with Shift added, but
// adding Ctrl makes it the keystroke 1C 00.
INSTANTIATE_TEST_SUITE_P(
    Places, KeysDown,
    ::testing::Values(
        DownCase{"Shift-a", at(PcKey::kA, kShift), stroke(0x1E, 'A')},
        DownCase{"Ctrl-c", at(PcKey::kC, kCtrl), stroke(0x2E, 0x03)},
        DownCase{"Ctrl-1 gives nothing", at(PcKey::k1, kCtrl), kNoKeystroke},
        DownCase{"keypad 7 without Num Lock",
                 KeyDown{KeyPlace::pc(PcKey::kPad7), kPlain, Locks{NumLock::kOff, CapsLock::kOff}},
                 stroke(0x47, 0x00)},
        DownCase{"a modifier", KeyDown{KeyPlace::modifier(), kShift}, kModifierKey},
        DownCase{"a modifier with AltGr", withAltGraph(KeyDown{KeyPlace::modifier()}),
                 kModifierKey},
        // The front-end's own keys.
        DownCase{"F11", at(PcKey::kF11), kFullScreen},
        DownCase{"F11 with the desktop's key", withDesktopKey(at(PcKey::kF11)), kFullScreen},
        DownCase{"Shift-F11 is the show's", at(PcKey::kF11, kShift), stroke(0x87, 0x00)},
        DownCase{"Alt-F11 is the show's", at(PcKey::kF11, kAlt), stroke(0x8B, 0x00)},
        DownCase{"Alt-Enter", at(PcKey::kEnter, kAlt), kFullScreen},
        DownCase{"Shift-Alt-Enter", at(PcKey::kEnter, kAlt | kShift), kFullScreen},
        DownCase{"Alt keypad Enter", at(PcKey::kPadEnter, kAlt), kFullScreen},
        DownCase{"Ctrl-Alt-Enter is the show's", at(PcKey::kEnter, kAlt | kCtrl),
                 stroke(0x1C, 0x00)},
        // Keys of no keystroke, and those whose character decides.
        DownCase{"Print Screen", KeyDown{KeyPlace::nothing()}, kNoKeystroke},
        DownCase{"Print Screen with AltGr", withAltGraph(KeyDown{KeyPlace::nothing()}),
                 kNoKeystroke},
        DownCase{"AltGr q", withAltGraph(at(PcKey::kQ, kCtrl | kAlt)), kByText},
        DownCase{"a with the desktop's key", withDesktopKey(at(PcKey::kA)), kNoKeystroke},
        DownCase{"AltGr with the desktop's key", withDesktopKey(withAltGraph(at(PcKey::kE))),
                 kByText},
        DownCase{"a key the PC does not have", kOtherKey, kByText},
        DownCase{"a key the PC does not have, with the desktop's key", withDesktopKey(kOtherKey),
                 kNoKeystroke}),
    caseName<DownCase>);

// This runs as plain KeysDown, while the cases above run as Places/KeysDown, so the filter
// KeysDown.* selects this test without them.
TEST(KeysDown, ACharacterDecidesByItsKeystroke) {
  // '@' is Shift-2 on the US layout, hence scan code 03h.
  EXPECT_EQ(meaningOfCharacter(U'@'), stroke(0x03, '@'));
  EXPECT_EQ(meaningOfCharacter(U'\u00F1'), stroke(0x00, 0xA4));
  // A character without a keystroke still gets a meaning, kNoKeystroke, and so does the zero that
  // stands for no character.
  EXPECT_EQ(meaningOfCharacter(U'\u20AC'), kNoKeystroke);
  EXPECT_EQ(meaningOfCharacter(0), kNoKeystroke);
}

}  // namespace
}  // namespace front::keys
