/*
 * Gives the keystrokes (scan code and character) a PC key makes plain and with Shift, Ctrl and
 * Alt, and finds the key and form that type a printable character. One table, built at compile
 * time, holds the fixed forms; the keypad's digits and dot have a smaller one, because Num Lock
 * decides their plain and Shift forms. keyForms picks the table by the key's range and applies the
 * lock, while keyTyping reads the first table in reverse and takes no account of locks. Both
 * tables are indexed by PcKey's numeric value, so reordering that enum changes what they return.
 */
#include "front/keys/pc_keyboard.h"

namespace front::keys {

namespace {

using pc::Keystroke;

constexpr Keystroke key(std::uint8_t scan, std::uint8_t character) {
  return Keystroke{scan, character};
}

// A key of the main block: its character plain and with Shift, its Ctrl
// form if the BIOS has one, and Alt with character 00h.
struct MainKey {
  std::uint8_t scan;
  std::uint8_t plain, shift;
  std::optional<Keystroke> ctrl;
  std::uint8_t altScan;  // the digit row's Alt forms have scan codes of their own
};

constexpr KeyForms mainForms(const MainKey& k) {
  return KeyForms{key(k.scan, k.plain), key(k.scan, k.shift), k.ctrl, key(k.altScan, 0x00)};
}
// Works by ASCII distances, so it must be given a lower-case letter: 'a' (61h) gives 'A' (41h)
// with Shift and 01h with Ctrl.
constexpr KeyForms letter(std::uint8_t scan, char lower) {
  const auto c = static_cast<std::uint8_t>(lower);
  return mainForms({scan, c, static_cast<std::uint8_t>(c - 0x20),
                    key(scan, static_cast<std::uint8_t>(c - 0x60)), scan});
}
// Alt adds 76h to the scan code: '1' goes from 02h to 78h, and '=' from 0Dh to 83h. Without a
// fourth argument the key has no Ctrl keystroke.
constexpr KeyForms digitRow(std::uint8_t scan, char plain, char shift,
                            std::optional<Keystroke> ctrl = std::nullopt) {
  return mainForms({scan, static_cast<std::uint8_t>(plain), static_cast<std::uint8_t>(shift), ctrl,
                    static_cast<std::uint8_t>(scan + 0x76)});
}
constexpr KeyForms punctuation(std::uint8_t scan, char plain, char shift,
                               std::optional<Keystroke> ctrl = std::nullopt) {
  return mainForms(
      {scan, static_cast<std::uint8_t>(plain), static_cast<std::uint8_t>(shift), ctrl, scan});
}
// The grey keys: E0h in the plain, Shift and Ctrl forms, Alt with a scan
// code of its own.
constexpr KeyForms grey(std::uint8_t scan, std::uint8_t ctrl, std::uint8_t alt) {
  return KeyForms{key(scan, 0xE0), key(scan, 0xE0), key(ctrl, 0xE0), key(alt, 0x00)};
}
// The character is 0 in all four forms, so only the scan code tells them apart.
constexpr KeyForms function(std::uint8_t plain, std::uint8_t shift, std::uint8_t ctrl,
                            std::uint8_t alt) {
  return KeyForms{key(plain, 0), key(shift, 0), key(ctrl, 0), key(alt, 0)};
}

// Entries not set here stay empty. The keypad's digits and dot are among them, and keyForms
// answers for those from kPad before it gets to this table.
constexpr std::array<KeyForms, kPcKeyCount> kTable = [] {
  std::array<KeyForms, kPcKeyCount> t{};
  const auto at = [&t](PcKey k) -> KeyForms& { return t[static_cast<std::size_t>(k)]; };
  at(PcKey::kEsc) = KeyForms{key(0x01, 0x1B), key(0x01, 0x1B), key(0x01, 0x1B), key(0x01, 0x00)};
  // Each form's scan codes run on from F1 to F10: F10 (i = 9) gets 44h, 5Dh, 67h and 71h.
  for (std::uint8_t i = 0; i < 10; ++i) {
    at(keyAfter(PcKey::kF1, i)) =
        function(static_cast<std::uint8_t>(0x3B + i), static_cast<std::uint8_t>(0x54 + i),
                 static_cast<std::uint8_t>(0x5E + i), static_cast<std::uint8_t>(0x68 + i));
  }
  // F11 and F12 don't continue those runs, so their codes are written out.
  at(PcKey::kF11) = function(0x85, 0x87, 0x89, 0x8B);
  at(PcKey::kF12) = function(0x86, 0x88, 0x8A, 0x8C);

  at(PcKey::kBackquote) = punctuation(0x29, '`', '~');
  at(PcKey::k1) = digitRow(0x02, '1', '!');
  // Ctrl+2 is a real keystroke with character 00h, unlike the empty Ctrl form of '1' or '3'.
  at(PcKey::k2) = digitRow(0x03, '2', '@', key(0x03, 0x00));
  at(PcKey::k3) = digitRow(0x04, '3', '#');
  at(PcKey::k4) = digitRow(0x05, '4', '$');
  at(PcKey::k5) = digitRow(0x06, '5', '%');
  at(PcKey::k6) = digitRow(0x07, '6', '^', key(0x07, 0x1E));
  at(PcKey::k7) = digitRow(0x08, '7', '&');
  at(PcKey::k8) = digitRow(0x09, '8', '*');
  at(PcKey::k9) = digitRow(0x0A, '9', '(');
  at(PcKey::k0) = digitRow(0x0B, '0', ')');
  at(PcKey::kMinus) = digitRow(0x0C, '-', '_', key(0x0C, 0x1F));
  at(PcKey::kEquals) = digitRow(0x0D, '=', '+');
  at(PcKey::kBackspace) =
      KeyForms{key(0x0E, 0x08), key(0x0E, 0x08), key(0x0E, 0x7F), key(0x0E, 0x00)};

  // Shift+Tab has the plain form's scan code but character 00h, which is all that tells the two
  // apart.
  at(PcKey::kTab) = KeyForms{key(0x0F, 0x09), key(0x0F, 0x00), key(0x94, 0x00), key(0xA5, 0x00)};
  constexpr char kTopRow[] = "qwertyuiop";
  // The string, the scan codes and the PcKey values must all follow the keyboard's order, not the
  // alphabet's: i = 2 is 'e' with scan code 12h.
  for (std::uint8_t i = 0; i < 10; ++i) {
    at(keyAfter(PcKey::kQ, i)) = letter(static_cast<std::uint8_t>(0x10 + i), kTopRow[i]);
  }
  at(PcKey::kLeftBracket) = punctuation(0x1A, '[', '{', key(0x1A, 0x1B));
  at(PcKey::kRightBracket) = punctuation(0x1B, ']', '}', key(0x1B, 0x1D));
  at(PcKey::kBackslash) = punctuation(0x2B, '\\', '|', key(0x2B, 0x1C));

  constexpr char kHomeRow[] = "asdfghjkl";
  for (std::uint8_t i = 0; i < 9; ++i) {
    at(keyAfter(PcKey::kA, i)) = letter(static_cast<std::uint8_t>(0x1E + i), kHomeRow[i]);
  }
  at(PcKey::kSemicolon) = punctuation(0x27, ';', ':');
  at(PcKey::kApostrophe) = punctuation(0x28, '\'', '"');
  at(PcKey::kEnter) = KeyForms{key(0x1C, 0x0D), key(0x1C, 0x0D), key(0x1C, 0x0A), key(0x1C, 0x00)};

  constexpr char kBottomRow[] = "zxcvbnm";
  for (std::uint8_t i = 0; i < 7; ++i) {
    at(keyAfter(PcKey::kZ, i)) = letter(static_cast<std::uint8_t>(0x2C + i), kBottomRow[i]);
  }
  at(PcKey::kComma) = punctuation(0x33, ',', '<');
  at(PcKey::kPeriod) = punctuation(0x34, '.', '>');
  at(PcKey::kSlash) = punctuation(0x35, '/', '?');
  // Space keeps its character in every form.
  at(PcKey::kSpace) = KeyForms{key(0x39, 0x20), key(0x39, 0x20), key(0x39, 0x20), key(0x39, 0x20)};

  at(PcKey::kInsert) = grey(0x52, 0x92, 0xA2);
  at(PcKey::kDelete) = grey(0x53, 0x93, 0xA3);
  at(PcKey::kHome) = grey(0x47, 0x77, 0x97);
  at(PcKey::kEnd) = grey(0x4F, 0x75, 0x9F);
  at(PcKey::kPageUp) = grey(0x49, 0x84, 0x99);
  at(PcKey::kPageDown) = grey(0x51, 0x76, 0xA1);
  at(PcKey::kUp) = grey(0x48, 0x8D, 0x98);
  at(PcKey::kLeft) = grey(0x4B, 0x73, 0x9B);
  at(PcKey::kDown) = grey(0x50, 0x91, 0xA0);
  at(PcKey::kRight) = grey(0x4D, 0x74, 0x9D);

  // The keypad's grey keys; its slash and Enter are told from the main
  // block's by scan code E0h.
  at(PcKey::kPadSlash) =
      KeyForms{key(0xE0, 0x2F), key(0xE0, 0x2F), key(0x95, 0x00), key(0xA4, 0x00)};
  at(PcKey::kPadStar) =
      KeyForms{key(0x37, 0x2A), key(0x37, 0x2A), key(0x96, 0x00), key(0x37, 0x00)};
  at(PcKey::kPadMinus) =
      KeyForms{key(0x4A, 0x2D), key(0x4A, 0x2D), key(0x8E, 0x00), key(0x4A, 0x00)};
  at(PcKey::kPadPlus) =
      KeyForms{key(0x4E, 0x2B), key(0x4E, 0x2B), key(0x90, 0x00), key(0x4E, 0x00)};
  at(PcKey::kPadEnter) =
      KeyForms{key(0xE0, 0x0D), key(0xE0, 0x0D), key(0xE0, 0x0A), key(0xA6, 0x00)};
  return t;
}();

// The keypad's digits and dot with Num Lock on: the digit, Shift the cursor
// key (character 00h), Ctrl the cursor key's Ctrl form; Alt composes a code,
// which is no keystroke of the key's own.
struct PadKey {
  std::uint8_t scan;
  std::uint8_t character;
  std::uint8_t ctrlScan;
};
// Indexed by the key's distance from kPad0, so the rows must stay in PcKey order, digits 0 to 9
// and then the dot, though the scan codes jump about.
constexpr std::array<PadKey, 11> kPad = {{
    {0x52, '0', 0x92},
    {0x4F, '1', 0x75},
    {0x50, '2', 0x91},
    {0x51, '3', 0x76},
    {0x4B, '4', 0x73},
    {0x4C, '5', 0x8F},
    {0x4D, '6', 0x74},
    {0x47, '7', 0x77},
    {0x48, '8', 0x8D},
    {0x49, '9', 0x84},
    {0x53, '.', 0x93},
}};

// Num Lock off swaps the plain and Shift forms: the 7 key gives 47h with '7' when it is on, and
// 47h with 00h when it is off. Ctrl is the same either way.
KeyForms padForms(const PadKey& p, NumLock num) {
  const Keystroke digit = key(p.scan, p.character), cursor = key(p.scan, 0x00);
  return KeyForms{num == NumLock::kOn ? digit : cursor, num == NumLock::kOn ? cursor : digit,
                  key(p.ctrlScan, 0x00), std::nullopt};
}

}  // namespace

KeyForms keyForms(PcKey key, Locks locks) {
  if (key >= PcKey::kPad0 && key <= PcKey::kPadDot) {
    return padForms(kPad[static_cast<std::size_t>(key) - static_cast<std::size_t>(PcKey::kPad0)],
                    locks.num);
  }
  // Keeps the index below within the table; such a key gets empty forms.
  if (key >= PcKey::kCount) return KeyForms{};
  KeyForms forms = kTable[static_cast<std::size_t>(key)];
  const bool isLetter =
      forms.plain && forms.plain->character >= 'a' && forms.plain->character <= 'z';
  // Caps Lock trades 'a' and 'A' between plain and Shift, so Shift then types the small letter.
  // Ctrl and Alt stay as they were, and so do keys whose plain character is no letter.
  if (isLetter && locks.caps == CapsLock::kOn) std::swap(forms.plain, forms.shift);
  return forms;
}

std::optional<TypingKey> keyTyping(std::uint8_t character) {
  if (character < 0x20 || character > 0x7E) return std::nullopt;
  // The table read backwards, once: the main block types every printable
  // character in its plain or its Shift form.
  static const std::array<std::optional<TypingKey>, 0x5F> kTyping = [] {
    std::array<std::optional<TypingKey>, 0x5F> typing{};
    // The search stops before kInsert, so a typing key numbered from there on would not be found.
    for (std::size_t k = 0; k < static_cast<std::size_t>(PcKey::kInsert); ++k) {
      // Plain comes last so that it overwrites Shift where both give the same character: Space is
      // found as a plain key.
      for (const KeyForm form : {KeyForm::kShift, KeyForm::kPlain}) {
        const auto& stroke = kTable[k][form];
        // Passes over empty forms and control characters such as Enter's 0Dh, which would
        // otherwise index outside the array.
        if (stroke && stroke->character >= 0x20 && stroke->character <= 0x7E) {
          typing[stroke->character - 0x20u] = TypingKey{static_cast<PcKey>(k), form};
        }
      }
    }
    return typing;
  }();
  return kTyping[character - 0x20u];
}

}  // namespace front::keys
