#include "front/terminal/key_decoder.h"

#include "front/keys/pc_keyboard.h"
#include "front/keys/utf8.h"

namespace front::terminal {

namespace {

using Kind = DecodeStep::Kind;

constexpr std::uint8_t kBel = 0x07;
constexpr std::uint8_t kEsc = 0x1B;

using front::keys::KeyForm;
using front::keys::KeyInput;
using front::keys::Locks;
using front::keys::Modifier;
using front::keys::PcKey;
using front::keys::TypingKey;

// The PC key, and its form, that a terminal sends as one ASCII byte. The
// control codes that Backspace, Tab, Enter and Esc send are those keys,
// not Ctrl with a letter; DEL is what Backspace sends nowadays.
TypingKey keyOfByte(std::uint8_t b) {
  switch (b) {
    case 0x00:
      return {PcKey::k2, KeyForm::kCtrl};  // Ctrl-2 (Ctrl-@, Ctrl-Space)
    case 0x08:
    case 0x7F:
      return {PcKey::kBackspace, KeyForm::kPlain};
    case 0x09:
      return {PcKey::kTab, KeyForm::kPlain};
    case 0x0D:
      return {PcKey::kEnter, KeyForm::kPlain};
    case 0x1B:
      return {PcKey::kEsc, KeyForm::kPlain};
    case 0x1C:
      return {PcKey::kBackslash, KeyForm::kCtrl};
    case 0x1D:
      return {PcKey::kRightBracket, KeyForm::kCtrl};
    case 0x1E:
      return {PcKey::k6, KeyForm::kCtrl};  // Ctrl-^
    case 0x1F:
      return {PcKey::kMinus, KeyForm::kCtrl};  // Ctrl-_
    default:
      break;
  }
  if (b < 0x20)
    return {front::keys::keyTyping(static_cast<std::uint8_t>('a' + b - 1))->key, KeyForm::kCtrl};
  return *front::keys::keyTyping(b);
}

// The key that sends one ASCII byte.
KeyInput plainByte(std::uint8_t b) {
  const TypingKey typed = keyOfByte(b);
  return KeyInput::key(typed.key, front::keys::modifierFor(typed.form));
}

// The same key with Alt held (ESC and the byte).
KeyInput altByte(std::uint8_t b) {
  return KeyInput::key(keyOfByte(b).key, Modifier::kAlt);
}

// --- Cursor, editing, function and keypad keys ----------------------------

// The PC key a sequence names, and how the sequence's modifiers apply to it.
struct NamedKey {
  PcKey key;
  Modifier implied = Modifier::kNone;  // held whatever the sequence says
  Locks locks{};
  bool takesModifiers = true;  // false: the key's plain form, whatever is held
};

// Shift-Tab, whose own modifiers add to its Shift.
constexpr NamedKey kBackTab{PcKey::kTab, Modifier::kShift};
// Keypad 5 with Num Lock off.
constexpr NamedKey kCenter{PcKey::kPad5, Modifier::kNone, Locks{front::keys::NumLock::kOff}};

// The keypad in application mode sends its character whatever the
// modifiers say, with Num Lock on; the PC's keypad has no equals sign, so
// the keypad's is the main block's.
constexpr NamedKey applicationPad(PcKey key) {
  return NamedKey{key, Modifier::kNone, Locks{}, false};
}

DecodeStep ignored(std::size_t length) {
  return DecodeStep{Kind::kIgnored, length, {}};
}
DecodeStep needMore(OpenSequence open = OpenSequence::kNone) {
  return DecodeStep{Kind::kNeedMore, 0, {}, open};
}
DecodeStep keyStep(std::size_t length, const KeyInput& key) {
  return DecodeStep{Kind::kKey, length, key};
}

// xterm's modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl). Higher bits
// (Meta, Super, the lock keys of some terminals) are not PC keys. Which
// form of the key the BIOS reports for them is front/keys' to say.
DecodeStep special(const NamedKey& named, int modifier, bool altPrefix, std::size_t length) {
  Modifier held = named.implied;
  if (named.takesModifiers) {
    const int bits = modifier >= 1 ? modifier - 1 : 0;
    if (altPrefix || (bits & 2) != 0) held = held | Modifier::kAlt;
    if ((bits & 4) != 0) held = held | Modifier::kCtrl;
    if ((bits & 1) != 0) held = held | Modifier::kShift;
  }
  return keyStep(length, KeyInput::key(named.key, held, named.locks));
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

constexpr NamedKey fKey(int n) {
  return NamedKey{front::keys::keyAfter(PcKey::kF1, n - 1)};
}

std::optional<NamedKey> tildeKey(int number) {
  switch (number) {
    case 1:
    case 7:
      return NamedKey{PcKey::kHome};
    case 2:
      return NamedKey{PcKey::kInsert};
    case 3:
      return NamedKey{PcKey::kDelete};
    case 4:
    case 8:
      return NamedKey{PcKey::kEnd};
    case 5:
      return NamedKey{PcKey::kPageUp};
    case 6:
      return NamedKey{PcKey::kPageDown};
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return fKey(1 + number - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return fKey(6 + number - 17);
    case 23:
      return fKey(11);
    case 24:
      return fKey(12);
    default:
      break;
  }
  // F13-F20 of the Linux console and rxvt: the shifted F3-F10.
  static constexpr std::array<std::pair<int, int>, 8> kShifted = {
      {{25, 3}, {26, 4}, {28, 5}, {29, 6}, {31, 7}, {32, 8}, {33, 9}, {34, 10}}};
  for (const auto& [code, f] : kShifted) {
    if (code == number) return NamedKey{fKey(f).key, Modifier::kShift};
  }
  return std::nullopt;
}

std::optional<NamedKey> letterKey(std::uint8_t final, bool ss3) {
  switch (final) {
    case 'A':
      return NamedKey{PcKey::kUp};
    case 'B':
      return NamedKey{PcKey::kDown};
    case 'C':
      return NamedKey{PcKey::kRight};
    case 'D':
      return NamedKey{PcKey::kLeft};
    case 'E':
      return kCenter;
    case 'F':
      return NamedKey{PcKey::kEnd};
    case 'H':
      return NamedKey{PcKey::kHome};
    case 'P':
      return fKey(1);
    case 'Q':
      return fKey(2);
    case 'R':
      return fKey(3);
    case 'S':
      return fKey(4);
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
      return NamedKey{PcKey::kPadEnter};
    case 'j':
      return NamedKey{PcKey::kPadStar};
    case 'k':
      return NamedKey{PcKey::kPadPlus};
    case 'm':
      return NamedKey{PcKey::kPadMinus};
    case 'n':
      return applicationPad(PcKey::kPadDot);
    case 'o':
      return NamedKey{PcKey::kPadSlash};
    case 'X':
      return applicationPad(PcKey::kEquals);
    default:
      break;
  }
  if (final >= 'p' && final <= 'y') {
    return applicationPad(front::keys::keyAfter(PcKey::kPad0, final - 'p'));
  }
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
      return special(fKey(1 + (f - 'A')), 1, altPrefix, start + 2);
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
    const auto which = tildeKey(p.value(0, 0));
    return which ? special(*which, p.value(1, 1), altPrefix, length) : ignored(length);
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

// A character typed that is no key of the US layout (what code page 437
// makes of it is front/keys' to say); 0 is no character.
DecodeStep characterKey(std::size_t length, char32_t codePoint) {
  if (codePoint == 0) return ignored(length);
  return keyStep(length, KeyInput::typed(codePoint));
}

// A UTF-8 character starting at `start`.
DecodeStep utf8Character(std::span<const std::uint8_t> b, std::size_t start, bool timedOut) {
  using front::keys::Utf8Step;
  const Utf8Step step = front::keys::decodeUtf8(b.subspan(start));
  switch (step.kind) {
    case Utf8Step::Kind::kCharacter:
      return characterKey(start + step.length, step.codePoint);
    case Utf8Step::Kind::kInvalid:
      return ignored(start + step.length);
    case Utf8Step::Kind::kIncomplete:
      break;
  }
  return timedOut ? ignored(b.size()) : needMore();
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

}  // namespace front::terminal
