#include "front/terminal/key_decoder.h"

#include "front/terminal/cp437.h"

namespace pc::host {

namespace {

using Kind = DecodeStep::Kind;

constexpr std::uint8_t kBel = 0x07;
constexpr std::uint8_t kEsc = 0x1B;

constexpr Keystroke key(std::uint8_t scan, std::uint8_t character) {
  return Keystroke{scan, character};
}

// Scan codes of the US layout for the printable ASCII characters 20h-7Eh
// (the shifted characters share their key's scan code).
constexpr std::array<std::uint8_t, 95> kPrintableScan = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,  //  !"#$%&'
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // ()*+,-./
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 01234567
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 89:;<=>?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // @ABCDEFG
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // HIJKLMNO
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // PQRSTUVW
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // XYZ[\]^_
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // `abcdefg
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // hijklmno
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // pqrstuvw
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // xyz{|}~
};

// What the BIOS delivers for the key that sends one ASCII byte.
Keystroke plainByte(std::uint8_t b) {
  switch (b) {
    case 0x00:
      return key(0x03, 0x00);  // Ctrl-2 (Ctrl-@, Ctrl-Space)
    case 0x08:
      return key(0x0E, 0x08);  // Backspace where it sends ^H
    case 0x09:
      return key(0x0F, 0x09);  // Tab
    case 0x0D:
      return key(0x1C, 0x0D);  // Enter
    case 0x1B:
      return key(0x01, 0x1B);  // Esc
    case 0x1C:
      return key(0x2B, 0x1C);  // Ctrl-backslash
    case 0x1D:
      return key(0x1B, 0x1D);  // Ctrl-]
    case 0x1E:
      return key(0x07, 0x1E);  // Ctrl-6 (Ctrl-^)
    case 0x1F:
      return key(0x0C, 0x1F);  // Ctrl-minus (Ctrl-_)
    case 0x7F:
      return key(0x0E, 0x08);  // Backspace
    default:
      break;
  }
  if (b < 0x20) return key(kPrintableScan[static_cast<std::size_t>('a' + b - 1 - 0x20)], b);
  return key(kPrintableScan[static_cast<std::size_t>(b - 0x20)], b);
}

// The same key with Alt held: the BIOS gives character 00h and, for the
// digit row, the scan codes 78h-83h.
Keystroke altByte(std::uint8_t b) {
  switch (b) {
    case 0x09:
      return key(0xA5, 0x00);  // Alt-Tab
    case 0x20:
      return key(0x39, 0x20);  // Alt-Space keeps its character
    default:
      break;
  }
  const std::uint8_t scan = plainByte(b).scan;
  if (scan >= 0x02 && scan <= 0x0D) return key(static_cast<std::uint8_t>(scan + 0x76), 0x00);
  return key(scan, 0x00);
}

// --- Cursor, editing and function keys -------------------------------------

struct KeyForms {
  std::optional<Keystroke> plain, shift, ctrl, alt;
};

enum Special : std::uint8_t {
  kHome,
  kUp,
  kPgUp,
  kLeft,
  kRight,
  kEnd,
  kDown,
  kPgDn,
  kIns,
  kDel,
  kCenter,
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12,
  kBackTab,
  kPadEnter,
  kPadStar,
  kPadPlus,
  kPadMinus,
  kPadSlash,
  kPadDot,
  kPadEqual,
  kPad0,
  kPad1,
  kPad2,
  kPad3,
  kPad4,
  kPad5,
  kPad6,
  kPad7,
  kPad8,
  kPad9,
  kSpecialCount
};

constexpr KeyForms grey(std::uint8_t scan, std::uint8_t ctrl, std::uint8_t alt) {
  return KeyForms{key(scan, 0xE0), key(scan, 0xE0), key(ctrl, 0xE0), key(alt, 0x00)};
}
constexpr KeyForms function(std::uint8_t plain, std::uint8_t shift, std::uint8_t ctrl,
                            std::uint8_t alt) {
  return KeyForms{key(plain, 0), key(shift, 0), key(ctrl, 0), key(alt, 0)};
}
constexpr KeyForms pad(std::uint8_t scan, std::uint8_t character) {
  return KeyForms{key(scan, character), key(scan, character), key(scan, character),
                  key(scan, character)};
}

constexpr std::array<KeyForms, kSpecialCount> kSpecialKeys = [] {
  std::array<KeyForms, kSpecialCount> t{};
  t[kHome] = grey(0x47, 0x77, 0x97);
  t[kUp] = grey(0x48, 0x8D, 0x98);
  t[kPgUp] = grey(0x49, 0x84, 0x99);
  t[kLeft] = grey(0x4B, 0x73, 0x9B);
  t[kRight] = grey(0x4D, 0x74, 0x9D);
  t[kEnd] = grey(0x4F, 0x75, 0x9F);
  t[kDown] = grey(0x50, 0x91, 0xA0);
  t[kPgDn] = grey(0x51, 0x76, 0xA1);
  t[kIns] = grey(0x52, 0x92, 0xA2);
  t[kDel] = grey(0x53, 0x93, 0xA3);
  // Keypad 5 with Num Lock off; Alt with a keypad digit composes a code.
  t[kCenter] = KeyForms{key(0x4C, 0x00), key(0x4C, 0x35), key(0x8F, 0x00), std::nullopt};
  for (std::uint8_t i = 0; i < 10; ++i) {
    t[kF1 + i] = function(static_cast<std::uint8_t>(0x3B + i), static_cast<std::uint8_t>(0x54 + i),
                          static_cast<std::uint8_t>(0x5E + i), static_cast<std::uint8_t>(0x68 + i));
  }
  t[kF11] = function(0x85, 0x87, 0x89, 0x8B);
  t[kF12] = function(0x86, 0x88, 0x8A, 0x8C);
  t[kBackTab] = KeyForms{key(0x0F, 0), key(0x0F, 0), key(0x94, 0), key(0xA5, 0)};
  t[kPadEnter] = KeyForms{key(0xE0, 0x0D), key(0xE0, 0x0D), key(0xE0, 0x0A), key(0xA6, 0x00)};
  t[kPadStar] = KeyForms{key(0x37, 0x2A), key(0x37, 0x2A), key(0x96, 0x00), key(0x37, 0x00)};
  t[kPadPlus] = KeyForms{key(0x4E, 0x2B), key(0x4E, 0x2B), key(0x90, 0x00), key(0x4E, 0x00)};
  t[kPadMinus] = KeyForms{key(0x4A, 0x2D), key(0x4A, 0x2D), key(0x8E, 0x00), key(0x4A, 0x00)};
  t[kPadSlash] = KeyForms{key(0xE0, 0x2F), key(0xE0, 0x2F), key(0x95, 0x00), key(0xA4, 0x00)};
  t[kPadDot] = pad(0x53, 0x2E);
  t[kPadEqual] = pad(0x0D, 0x3D);
  constexpr std::uint8_t kDigitScans[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B,
                                            0x4C, 0x4D, 0x47, 0x48, 0x49};
  for (std::uint8_t i = 0; i < 10; ++i) {
    t[kPad0 + i] = pad(kDigitScans[i], static_cast<std::uint8_t>('0' + i));
  }
  return t;
}();

// xterm's modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl). The BIOS
// reports one form of a key, with Alt before Ctrl before Shift. Higher bits
// (Meta, Super, the lock keys of some terminals) are not PC keys.
DecodeStep special(Special which, int modifier, bool altPrefix, std::size_t length) {
  const KeyForms& forms = kSpecialKeys[which];
  const int bits = modifier >= 1 ? modifier - 1 : 0;
  const std::optional<Keystroke>& form = (altPrefix || (bits & 2)) ? forms.alt
                                         : (bits & 4)              ? forms.ctrl
                                         : (bits & 1)              ? forms.shift
                                                                   : forms.plain;
  if (!form) return DecodeStep{Kind::kIgnored, length, {}};
  return DecodeStep{Kind::kKey, length, *form};
}

DecodeStep ignored(std::size_t length) {
  return DecodeStep{Kind::kIgnored, length, {}};
}
DecodeStep needMore(OpenSequence open = OpenSequence::kNone) {
  return DecodeStep{Kind::kNeedMore, 0, {}, open};
}
DecodeStep keyStep(std::size_t length, Keystroke k) {
  return DecodeStep{Kind::kKey, length, k};
}

// --- Where control sequences and strings end ------------------------------

struct Followed {
  enum class Outcome : std::uint8_t {
    kOpen,    // no end in the bytes: all `length` of them belong to it
    kEnded,   // its final byte or terminator is the last of `length` bytes
    kBroken,  // a byte that cannot be in it ended it after `length` bytes
  };
  Outcome outcome;
  std::size_t length;
  OpenSequence open;  // for kOpen: where the bytes leave it
};

// Follows a sequence through `b` from where it stands (`open`; a string is
// taken up again on its ESC, never just after one). A CSI or SS3 sequence is
// parameter bytes, then intermediate bytes, then its final byte; a control
// string ends at BEL or at ESC \, and an ESC that begins anything else ends
// it before the ESC, which is decoded anew.
Followed followSequence(OpenSequence open, std::span<const std::uint8_t> b) {
  using Outcome = Followed::Outcome;
  const auto controlEnd = [](std::uint8_t c, std::size_t i) {
    return c >= 0x40 && c <= 0x7E ? Followed{Outcome::kEnded, i + 1, OpenSequence::kNone}
                                  : Followed{Outcome::kBroken, i, OpenSequence::kNone};
  };
  for (std::size_t i = 0; i < b.size(); ++i) {
    const std::uint8_t c = b[i];
    switch (open) {
      case OpenSequence::kControlParameters:
        if (c >= 0x30 && c <= 0x3F) break;
        if (c >= 0x20 && c <= 0x2F) {
          open = OpenSequence::kControlIntermediates;
          break;
        }
        return controlEnd(c, i);
      case OpenSequence::kControlIntermediates:
        if (c >= 0x20 && c <= 0x2F) break;
        return controlEnd(c, i);
      case OpenSequence::kControlString:
        if (c == kBel) return Followed{Outcome::kEnded, i + 1, OpenSequence::kNone};
        if (c == kEsc) open = OpenSequence::kControlStringEscape;
        break;
      case OpenSequence::kControlStringEscape:
        if (c == '\\') return Followed{Outcome::kEnded, i + 1, OpenSequence::kNone};
        return Followed{Outcome::kBroken, i - 1, OpenSequence::kNone};
      case OpenSequence::kNone:
        return Followed{Outcome::kBroken, i, OpenSequence::kNone};
    }
  }
  return Followed{Outcome::kOpen, b.size(), open};
}

// Parameters of a CSI or SS3 sequence: up to three numbers separated by ';'.
struct Parameters {
  int count = 0;
  std::array<int, 3> values{};
  bool malformed = false;  // private markers, sub-parameters, too many
  int value(int index, int fallback) const {
    return index < count && values[static_cast<std::size_t>(index)] > 0
               ? values[static_cast<std::size_t>(index)]
               : fallback;
  }
};

Parameters parseParameters(std::span<const std::uint8_t> p) {
  Parameters result;
  if (p.empty()) return result;
  result.count = 1;
  for (const std::uint8_t c : p) {
    if (c >= '0' && c <= '9') {
      int& v = result.values[static_cast<std::size_t>(result.count - 1)];
      v = v > 9999 ? v : v * 10 + (c - '0');
    } else if (c == ';' && result.count < 3) {
      ++result.count;
    } else {
      result.malformed = true;
    }
  }
  return result;
}

std::optional<Special> tildeKey(int number, int& modifier) {
  switch (number) {
    case 1:
    case 7:
      return kHome;
    case 2:
      return kIns;
    case 3:
      return kDel;
    case 4:
    case 8:
      return kEnd;
    case 5:
      return kPgUp;
    case 6:
      return kPgDn;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return static_cast<Special>(kF1 + number - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return static_cast<Special>(kF6 + number - 17);
    case 23:
      return kF11;
    case 24:
      return kF12;
    default:
      break;
  }
  // F13-F20 of the Linux console and rxvt: the shifted F3-F10.
  static constexpr std::array<std::pair<int, Special>, 8> kShifted = {
      {{25, kF3}, {26, kF4}, {28, kF5}, {29, kF6}, {31, kF7}, {32, kF8}, {33, kF9}, {34, kF10}}};
  for (const auto& [code, which] : kShifted) {
    if (code == number) {
      modifier = (modifier >= 1 ? modifier - 1 : 0) | 1;
      ++modifier;
      return which;
    }
  }
  return std::nullopt;
}

std::optional<Special> letterKey(std::uint8_t final, bool ss3) {
  switch (final) {
    case 'A':
      return kUp;
    case 'B':
      return kDown;
    case 'C':
      return kRight;
    case 'D':
      return kLeft;
    case 'E':
      return kCenter;
    case 'F':
      return kEnd;
    case 'H':
      return kHome;
    case 'P':
      return kF1;
    case 'Q':
      return kF2;
    case 'R':
      return kF3;
    case 'S':
      return kF4;
    default:
      break;
  }
  if (!ss3) {
    if (final == 'G') return kCenter;  // the Linux console's keypad 5
    if (final == 'Z') return kBackTab;
    return std::nullopt;
  }
  // The keypad in application mode.
  switch (final) {
    case 'M':
      return kPadEnter;
    case 'j':
      return kPadStar;
    case 'k':
      return kPadPlus;
    case 'm':
      return kPadMinus;
    case 'n':
      return kPadDot;
    case 'o':
      return kPadSlash;
    case 'X':
      return kPadEqual;
    default:
      break;
  }
  if (final >= 'p' && final <= 'y') return static_cast<Special>(kPad0 + (final - 'p'));
  return std::nullopt;
}

// A CSI (ESC [) or SS3 (ESC O) sequence whose body starts at `start`.
DecodeStep controlSequence(std::span<const std::uint8_t> b, std::size_t start, bool ss3,
                           bool altPrefix, bool timedOut) {
  // The Linux console's F1-F5: ESC [ [ A to ESC [ [ E.
  if (!ss3 && b.size() > start && b[start] == '[') {
    if (b.size() == start + 1) return timedOut ? ignored(b.size()) : needMore();
    const std::uint8_t f = b[start + 1];
    if (f >= 'A' && f <= 'E') {
      return special(static_cast<Special>(kF1 + (f - 'A')), 1, altPrefix, start + 2);
    }
    return ignored(start + 2);
  }
  const Followed body = followSequence(OpenSequence::kControlParameters, b.subspan(start));
  // ESC [ or ESC O alone: the Alt form of the key.
  const bool alone = body.length == 0 && !altPrefix;
  switch (body.outcome) {
    case Followed::Outcome::kOpen:
      if (!timedOut) return needMore(body.open);
      return alone ? keyStep(start, altByte(ss3 ? 'O' : '[')) : ignored(b.size());
    case Followed::Outcome::kBroken:
      // A byte that cannot be in the sequence ends it; it is decoded anew.
      return alone ? keyStep(start, altByte(ss3 ? 'O' : '[')) : ignored(start + body.length);
    case Followed::Outcome::kEnded:
      break;
  }
  const std::size_t length = start + body.length;
  // No key sends a sequence longer than the decoder keeps: it is dropped
  // whole, whatever it says, given all at once or byte by byte.
  if (length > KeyDecoder::kMaxSequence) return ignored(length);
  const std::uint8_t final = b[length - 1];
  // Intermediate bytes make the parameters malformed: no key has them.
  const Parameters p = parseParameters(b.subspan(start, body.length - 1));
  if (p.malformed) return ignored(length);
  if (final == '~' && !ss3) {
    int modifier = p.value(1, 1);
    const auto which = tildeKey(p.value(0, 0), modifier);
    return which ? special(*which, modifier, altPrefix, length) : ignored(length);
  }
  const auto which = letterKey(final, ss3);
  if (!which) return ignored(length);
  int modifier = 1;
  if (p.count == 2) {
    if (p.value(0, 1) != 1) return ignored(length);  // a report, not a key
    modifier = p.value(1, 1);
  } else if (p.count == 1) {
    if (!ss3) return ignored(length);
    modifier = p.value(0, 1);  // ESC O 5 A: an older form of the modifier
  } else if (p.count > 2) {
    return ignored(length);
  }
  return special(*which, modifier, altPrefix, length);
}

// An OSC (ESC ]), DCS (ESC P) or APC (ESC _) string: no key sends one, a
// terminal sends them in answer to queries. ESC and the introducer alone
// are the Alt form of the key.
DecodeStep controlString(std::span<const std::uint8_t> b, bool timedOut) {
  constexpr std::size_t kStart = 2;
  const Followed body = followSequence(OpenSequence::kControlString, b.subspan(kStart));
  const bool alone = body.length == 0;
  switch (body.outcome) {
    case Followed::Outcome::kOpen:
      if (!timedOut) return needMore(body.open);
      return alone ? keyStep(kStart, altByte(b[1])) : ignored(b.size());
    case Followed::Outcome::kBroken:
      return alone ? keyStep(kStart, altByte(b[1])) : ignored(kStart + body.length);
    case Followed::Outcome::kEnded:
      break;
  }
  return ignored(kStart + body.length);
}

// A character without a key of its own comes as the BIOS gives a code typed
// with Alt and the keypad: scan code 00h. Characters that code page 437
// lacks (and 0, no character) make no key.
DecodeStep characterKey(std::size_t length, char32_t codePoint) {
  if (codePoint != 0) {
    if (const auto code = unicodeToCp437(codePoint)) return keyStep(length, key(0x00, *code));
  }
  return ignored(length);
}

// A UTF-8 character starting at `start`.
DecodeStep utf8Character(std::span<const std::uint8_t> b, std::size_t start, bool timedOut) {
  const std::uint8_t lead = b[start];
  std::size_t extra;
  char32_t cp;
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, cp = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, cp = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, cp = lead & 0x07u;
  } else {
    return ignored(start + 1);
  }
  for (std::size_t k = 1; k <= extra; ++k) {
    if (start + k >= b.size()) return timedOut ? ignored(b.size()) : needMore();
    const std::uint8_t c = b[start + k];
    bool valid = (c & 0xC0) == 0x80;
    if (k == 1) {  // overlong forms, surrogates and code points past U+10FFFF
      if (lead == 0xE0) valid = valid && c >= 0xA0;
      if (lead == 0xED) valid = valid && c < 0xA0;
      if (lead == 0xF0) valid = valid && c >= 0x90;
      if (lead == 0xF4) valid = valid && c < 0x90;
    }
    if (!valid) return ignored(start + k);
    cp = (cp << 6) | (c & 0x3Fu);
  }
  return characterKey(start + extra + 1, cp);
}

// A character beyond ASCII starting at `start`, in the terminal's set.
DecodeStep character(std::span<const std::uint8_t> b, std::size_t start, bool timedOut,
                     const CharacterSet& set) {
  if (set.encoding == CharacterSet::Encoding::kUtf8) return utf8Character(b, start, timedOut);
  return characterKey(start + 1, set.upperHalf[b[start] - 0x80u]);
}

}  // namespace

DecodeStep decodeKey(std::span<const std::uint8_t> b, bool timedOut, const CharacterSet& set) {
  if (b.empty()) return needMore();
  const std::uint8_t first = b[0];
  if (first >= 0x80) return character(b, 0, timedOut, set);
  if (first != kEsc) return keyStep(1, plainByte(first));
  if (b.size() == 1) return timedOut ? keyStep(1, plainByte(kEsc)) : needMore();
  const std::uint8_t second = b[1];
  if (second == '[') return controlSequence(b, 2, false, false, timedOut);
  if (second == 'O') return controlSequence(b, 2, true, false, timedOut);
  if (second == ']' || second == 'P' || second == '_') return controlString(b, timedOut);
  if (second == kEsc) {
    // ESC ESC: Alt-Esc, or the Alt form of a sequence (ESC ESC [ A).
    if (b.size() == 2) return timedOut ? keyStep(2, altByte(kEsc)) : needMore();
    if (b[2] == '[') return controlSequence(b, 3, false, true, timedOut);
    if (b[2] == 'O') return controlSequence(b, 3, true, true, timedOut);
    return keyStep(2, altByte(kEsc));
  }
  if (second >= 0x80) {
    // Alt with a character that has no key of the US layout: the character.
    return character(b, 1, timedOut, set);
  }
  return keyStep(2, altByte(second));
}

void KeyDecoder::push(std::uint8_t byte, std::int64_t nowMs) {
  if (size_ == bytes_.size()) size_ = 0;  // only when next() was not called
  bytes_[size_++] = byte;
  lastByteMs_ = nowMs;
}

std::optional<KeyDecoder::Result> KeyDecoder::next(std::int64_t nowMs) {
  const bool timedOut = nowMs - lastByteMs_ >= kEscapeTimeoutMs;
  if (skipping_ != OpenSequence::kNone) return skip(timedOut);
  if (size_ == 0) return std::nullopt;
  const DecodeStep step = decodeKey(std::span(bytes_.data(), size_), timedOut, set_);
  if (step.kind == Kind::kNeedMore) {
    // A sequence too long to keep: follow the rest of it without keeping it.
    if (size_ == bytes_.size()) forgetAllBut(step.open);
    return std::nullopt;
  }
  take(step.length);
  return Result{step.kind == Kind::kKey, step.key};
}

// The bytes that came inside a sequence too long to keep: its end, if it
// came, makes one ignored result for the whole sequence.
std::optional<KeyDecoder::Result> KeyDecoder::skip(bool timedOut) {
  const Followed rest = followSequence(skipping_, std::span(bytes_.data(), size_));
  if (rest.outcome == Followed::Outcome::kOpen) {
    if (!timedOut) {
      forgetAllBut(rest.open);
      return std::nullopt;
    }
    // The terminal fell silent inside it: it is dropped as it stands.
    size_ = 0;
  } else {
    take(rest.length);
  }
  skipping_ = OpenSequence::kNone;
  return Result{};
}

// Forgets the pending bytes, which end inside the sequence at `open`, but
// for an ESC that may begin a string's terminator: the string is taken up
// again on it.
void KeyDecoder::forgetAllBut(OpenSequence open) {
  if (open == OpenSequence::kControlStringEscape) {
    bytes_[0] = kEsc;
    size_ = 1;
    skipping_ = OpenSequence::kControlString;
  } else {
    size_ = 0;
    skipping_ = open;
  }
}

void KeyDecoder::take(std::size_t count) {
  for (std::size_t i = count; i < size_; ++i) bytes_[i - count] = bytes_[i];
  size_ -= count;
}

std::optional<std::int64_t> KeyDecoder::deadline() const {
  if (!pending()) return std::nullopt;
  return lastByteMs_ + kEscapeTimeoutMs;
}

}  // namespace pc::host
