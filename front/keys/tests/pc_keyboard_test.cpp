/*
 * Pins the key table from two sides: hand-picked keystrokes looked up through keystrokeFor, and
 * sweeps that test rules across many keys at once. A row of the parameterised suite sends its key,
 * modifiers and locks through formFor and keyForms and compares the one form that comes back. The
 * sweeps call keyForms and keyTyping directly, checking that typing a character round-trips to
 * that character and that scan codes do not collide. The tests share constants but no mutable
 * state, so they can run in any order.
 */
#include "front/keys/pc_keyboard.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <utility>

namespace front::keys {
namespace {

using pc::Keystroke;

// With kPlain no modifier bit is set, so formFor falls through its three tests to the plain form.
constexpr Modifier kShift = Modifier::kShift, kCtrl = Modifier::kCtrl, kAlt = Modifier::kAlt,
                   kPlain = Modifier::kNone;
// Num Lock is on in a default Locks, so a row with {} reads the keypad as digits; the cursor-key
// rows without Shift need this constant instead.
constexpr Locks kNumOff{NumLock::kOff, CapsLock::kOff};
constexpr Locks kCaps{NumLock::kOn, CapsLock::kOn};

// An empty `expected` means the key must give nothing, which differs from a keystroke whose
// character is 00h. The name also becomes the test's name, so it has to stay unique once its
// punctuation is replaced.
struct Case {
  const char* name;
  PcKey key;
  Modifier held;
  Locks locks;
  std::optional<Keystroke> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a failure would show the row as raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class KeystrokeTable : public ::testing::TestWithParam<Case> {};

TEST_P(KeystrokeTable, GivesWhatTheBiosDelivers) {
  const Case& c = GetParam();
  EXPECT_EQ(keystrokeFor(c.key, c.held, c.locks), c.expected);
}

constexpr std::optional<Keystroke> kNothing = std::nullopt;

// Rows with two modifiers pin the order in formFor: Ctrl with Shift is 2 | 1 = 3, the Alt bit (4)
// is clear and the Ctrl bit is set, so z gives its Ctrl form. A letter's Ctrl character is its
// place in the alphabet: a gives 01h, z gives 1Ah (26).
INSTANTIATE_TEST_SUITE_P(
    UsKeyboard, KeystrokeTable,
    ::testing::Values(
        Case{"a", PcKey::kA, kPlain, {}, Keystroke{0x1E, 'a'}},
        Case{"Shift-a", PcKey::kA, kShift, {}, Keystroke{0x1E, 'A'}},
        Case{"Ctrl-a", PcKey::kA, kCtrl, {}, Keystroke{0x1E, 0x01}},
        Case{"Alt-a", PcKey::kA, kAlt, {}, Keystroke{0x1E, 0x00}},
        Case{"Ctrl-Shift-z is Ctrl-z", PcKey::kZ, kCtrl | kShift, {}, Keystroke{0x2C, 0x1A}},
        Case{"Alt-Ctrl-m is Alt-m", PcKey::kM, kAlt | kCtrl, {}, Keystroke{0x32, 0x00}},
        Case{"p with Caps Lock", PcKey::kP, kPlain, kCaps, Keystroke{0x19, 'P'}},
        Case{"Shift-p with Caps Lock", PcKey::kP, kShift, kCaps, Keystroke{0x19, 'p'}},
        Case{"1 with Caps Lock stays", PcKey::k1, kPlain, kCaps, Keystroke{0x02, '1'}},
        Case{"Shift-1", PcKey::k1, kShift, {}, Keystroke{0x02, '!'}},
        Case{"Ctrl-1 gives nothing", PcKey::k1, kCtrl, {}, kNothing},
        Case{"Ctrl-2", PcKey::k2, kCtrl, {}, Keystroke{0x03, 0x00}},
        Case{"Ctrl-6", PcKey::k6, kCtrl, {}, Keystroke{0x07, 0x1E}},
        Case{"Alt-1", PcKey::k1, kAlt, {}, Keystroke{0x78, 0x00}},
        Case{"Alt-equals", PcKey::kEquals, kAlt, {}, Keystroke{0x83, 0x00}},
        Case{"Shift-apostrophe", PcKey::kApostrophe, kShift, {}, Keystroke{0x28, '"'}},
        Case{"Ctrl-semicolon gives nothing", PcKey::kSemicolon, kCtrl, {}, kNothing},
        Case{"Ctrl-left bracket", PcKey::kLeftBracket, kCtrl, {}, Keystroke{0x1A, 0x1B}},
        Case{"Alt-slash", PcKey::kSlash, kAlt, {}, Keystroke{0x35, 0x00}},
        Case{"Esc", PcKey::kEsc, kPlain, {}, Keystroke{0x01, 0x1B}},
        Case{"Alt-Esc", PcKey::kEsc, kAlt, {}, Keystroke{0x01, 0x00}},
        Case{"Enter", PcKey::kEnter, kPlain, {}, Keystroke{0x1C, 0x0D}},
        Case{"Ctrl-Enter", PcKey::kEnter, kCtrl, {}, Keystroke{0x1C, 0x0A}},
        Case{"Ctrl-Backspace", PcKey::kBackspace, kCtrl, {}, Keystroke{0x0E, 0x7F}},
        Case{"Shift-Tab", PcKey::kTab, kShift, {}, Keystroke{0x0F, 0x00}},
        Case{"Ctrl-Tab", PcKey::kTab, kCtrl, {}, Keystroke{0x94, 0x00}},
        Case{"Alt-Space keeps its character", PcKey::kSpace, kAlt, {}, Keystroke{0x39, 0x20}},
        Case{"F1", PcKey::kF1, kPlain, {}, Keystroke{0x3B, 0x00}},
        Case{"Shift-F10", PcKey::kF10, kShift, {}, Keystroke{0x5D, 0x00}},
        Case{"Ctrl-F5", PcKey::kF5, kCtrl, {}, Keystroke{0x62, 0x00}},
        Case{"Alt-F12", PcKey::kF12, kAlt, {}, Keystroke{0x8C, 0x00}},
        Case{"F11", PcKey::kF11, kPlain, {}, Keystroke{0x85, 0x00}},
        Case{"grey Home", PcKey::kHome, kPlain, {}, Keystroke{0x47, 0xE0}},
        Case{"grey Shift-Up", PcKey::kUp, kShift, {}, Keystroke{0x48, 0xE0}},
        Case{"grey Ctrl-Right", PcKey::kRight, kCtrl, {}, Keystroke{0x74, 0xE0}},
        Case{"grey Alt-Delete", PcKey::kDelete, kAlt, {}, Keystroke{0xA3, 0x00}},
        Case{"keypad 7 with Num Lock", PcKey::kPad7, kPlain, {}, Keystroke{0x47, '7'}},
        Case{"keypad Shift-7 with Num Lock is Home",
             PcKey::kPad7,
             kShift,
             {},
             Keystroke{0x47, 0x00}},
        Case{"keypad 7 without Num Lock is Home", PcKey::kPad7, kPlain, kNumOff,
             Keystroke{0x47, 0x00}},
        Case{"keypad Ctrl-8", PcKey::kPad8, kCtrl, {}, Keystroke{0x8D, 0x00}},
        Case{"keypad Alt-3 composes", PcKey::kPad3, kAlt, {}, kNothing},
        Case{"keypad 5 without Num Lock", PcKey::kPad5, kPlain, kNumOff, Keystroke{0x4C, 0x00}},
        Case{"keypad dot with Num Lock", PcKey::kPadDot, kPlain, {}, Keystroke{0x53, '.'}},
        Case{"keypad Enter", PcKey::kPadEnter, kPlain, {}, Keystroke{0xE0, 0x0D}},
        Case{"keypad Ctrl-Enter", PcKey::kPadEnter, kCtrl, {}, Keystroke{0xE0, 0x0A}},
        Case{"keypad slash", PcKey::kPadSlash, kPlain, {}, Keystroke{0xE0, '/'}},
        Case{"keypad Alt-slash", PcKey::kPadSlash, kAlt, {}, Keystroke{0xA4, 0x00}},
        Case{"keypad Ctrl-star", PcKey::kPadStar, kCtrl, {}, Keystroke{0x96, 0x00}}),
    [](const ::testing::TestParamInfo<Case>& param) {
      // GoogleTest takes only letters, digits and underscores in a parameter's name, so "Shift-a"
      // becomes "Shift_a". Names that differ only in punctuation would turn into the same test
      // name and be refused.
      std::string name;
      for (const char* p = param.param.name; *p != 0; ++p) {
        // The cast matters because isalnum is undefined for a negative char other than EOF.
        if (std::isalnum(static_cast<unsigned char>(*p)))
          name += *p;
        else
          name += '_';
      }
      return name;
    });

TEST(KeyTyping, EveryPrintableCharacterHasOneKeyThatTypesIt) {
  std::set<std::pair<PcKey, KeyForm>> used;
  for (int c = 0x20; c <= 0x7E; ++c) {
    const auto typing = keyTyping(static_cast<std::uint8_t>(c));
    // This has to be an ASSERT: the lines below dereference the optional.
    ASSERT_TRUE(typing) << c;
    // A character that needed Ctrl or Alt would not count as typed.
    EXPECT_TRUE(typing->form == KeyForm::kPlain || typing->form == KeyForm::kShift) << c;
    // Default locks leave Caps Lock off, so a letter's plain form is the small one and its Shift
    // form the capital.
    const auto stroke = keyForms(typing->key)[typing->form];
    ASSERT_TRUE(stroke) << c;
    EXPECT_EQ(stroke->character, c);
    // insert reports false for a pair already in the set, so two characters claiming the same key
    // and form fail here.
    EXPECT_TRUE(used.insert({typing->key, typing->form}).second) << c;
  }
  // The round trip above would accept either form if both gave a space, so the plain one is pinned
  // separately.
  EXPECT_EQ(keyTyping(' ')->form, KeyForm::kPlain);
  EXPECT_EQ(keyTyping('~'), (TypingKey{PcKey::kBackquote, KeyForm::kShift}));
  // The codes just outside each end of the range, then one beyond ASCII, must be refused.
  EXPECT_FALSE(keyTyping(0x1F));
  EXPECT_FALSE(keyTyping(0x7F));
  EXPECT_FALSE(keyTyping(0xE9));
}

TEST(KeyTable, ScanCodesAreThoseOfOneKeyEach) {
  // Apart from the keypad, which shares the grey keys' scan codes, no two
  // keys give the same plain scan code.
  std::set<std::uint8_t> scans;
  // The sweep relies on the enum's order: it runs from kEsc to kPadEnter, so the keypad's
  // operators are included and its digits and dot, which repeat grey keys' codes, are not.
  for (std::size_t k = 0; k < static_cast<std::size_t>(PcKey::kPad0); ++k) {
    const auto plain = keyForms(static_cast<PcKey>(k)).plain;
    ASSERT_TRUE(plain) << k;
    // The keypad slash comes earlier in the enum and has already put E0h in the set, so inserting
    // it again would fail.
    if (k == static_cast<std::size_t>(PcKey::kPadEnter)) continue;  // E0h, as the slash
    EXPECT_TRUE(scans.insert(plain->scan).second) << k;
  }
  // kCount is one past the last key and must give four empty forms, not an entry from beyond the
  // table.
  EXPECT_EQ(keyForms(PcKey::kCount), KeyForms{});
}

}  // namespace
}  // namespace front::keys
