/*
 * Checks how a terminal's bytes become keys, by two routes: decodeKey, which takes one step from a
 * span of bytes, and KeyDecoder, which is fed a byte at a time along with the time in
 * milliseconds. The tables of sequences go through decodeAll, which feeds the decoder, lets the
 * escape timeout pass and turns the results into BIOS keystrokes. Later tests look at the parts on
 * their own: the named key before it becomes a keystroke, the timing, sequences too long to keep,
 * the character sets, and random bytes on which both routes must agree.
 */
#include "front/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace front::terminal {
namespace {

// The keystroke the PC gets for what the decoder made of bytes.
std::optional<pc::Keystroke> strokeOf(const KeyDecoder::Result& r) {
  // Does not look at isKey, so callers that may meet an ignored sequence check that themselves.
  // Nothing comes back for a key the PC has no keystroke for, such as the euro sign.
  return front::keys::keystrokeFor(r.key);
}

std::span<const std::uint8_t> bytesOf(const std::string& s) {
  // The span only views the string's bytes, so the string must live as long as the span is used.
  return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// Decodes a whole sequence as a terminal would send it, the escape timeout
// passing at the end: the keys, in order; ignored sequences leave nothing.
std::vector<pc::Keystroke> decodeAll(const std::string& s,
                                     const CharacterSet& set = CharacterSet::utf8()) {
  std::vector<pc::Keystroke> keys;
  KeyDecoder decoder(set);
  for (const char c : s) {
    // Push and next both get time 0, so no timeout can pass between two bytes, and a sequence is
    // ended here by its own bytes alone.
    decoder.push(static_cast<std::uint8_t>(c), 0);
    while (const auto r = decoder.next(0)) {
      // A dropped sequence also comes out as a result, with isKey false. Both conditions are
      // needed: the result must be a key, and the key must have a keystroke.
      if (const auto k = strokeOf(*r); r->isKey && k) keys.push_back(*k);
    }
  }
  // What still waits is let go here, such as a lone ESC, which could have begun a sequence. One
  // call may not be enough, so the loop runs until the decoder has nothing more to give.
  while (const auto r = decoder.next(KeyDecoder::kEscapeTimeoutMs)) {
    if (const auto k = strokeOf(*r); r->isKey && k) keys.push_back(*k);
  }
  // Whatever the input, even one cut short, no byte may be left behind to join the next key.
  EXPECT_FALSE(decoder.pending());
  return keys;
}

// As an expected value it means that the bytes give no keystroke at all, which is not the same as
// a keystroke of zeros.
constexpr std::optional<pc::Keystroke> kIgnored = std::nullopt;

// The bytes are a std::string because Ctrl-2 sends a zero byte, which would end a C string. The
// terminal goes into the failure message, while the key also becomes the test's name.
struct Case {
  const char* terminal;
  const char* key;
  std::string bytes;
  std::optional<pc::Keystroke> expected;
};

// GoogleTest finds this by its name and argument type and prints a failing case with it, in place
// of a dump of the struct.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.terminal << " " << c.key;
}

// The key's words, each begun in capitals, run together: "Up (application
// mode)" is UpApplicationMode.
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  // GoogleTest takes letters, digits and underscores in a name and wants names to differ within
  // one instantiation. Two keys in a table must therefore differ in more than punctuation or the
  // case of a word's first letter: "Alt-a" and "Alt A" would both be AltA.
  std::string name;
  bool wordStart = true;
  for (const char c : std::string_view(info.param.key)) {
    const auto u = static_cast<unsigned char>(c);
    if (!std::isalnum(u)) {
      wordStart = true;
      continue;
    }
    // Only the first letter of a word is changed, so "Ctrl-Alt-F1 (Alt wins)" becomes
    // CtrlAltF1AltWins and ESC stays in capitals.
    name.push_back(wordStart ? static_cast<char>(std::toupper(u)) : c);
    wordStart = false;
  }
  return name;
}

class TerminalSequences : public ::testing::TestWithParam<Case> {};

// Runs once for each row of the tables below. An ignored row must give no keystroke at all; any
// other must give exactly one, so a sequence that falls apart into several keys fails even if the
// first of them is right.
TEST_P(TerminalSequences, DecodeToTheBiosKeystroke) {
  const Case& c = GetParam();
  const std::vector<pc::Keystroke> keys = decodeAll(c.bytes);
  if (!c.expected) {
    // The message is built only when the expectation fails, and then there is a first element for
    // keys[0] to read.
    EXPECT_TRUE(keys.empty()) << "scan " << int(keys[0].scan) << " char " << int(keys[0].character);
    return;
  }
  // An assertion, not an expectation, because the lines after it read keys[0].
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].scan, c.expected->scan);
  EXPECT_EQ(keys[0].character, c.expected->character);
}

// Keeps the ESC in a literal of its own. A hex escape takes in all the hex digits after it, so
// "\x1ba" would be one escape, 1BA, and not ESC and a. Calls can be given a second ESC for Alt:
// ESC ESC [ A is Alt-Up.
std::string esc(const char* rest) {
  return std::string("\x1b") + rest;
}

// Plain keys send the same bytes on every terminal here.
const Case kPlainKeys[] = {
    {"any", "a", "a", pc::Keystroke{0x1E, 'a'}},
    {"any", "Shift-a", "A", pc::Keystroke{0x1E, 'A'}},
    {"any", "z", "z", pc::Keystroke{0x2C, 'z'}},
    {"any", "digit 1", "1", pc::Keystroke{0x02, '1'}},
    {"any", "digit 0", "0", pc::Keystroke{0x0B, '0'}},
    {"any", "Shift-1", "!", pc::Keystroke{0x02, '!'}},
    {"any", "Space", " ", pc::Keystroke{0x39, ' '}},
    {"any", "Shift-slash", "?", pc::Keystroke{0x35, '?'}},
    {"any", "backquote", "`", pc::Keystroke{0x29, '`'}},
    {"any", "Enter", "\r", pc::Keystroke{0x1C, 0x0D}},
    {"any", "Esc", "\x1b", pc::Keystroke{0x01, 0x1B}},
    {"any", "Backspace", "\x7f", pc::Keystroke{0x0E, 0x08}},
    {"any", "Backspace as Ctrl-H", "\x08", pc::Keystroke{0x0E, 0x08}},
    {"any", "Tab", "\t", pc::Keystroke{0x0F, 0x09}},
    {"any", "Ctrl-C", "\x03", pc::Keystroke{0x2E, 0x03}},
    {"any", "Ctrl-Z", "\x1a", pc::Keystroke{0x2C, 0x1A}},
    {"any", "Ctrl-S", "\x13", pc::Keystroke{0x1F, 0x13}},
    {"any", "Ctrl-backslash", "\x1c", pc::Keystroke{0x2B, 0x1C}},
    {"any", "Ctrl-2", std::string(1, '\0'), pc::Keystroke{0x03, 0x00}},
    {"any", "Ctrl-6", "\x1e", pc::Keystroke{0x07, 0x1E}},
    {"any", "Alt-a", esc("a"), pc::Keystroke{0x1E, 0x00}},
    {"any", "Alt-Shift-a", esc("A"), pc::Keystroke{0x1E, 0x00}},
    {"any", "Alt-1", esc("1"), pc::Keystroke{0x78, 0x00}},
    {"any", "Alt-0", esc("0"), pc::Keystroke{0x81, 0x00}},
    {"any", "Alt-minus", esc("-"), pc::Keystroke{0x82, 0x00}},
    {"any", "Alt-equals", esc("="), pc::Keystroke{0x83, 0x00}},
    {"any", "Alt-Enter", esc("\r"), pc::Keystroke{0x1C, 0x00}},
    {"any", "Alt-Esc", esc("\x1b"), pc::Keystroke{0x01, 0x00}},
    {"any", "Alt-Backspace", esc("\x7f"), pc::Keystroke{0x0E, 0x00}},
    {"any", "Alt-Tab", esc("\t"), pc::Keystroke{0xA5, 0x00}},
    {"any", "Alt-left-bracket (ESC [ alone)", esc("["), pc::Keystroke{0x1A, 0x00}},
    {"any", "Alt-O (ESC O alone)", esc("O"), pc::Keystroke{0x18, 0x00}},
    {"any", "Alt-right-bracket (ESC ] alone)", esc("]"), pc::Keystroke{0x1B, 0x00}},
    {"any", "Alt-P (ESC P alone)", esc("P"), pc::Keystroke{0x19, 0x00}},
    {"any", "Alt-underscore (ESC _ alone)", esc("_"), pc::Keystroke{0x82, 0x00}},
    {"UTF-8", "e acute", "\xc3\xa9", pc::Keystroke{0x00, 0x82}},
    {"UTF-8", "u umlaut", "\xc3\xbc", pc::Keystroke{0x00, 0x81}},
    {"UTF-8", "pound sign", "\xc2\xa3", pc::Keystroke{0x00, 0x9C}},
    {"UTF-8", "smiley", "\xe2\x98\xba", pc::Keystroke{0x00, 0x01}},
    {"UTF-8", "Greek beta as sharp s", "\xce\xb2", pc::Keystroke{0x00, 0xE1}},
    {"UTF-8", "Alt-e acute", esc("\xc3\xa9"), pc::Keystroke{0x00, 0x82}},
    {"UTF-8", "euro sign (not in code page 437)", "\xe2\x82\xac", kIgnored},
    {"UTF-8", "emoji (not in code page 437)", "\xf0\x9f\x98\x80", kIgnored},
    {"UTF-8", "overlong slash", "\xc0\xaf", kIgnored},
    {"UTF-8", "surrogate", "\xed\xa0\x80", kIgnored},
    {"UTF-8", "lone continuation byte", "\x80", kIgnored},
    {"UTF-8", "cut short", "\xe2\x98", kIgnored},
};

// The number after the semicolon is 1 plus the modifiers, with Shift 1, Alt 2, Ctrl 4 and Meta 8:
// 5 is Ctrl, and 7 is Ctrl with Alt. A PC keystroke has room for one of them, so the rows fix
// which wins: Alt on Ctrl-Alt-F1, Ctrl on Ctrl-Shift-Up. The cursor keys carry character E0h
// unless Alt is held, when it is 00h. The reports at the end must vanish whole, with none of their
// bytes coming through as typed keys.
const Case kXterm[] = {
    {"xterm", "F1", esc("OP"), pc::Keystroke{0x3B, 0}},
    {"xterm", "F2", esc("OQ"), pc::Keystroke{0x3C, 0}},
    {"xterm", "F3", esc("OR"), pc::Keystroke{0x3D, 0}},
    {"xterm", "F4", esc("OS"), pc::Keystroke{0x3E, 0}},
    {"xterm", "F5", esc("[15~"), pc::Keystroke{0x3F, 0}},
    {"xterm", "F6", esc("[17~"), pc::Keystroke{0x40, 0}},
    {"xterm", "F7", esc("[18~"), pc::Keystroke{0x41, 0}},
    {"xterm", "F8", esc("[19~"), pc::Keystroke{0x42, 0}},
    {"xterm", "F9", esc("[20~"), pc::Keystroke{0x43, 0}},
    {"xterm", "F10", esc("[21~"), pc::Keystroke{0x44, 0}},
    {"xterm", "F11", esc("[23~"), pc::Keystroke{0x85, 0}},
    {"xterm", "F12", esc("[24~"), pc::Keystroke{0x86, 0}},
    {"xterm", "Shift-F1", esc("[1;2P"), pc::Keystroke{0x54, 0}},
    {"xterm", "Ctrl-F1", esc("[1;5P"), pc::Keystroke{0x5E, 0}},
    {"xterm", "Alt-F1", esc("[1;3P"), pc::Keystroke{0x68, 0}},
    {"xterm", "Shift-F5", esc("[15;2~"), pc::Keystroke{0x58, 0}},
    {"xterm", "Ctrl-F10", esc("[21;5~"), pc::Keystroke{0x67, 0}},
    {"xterm", "Alt-F10", esc("[21;3~"), pc::Keystroke{0x71, 0}},
    {"xterm", "Shift-F11", esc("[23;2~"), pc::Keystroke{0x87, 0}},
    {"xterm", "Shift-F12", esc("[24;2~"), pc::Keystroke{0x88, 0}},
    {"xterm", "Ctrl-F11", esc("[23;5~"), pc::Keystroke{0x89, 0}},
    {"xterm", "Ctrl-F12", esc("[24;5~"), pc::Keystroke{0x8A, 0}},
    {"xterm", "Alt-F11", esc("[23;3~"), pc::Keystroke{0x8B, 0}},
    {"xterm", "Alt-F12", esc("[24;3~"), pc::Keystroke{0x8C, 0}},
    {"xterm", "Ctrl-Alt-F1 (Alt wins)", esc("[1;7P"), pc::Keystroke{0x68, 0}},
    {"xterm", "Up", esc("[A"), pc::Keystroke{0x48, 0xE0}},
    {"xterm", "Down", esc("[B"), pc::Keystroke{0x50, 0xE0}},
    {"xterm", "Right", esc("[C"), pc::Keystroke{0x4D, 0xE0}},
    {"xterm", "Left", esc("[D"), pc::Keystroke{0x4B, 0xE0}},
    {"xterm", "Up (application mode)", esc("OA"), pc::Keystroke{0x48, 0xE0}},
    {"xterm", "Home", esc("[H"), pc::Keystroke{0x47, 0xE0}},
    {"xterm", "End", esc("[F"), pc::Keystroke{0x4F, 0xE0}},
    {"xterm", "Home (application mode)", esc("OH"), pc::Keystroke{0x47, 0xE0}},
    {"xterm", "Ins", esc("[2~"), pc::Keystroke{0x52, 0xE0}},
    {"xterm", "Del", esc("[3~"), pc::Keystroke{0x53, 0xE0}},
    {"xterm", "PgUp", esc("[5~"), pc::Keystroke{0x49, 0xE0}},
    {"xterm", "PgDn", esc("[6~"), pc::Keystroke{0x51, 0xE0}},
    {"xterm", "Shift-Up", esc("[1;2A"), pc::Keystroke{0x48, 0xE0}},
    {"xterm", "Ctrl-Up", esc("[1;5A"), pc::Keystroke{0x8D, 0xE0}},
    {"xterm", "Ctrl-Down", esc("[1;5B"), pc::Keystroke{0x91, 0xE0}},
    {"xterm", "Ctrl-Left", esc("[1;5D"), pc::Keystroke{0x73, 0xE0}},
    {"xterm", "Ctrl-Right", esc("[1;5C"), pc::Keystroke{0x74, 0xE0}},
    {"xterm", "Ctrl-Home", esc("[1;5H"), pc::Keystroke{0x77, 0xE0}},
    {"xterm", "Ctrl-End", esc("[1;5F"), pc::Keystroke{0x75, 0xE0}},
    {"xterm", "Ctrl-PgUp", esc("[5;5~"), pc::Keystroke{0x84, 0xE0}},
    {"xterm", "Ctrl-PgDn", esc("[6;5~"), pc::Keystroke{0x76, 0xE0}},
    {"xterm", "Ctrl-Del", esc("[3;5~"), pc::Keystroke{0x93, 0xE0}},
    {"xterm", "Ctrl-Shift-Up (Ctrl wins)", esc("[1;6A"), pc::Keystroke{0x8D, 0xE0}},
    {"xterm", "Alt-Up", esc("[1;3A"), pc::Keystroke{0x98, 0x00}},
    {"xterm", "Alt-Del", esc("[3;3~"), pc::Keystroke{0xA3, 0x00}},
    {"xterm", "Shift-Tab", esc("[Z"), pc::Keystroke{0x0F, 0x00}},
    {"xterm", "Alt-Up (ESC-prefixed)", esc("\x1b[A"), pc::Keystroke{0x98, 0x00}},
    {"xterm", "Meta-Up (not a PC key: plain)", esc("[1;9A"), pc::Keystroke{0x48, 0xE0}},
    {"xterm", "keypad Enter (application keypad)", esc("OM"), pc::Keystroke{0xE0, 0x0D}},
    {"xterm", "keypad 5 (Num Lock off)", esc("[E"), pc::Keystroke{0x4C, 0x00}},
    {"xterm", "focus in report", esc("[I"), kIgnored},
    {"xterm", "cursor position report", esc("[12;40R"), kIgnored},
    {"xterm", "device attributes report", esc("[?1;2c"), kIgnored},
    {"xterm", "SGR mouse report", esc("[<0;10;5M"), kIgnored},
    {"xterm", "modifyOtherKeys Ctrl-Enter", esc("[27;5;13~"), kIgnored},
    {"xterm", "unknown tilde key", esc("[99~"), kIgnored},
    {"xterm", "background colour answer", esc("]11;rgb:0000/0000/0000\x1b\\"), kIgnored},
    {"xterm", "title answer ended by BEL", esc("]l title\x07"), kIgnored},
    {"xterm", "setting answer", esc("P1$r0m\x1b\\"), kIgnored},
};

// Ctrl-Backspace arrives here as 08h, the byte of Ctrl-H, so the two cannot be told apart and both
// give the plain Backspace keystroke.
const Case kVte[] = {
    {"VTE", "F1", esc("OP"), pc::Keystroke{0x3B, 0}},
    {"VTE", "Shift-F1", esc("[1;2P"), pc::Keystroke{0x54, 0}},
    {"VTE", "Ctrl-F5", esc("[15;5~"), pc::Keystroke{0x62, 0}},
    {"VTE", "Home (application mode)", esc("OH"), pc::Keystroke{0x47, 0xE0}},
    {"VTE", "End (application mode)", esc("OF"), pc::Keystroke{0x4F, 0xE0}},
    {"VTE", "Ctrl-Up", esc("[1;5A"), pc::Keystroke{0x8D, 0xE0}},
    {"VTE", "Alt-x", esc("x"), pc::Keystroke{0x2D, 0x00}},
    {"VTE", "Ctrl-Backspace", "\x08", pc::Keystroke{0x0E, 0x08}},
    {"VTE", "Shift-Tab", esc("[Z"), pc::Keystroke{0x0F, 0x00}},
};

// Ctrl-F3 ends in R like the cursor position report ignored in the xterm table, so the final byte
// does not settle it: ESC [ 1;5R is a key and ESC [ 12;40R is not. The key report ending in u is
// dropped, not read as Ctrl-a.
const Case kKitty[] = {
    {"kitty", "F1", esc("OP"), pc::Keystroke{0x3B, 0}},
    {"kitty", "F3", esc("OR"), pc::Keystroke{0x3D, 0}},
    {"kitty", "Ctrl-F3", esc("[1;5R"), pc::Keystroke{0x60, 0}},
    {"kitty", "F5", esc("[15~"), pc::Keystroke{0x3F, 0}},
    {"kitty", "Up", esc("[A"), pc::Keystroke{0x48, 0xE0}},
    {"kitty", "Ctrl-Up", esc("[1;5A"), pc::Keystroke{0x8D, 0xE0}},
    {"kitty", "Home", esc("[H"), pc::Keystroke{0x47, 0xE0}},
    {"kitty", "End", esc("[F"), pc::Keystroke{0x4F, 0xE0}},
    {"kitty", "Alt-Enter", esc("\r"), pc::Keystroke{0x1C, 0x00}},
    {"kitty", "Alt-a", esc("a"), pc::Keystroke{0x1E, 0x00}},
    {"kitty", "key report of the full protocol", esc("[97;5u"), kIgnored},
    {"kitty", "graphics answer", esc("_Gi=1;OK\x1b\\"), kIgnored},
};

// Home and End come as numbered keys, 1 and 4, where the xterm table has the letters H and F; both
// forms must give the same keystrokes.
const Case kTmux[] = {
    {"tmux", "F1", esc("OP"), pc::Keystroke{0x3B, 0}},
    {"tmux", "F5", esc("[15~"), pc::Keystroke{0x3F, 0}},
    {"tmux", "Home", esc("[1~"), pc::Keystroke{0x47, 0xE0}},
    {"tmux", "End", esc("[4~"), pc::Keystroke{0x4F, 0xE0}},
    {"tmux", "PgUp", esc("[5~"), pc::Keystroke{0x49, 0xE0}},
    {"tmux", "Shift-F1", esc("[1;2P"), pc::Keystroke{0x54, 0}},
    {"tmux", "Ctrl-Up", esc("[1;5A"), pc::Keystroke{0x8D, 0xE0}},
    {"tmux", "Alt-Left", esc("[1;3D"), pc::Keystroke{0x9B, 0x00}},
    {"tmux", "Up (application mode)", esc("OA"), pc::Keystroke{0x48, 0xE0}},
};

// F1 to F5 have a second bracket, which must not be taken as the end of the sequence: ESC [ [ A is
// F1, not a dropped sequence followed by a typed A. The numbers 25 to 34 stand for shifted
// function keys, so 25 gives scan 56h, Shift-F3. An unknown letter after the two brackets drops
// the whole sequence, letter included.
const Case kLinuxConsole[] = {
    {"Linux console", "F1", esc("[[A"), pc::Keystroke{0x3B, 0}},
    {"Linux console", "F2", esc("[[B"), pc::Keystroke{0x3C, 0}},
    {"Linux console", "F3", esc("[[C"), pc::Keystroke{0x3D, 0}},
    {"Linux console", "F4", esc("[[D"), pc::Keystroke{0x3E, 0}},
    {"Linux console", "F5", esc("[[E"), pc::Keystroke{0x3F, 0}},
    {"Linux console", "F6", esc("[17~"), pc::Keystroke{0x40, 0}},
    {"Linux console", "F12", esc("[24~"), pc::Keystroke{0x86, 0}},
    {"Linux console", "Shift-F3", esc("[25~"), pc::Keystroke{0x56, 0}},
    {"Linux console", "Shift-F10", esc("[34~"), pc::Keystroke{0x5D, 0}},
    {"Linux console", "Home", esc("[1~"), pc::Keystroke{0x47, 0xE0}},
    {"Linux console", "End", esc("[4~"), pc::Keystroke{0x4F, 0xE0}},
    {"Linux console", "keypad 5", esc("[G"), pc::Keystroke{0x4C, 0x00}},
    {"Linux console", "Alt-F1 sequence", esc("\x1b[[A"), pc::Keystroke{0x68, 0}},
    {"Linux console", "broken F key", esc("[[Z"), kIgnored},
};

// A third numbering for Home and End, 7 and 8, beside the 1 and 4 of tmux and the Linux console.
// F1 is numbered here too, as 11.
const Case kRxvt[] = {
    {"rxvt", "Home", esc("[7~"), pc::Keystroke{0x47, 0xE0}},
    {"rxvt", "End", esc("[8~"), pc::Keystroke{0x4F, 0xE0}},
    {"rxvt", "F1", esc("[11~"), pc::Keystroke{0x3B, 0}},
};

// The first argument begins the test's name, so the same key may stand in several tables without a
// clash. A new table needs a line of its own here, or its rows do not run.
INSTANTIATE_TEST_SUITE_P(Plain, TerminalSequences, ::testing::ValuesIn(kPlainKeys), caseName);
INSTANTIATE_TEST_SUITE_P(Xterm, TerminalSequences, ::testing::ValuesIn(kXterm), caseName);
INSTANTIATE_TEST_SUITE_P(Vte, TerminalSequences, ::testing::ValuesIn(kVte), caseName);
INSTANTIATE_TEST_SUITE_P(Kitty, TerminalSequences, ::testing::ValuesIn(kKitty), caseName);
INSTANTIATE_TEST_SUITE_P(Tmux, TerminalSequences, ::testing::ValuesIn(kTmux), caseName);
INSTANTIATE_TEST_SUITE_P(LinuxConsole, TerminalSequences, ::testing::ValuesIn(kLinuxConsole),
                         caseName);
INSTANTIATE_TEST_SUITE_P(Rxvt, TerminalSequences, ::testing::ValuesIn(kRxvt), caseName);

// What the show's one-key read makes of a keystroke from the enhanced
// keyboard functions: the character, 00h for a recognised extended key, or
// nothing (dropped).
std::optional<std::uint8_t> showsReadAnswer(pc::Keystroke k) {
  // The scan codes let through as extended keys. The gaps matter as much as the ranges: 01h
  // (Alt-Esc) and 1Ch (Alt-Enter) fall between them, and the last range stops at 8Ch (Alt-F12), so
  // 8Dh (Ctrl-Up) and 98h (Alt-Up) are out.
  auto recognised = [](std::uint8_t s) {
    return s == 0x03 || s == 0x0F || (s >= 0x10 && s <= 0x19) || (s >= 0x1E && s <= 0x26) ||
           (s >= 0x2C && s <= 0x32) || (s >= 0x3B && s <= 0x44) || (s >= 0x47 && s <= 0x49) ||
           s == 0x4B || s == 0x4D || (s >= 0x4F && s <= 0x8C);
  };
  if (k.character == 0x00) {
    // A keystroke of two zeros passes although the list above does not hold scan 00h.
    if (k.scan == 0x00 || recognised(k.scan)) return 0x00;
    return std::nullopt;
  }
  // With either of these characters it is the scan code that decides, so a keystroke with
  // character E0h and scan 00h is dropped. Keypad Enter has E0h the other way round, as its scan
  // code, and so goes on to give its character, 0Dh.
  if (k.character == 0xE0 || k.character == 0xF0) {
    if (recognised(k.scan)) return 0x00;
    return std::nullopt;
  }
  if (k.character == 0xFD) return std::nullopt;
  return k.character;
}

// Joins the decoder to the model of the show's read above: Up is scan 48h with E0h, which is
// recognised and read as 00h, while Ctrl-Up is 8Dh with E0h and is dropped.
TEST(KeyDecoder, KeysTheShowNamesGiveTheAnswersItExpects) {
  struct Named {
    const char* key;
    std::string bytes;
    std::optional<std::uint8_t> answer;
  };
  const Named named[] = {
      {"a", "a", 'a'},
      {"7", "7", '7'},
      {"Enter", "\r", 0x0D},
      {"Esc", "\x1b", 0x1B},
      {"Backspace", "\x7f", 0x08},
      {"Tab", "\t", 0x09},
      {"Ctrl-C", "\x03", 0x03},
      {"F1", esc("OP"), 0x00},
      {"F12", esc("[24~"), 0x00},
      {"Up", esc("[A"), 0x00},
      {"Left", esc("OD"), 0x00},
      {"Del", esc("[3~"), 0x00},
      {"Alt-a", esc("a"), 0x00},
      {"Alt-1", esc("1"), 0x00},
      {"Shift-Tab", esc("[Z"), 0x00},
      {"Ctrl-Left", esc("[1;5D"), 0x00},
      {"Ctrl-2", std::string(1, '\0'), 0x00},
      {"e acute", "\xc3\xa9", 0x82},
      {"Alt-Enter", esc("\r"), std::nullopt},
      {"Alt-Esc", esc("\x1b"), std::nullopt},
      {"Ctrl-Up", esc("[1;5A"), std::nullopt},
      {"Alt-Up", esc("[1;3A"), std::nullopt},
  };
  for (const Named& n : named) {
    const std::vector<pc::Keystroke> keys = decodeAll(n.bytes);
    // The rows without an answer must also decode to one keystroke: it is the show's read that
    // drops them, not the decoder.
    ASSERT_EQ(keys.size(), 1u) << n.key;
    EXPECT_EQ(showsReadAnswer(keys[0]), n.answer) << n.key;
  }
}

// What the decoder says was typed, in the PC keyboard's terms: the key
// with the modifiers it names, or the character; the keystroke is front/keys'
// to give, and some give none.
TEST(KeyDecoder, NamesThePcKeyAndModifiersOrTheCharacter) {
  using front::keys::KeyInput;
  using front::keys::Locks;
  using front::keys::Modifier;
  using front::keys::NumLock;
  using front::keys::PcKey;
  // The cursor form of keypad 5 implies that Num Lock is off, so the decoder has to say so in the
  // key it names.
  const Locks numLockOff{NumLock::kOff};
  struct Named {
    const char* what;
    std::string bytes;
    KeyInput input;
  };
  // The modifiers are kept as the terminal sent them: Ctrl-Alt-F1 has both here, though its
  // keystroke is that of Alt-F1. For Shift-Tab the final Z itself means Shift, and a parameter of
  // 5 adds Ctrl to it. The Ctrl in the application keypad's ESC O 5 s is read past but not passed
  // on. Rows marked as having no keystroke are keys at this stage all the same.
  const Named cases[] = {
      {"a", "a", KeyInput::key(PcKey::kA)},
      {"Shift-a", "A", KeyInput::key(PcKey::kA, Modifier::kShift)},
      {"Ctrl-c", "\x03", KeyInput::key(PcKey::kC, Modifier::kCtrl)},
      {"Backspace", "\x7f", KeyInput::key(PcKey::kBackspace)},
      {"Alt-a", esc("a"), KeyInput::key(PcKey::kA, Modifier::kAlt)},
      {"Ctrl-Up", esc("[1;5A"), KeyInput::key(PcKey::kUp, Modifier::kCtrl)},
      {"Ctrl-Alt-F1", esc("[1;7P"), KeyInput::key(PcKey::kF1, Modifier::kCtrl | Modifier::kAlt)},
      {"Shift-Tab", esc("[Z"), KeyInput::key(PcKey::kTab, Modifier::kShift)},
      {"Ctrl-Shift-Tab", esc("[1;5Z"),
       KeyInput::key(PcKey::kTab, Modifier::kShift | Modifier::kCtrl)},
      {"F13 as Shift-F3", esc("[25~"), KeyInput::key(PcKey::kF3, Modifier::kShift)},
      {"keypad 5", esc("[E"), KeyInput::key(PcKey::kPad5, Modifier::kNone, numLockOff)},
      {"Alt keypad 5 (no keystroke)", esc("[1;3E"),
       KeyInput::key(PcKey::kPad5, Modifier::kAlt, numLockOff)},
      {"application keypad 3 with Ctrl", esc("O5s"), KeyInput::key(PcKey::kPad3)},
      {"application keypad equals", esc("OX"), KeyInput::key(PcKey::kEquals)},
      {"e acute", "\xc3\xa9", KeyInput::typed(U'\u00E9')},
      {"euro sign (no keystroke)", "\xe2\x82\xac", KeyInput::typed(U'\u20AC')},
  };
  for (const Named& c : cases) {
    SCOPED_TRACE(c.what);
    // With true the step is decided as if the timeout had passed, so the bytes given are all there
    // is to go on. The length checked below shows that they were all taken as one key.
    const DecodeStep step = decodeKey(bytesOf(c.bytes), true);
    EXPECT_EQ(step.kind, DecodeStep::Kind::kKey);
    EXPECT_EQ(step.length, c.bytes.size());
    EXPECT_TRUE(step.key == c.input);
  }
}

TEST(KeyDecoder, ALoneEscapeIsTheEscKeyOnlyAfterTheTimeout) {
  KeyDecoder decoder;
  decoder.push(0x1B, 1000);
  EXPECT_FALSE(decoder.next(1000));
  // At 49 ms the ESC may still begin a sequence; at exactly 50 ms, the deadline itself, it is the
  // Esc key.
  EXPECT_FALSE(decoder.next(1049));
  EXPECT_EQ(decoder.deadline(), 1050);
  const auto result = decoder.next(1050);
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->isKey);
  EXPECT_EQ(strokeOf(*result), (pc::Keystroke{0x01, 0x1B}));
  EXPECT_FALSE(decoder.pending());
  // With nothing waiting there is no deadline, so a caller has no time to wake up for.
  EXPECT_FALSE(decoder.deadline());
}

TEST(KeyDecoder, ASequenceArrivingInPiecesIsOneKey) {
  KeyDecoder decoder;
  decoder.push(0x1B, 0);
  // The wait counts from the last byte, not from the first. At 60 the ESC is 60 ms old, past the
  // timeout, but the bracket came at 30 and holds the sequence open until 80, so the A at 70 still
  // completes Up.
  EXPECT_FALSE(decoder.next(20));
  decoder.push('[', 30);
  EXPECT_FALSE(decoder.next(60));  // 30 ms after the last byte: still waiting
  decoder.push('A', 70);
  const auto result = decoder.next(70);
  ASSERT_TRUE(result);
  EXPECT_EQ(strokeOf(*result), (pc::Keystroke{0x48, 0xE0}));
}

TEST(KeyDecoder, KeysBehindAKeyAreLeftForTheNextRead) {
  const std::string s = esc("[Axy");
  const DecodeStep step = decodeKey(bytesOf(s), false);
  EXPECT_EQ(step.kind, DecodeStep::Kind::kKey);
  // Three bytes, ESC [ A, make the Up key; x and y are not counted and stay in the caller's span.
  EXPECT_EQ(step.length, 3u);
  // A byte that cannot continue a sequence ends it and starts the next key.
  EXPECT_EQ(decodeAll(esc("[1\x03")), (std::vector<pc::Keystroke>{pc::Keystroke{0x2E, 0x03}}));
  // Without a parameter the ESC [ before the cut is a key in its own right, Alt-[, and so is not
  // lost as the ESC [ 1 above is.
  EXPECT_EQ(decodeAll(esc("[\x03")),
            (std::vector<pc::Keystroke>{pc::Keystroke{0x1A, 0x00}, pc::Keystroke{0x2E, 0x03}}));
  // The second ESC belongs to the first, so this is Alt-Esc and then x, not Esc and then Alt-x.
  EXPECT_EQ(decodeAll(esc("\x1bx")),
            (std::vector<pc::Keystroke>{pc::Keystroke{0x01, 0x00}, pc::Keystroke{0x2D, 'x'}}));
  // The lead byte of a two-byte UTF-8 character is dropped when no continuation byte follows, and
  // the byte that broke it off is still a key.
  EXPECT_EQ(decodeAll("\xc3z"), (std::vector<pc::Keystroke>{pc::Keystroke{0x2C, 'z'}}));
}

// What terminals send on their own (answers to queries, reports) can run
// far past what the decoder keeps: it is followed to its end and dropped as
// a whole, and the key after it comes through.
TEST(KeyDecoder, AnOverlongSequenceIsDroppedWholeAndTheKeyAfterItComesThrough) {
  const auto repeat = [](std::string_view part, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += part;
    return s;
  };
  // The boundary rows are built from this value so that they follow it when it changes: ESC [,
  // then limit - 3 digits and the A, come to exactly limit bytes, and one more digit puts the A
  // just past it.
  const std::size_t limit = KeyDecoder::kMaxSequence;
  struct Overlong {
    // The sequence is what must be dropped as a whole and after is what must survive it; keys
    // holds the keystrokes of after alone.
    const char* what;
    std::string sequence;
    std::string after;  // what follows it
    std::vector<pc::Keystroke> keys;
  };
  // The rows put the limit at awkward places. When the ESC that begins the terminator is the last
  // byte kept, the backslash after it must still end the sequence. When that same ESC begins an Up
  // key, it must be given back and not lost with the text. The padded Ctrl-Up has a readable value
  // of 5 but is dropped for its length.
  const Overlong cases[] = {
      {"CSI, its final byte the last one kept",
       esc("[") + std::string(limit - 3, '1') + "A",
       "x",
       {pc::Keystroke{0x2D, 'x'}}},
      {"CSI, its final byte one past",
       esc("[") + std::string(limit - 2, '1') + "A",
       "x",
       {pc::Keystroke{0x2D, 'x'}}},
      {"CSI of 100 parameters",
       esc("[") + repeat("1;", 50) + "5A",
       "x",
       {pc::Keystroke{0x2D, 'x'}}},
      {"CSI that says Ctrl-Up with its parameter padded",
       esc("[1;") + std::string(40, '0') + "5A",
       "x",
       {pc::Keystroke{0x2D, 'x'}}},
      {"CSI with intermediates",
       esc("[") + repeat("2;", 20) + " $q",
       "x",
       {pc::Keystroke{0x2D, 'x'}}},
      {"CSI, then a lone ESC",
       esc("[") + std::string(100, '1') + "A",
       "\x1b",
       {pc::Keystroke{0x01, 0x1B}}},
      {"OSC ended by BEL",
       esc("]0;") + std::string(200, 't') + "\x07",
       "y",
       {pc::Keystroke{0x15, 'y'}}},
      {"OSC ended by ESC \\",
       esc("]11;rgb:") + repeat("ffff/", 20) + "ffff" + esc("\\"),
       "\r",
       {pc::Keystroke{0x1C, 0x0D}}},
      {"OSC whose ESC \\ begins on the last byte kept",
       esc("]") + std::string(limit - 3, 't') + esc("\\"),
       "y",
       {pc::Keystroke{0x15, 'y'}}},
      {"OSC of a megabyte",
       esc("]52;c;") + std::string(1 << 20, 'Q') + "\x07",
       "z",
       {pc::Keystroke{0x2C, 'z'}}},
      {"DCS",
       esc("P1$r") + repeat("0;38;2;1;2;3", 6) + "m" + esc("\\"),
       "n",
       {pc::Keystroke{0x31, 'n'}}},
      {"APC", esc("_Gi=31;") + std::string(300, 'A') + esc("\\"), "n", {pc::Keystroke{0x31, 'n'}}},
      // A byte that cannot be in the sequence ends it and is a key again.
      {"CSI cut by Ctrl-C", esc("[") + std::string(100, '1'), "\x03", {pc::Keystroke{0x2E, 0x03}}},
      {"OSC cut by an Up key",
       esc("]0;") + std::string(100, 't'),
       esc("[A"),
       {pc::Keystroke{0x48, 0xE0}}},
      {"OSC cut by an Up key on the last byte kept",
       esc("]") + std::string(limit - 3, 't'),
       esc("[A"),
       {pc::Keystroke{0x48, 0xE0}}},
  };
  for (const Overlong& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string all = c.sequence + c.after;
    // Fed byte by byte, the decoder has to remember which kind of sequence it is in after it has
    // stopped keeping the bytes, since the kinds end differently: BEL ends an OSC, a final letter
    // a CSI.
    EXPECT_EQ(decodeAll(all), c.keys);
    // Given all at once, it is one step.
    const DecodeStep step = decodeKey(bytesOf(all), false);
    EXPECT_EQ(step.kind, DecodeStep::Kind::kIgnored);
    // Where a byte cuts the sequence short, that byte is not counted in the length, so it stays to
    // be decoded as a key.
    EXPECT_EQ(step.length, c.sequence.size());
  }
}

TEST(KeyDecoder, SilenceInsideAnOverlongSequenceEndsIt) {
  KeyDecoder decoder;
  for (const char c : esc("]0;") + std::string(100, 't')) {
    decoder.push(static_cast<std::uint8_t>(c), 1000);
    // Even past the limit nothing comes out until the sequence ends, so a caller does not see it
    // in pieces.
    EXPECT_FALSE(decoder.next(1000));
  }
  EXPECT_TRUE(decoder.pending());
  EXPECT_EQ(decoder.deadline(), 1000 + KeyDecoder::kEscapeTimeoutMs);
  // The end by timeout is reported as a result that is no key. Bytes that come later start afresh:
  // the q at 2000 is a key and not more of the title.
  const auto dropped = decoder.next(1000 + KeyDecoder::kEscapeTimeoutMs);
  ASSERT_TRUE(dropped);
  EXPECT_FALSE(dropped->isKey);
  EXPECT_FALSE(decoder.pending());
  decoder.push('q', 2000);
  const auto q = decoder.next(2000);
  ASSERT_TRUE(q);
  EXPECT_EQ(strokeOf(*q), (pc::Keystroke{0x10, 'q'}));
}

TEST(KeyDecoder, ResetForgetsAnOverlongSequence) {
  KeyDecoder decoder;
  for (const char c : esc("[") + std::string(100, '1')) {
    decoder.push(static_cast<std::uint8_t>(c), 0);
    EXPECT_FALSE(decoder.next(0));
  }
  // Reset has to clear the note that an overlong sequence is being followed as well as the bytes
  // kept. If that note stayed, the A below would be swallowed as the final byte.
  decoder.reset();
  EXPECT_FALSE(decoder.pending());
  decoder.push('A', 0);  // the final byte, had the sequence still been open
  const auto a = decoder.next(0);
  ASSERT_TRUE(a);
  EXPECT_EQ(strokeOf(*a), (pc::Keystroke{0x1E, 'A'}));
}

// Characters beyond ASCII in each character set a terminal may use: the
// code page 437 character the PC has for them, or nothing.
TEST(KeyDecoder, CharactersComeInTheTerminalsCharacterSet) {
  // Entry 0 stands for byte 80h. The braces set the other entries to zero, which gives no
  // character, so of the bytes 80h and 81h in the last row only the first is a key.
  CharacterSet::UpperHalf ownTable{};
  ownTable[0x00] = U'☺';
  const CharacterSet own = CharacterSet::singleByte(ownTable);
  const CharacterSet utf8 = CharacterSet::utf8(), latin1 = CharacterSet::latin1(),
                     latin9 = CharacterSet::latin9(), ascii = CharacterSet::ascii();
  struct Typed {
    const char* what;
    // Refers to one of the sets made above, so these must stay alive as long as the table does.
    const CharacterSet& set;
    std::string bytes;
    std::vector<pc::Keystroke> keys;
  };
  // The same bytes are listed under several sets, as the set alone decides: BDh is one half in
  // Latin-1 and the oe ligature, which code page 437 lacks, in Latin-9. E9h is a whole character
  // in Latin-1, but in UTF-8 it opens one of three bytes, so the x after it breaks it off and is a
  // key itself.
  const Typed cases[] = {
      {"e acute in UTF-8", utf8, "\xc3\xa9", {pc::Keystroke{0x00, 0x82}}},
      {"e acute's Latin-1 byte in UTF-8", utf8, "\xe9x", {pc::Keystroke{0x2D, 'x'}}},
      {"e acute in Latin-1", latin1, "\xe9", {pc::Keystroke{0x00, 0x82}}},
      {"pound sign in Latin-1", latin1, "\xa3", {pc::Keystroke{0x00, 0x9C}}},
      {"one half in Latin-1", latin1, "\xbd", {pc::Keystroke{0x00, 0xAB}}},
      {"y diaeresis in Latin-1", latin1, "\xff", {pc::Keystroke{0x00, 0x98}}},
      {"Alt-e acute in Latin-1", latin1, esc("\xe9"), {pc::Keystroke{0x00, 0x82}}},
      {"two characters in Latin-1, no waiting",
       latin1,
       "\xe9\xe0",
       {pc::Keystroke{0x00, 0x82}, pc::Keystroke{0x00, 0x85}}},
      {"currency sign in Latin-1 (not in code page 437)", latin1, "\xa4", {}},
      {"8-bit CSI in Latin-1 (a control, no key)", latin1, "\x9b", {}},
      {"e acute's UTF-8 bytes in Latin-1", latin1, "\xc3\xa9", {}},
      {"e acute in Latin-9", latin9, "\xe9", {pc::Keystroke{0x00, 0x82}}},
      {"pound sign in Latin-9", latin9, "\xa3", {pc::Keystroke{0x00, 0x9C}}},
      {"euro sign in Latin-9 (not in code page 437)", latin9, "\xa4", {}},
      {"oe ligature in Latin-9, one half's byte in Latin-1", latin9, "\xbd", {}},
      {"e acute's byte in ASCII", ascii, "\xe9", {}},
      {"a in ASCII", ascii, "a", {pc::Keystroke{0x1E, 'a'}}},
      {"a table of one's own", own, "\x80\x81", {pc::Keystroke{0x00, 0x01}}},
  };
  for (const Typed& c : cases) {
    EXPECT_EQ(decodeAll(c.bytes, c.set), c.keys) << c.what;
  }
}

// Any bytes: with the escape timeout passed each step takes at least one
// byte and no more than there are, and bytes fed one at a time without a
// pause give what they give all at once, sequences too long to keep
// included.
TEST(KeyDecoder, AnyBytesAreTakenWholeAndTheSameByteByByte) {
  // The fixed seed makes every run try the same bytes, so a failure can be repeated. The values
  // are cut down with a remainder because the standard fixes what this generator gives, but not
  // what its distributions make of it.
  std::mt19937 random(7);
  for (int round = 0; round < 20000; ++round) {
    std::vector<std::uint8_t> bytes(1 + random() % 80);
    for (auto& b : bytes) {
      // Mostly the bytes that sequences are made of.
      constexpr std::string_view alphabet = "\x1b[O];P_\x07\\0123456789ABCDHPZ~\x7f\xc3\xa9\xe2";
      // Two bytes in three come from the alphabet, so that sequences are begun, ended and cut
      // often; the third can have any value.
      b = random() % 3 ? static_cast<std::uint8_t>(alphabet[random() % alphabet.size()])
                       : static_cast<std::uint8_t>(random());
    }
    std::vector<KeyDecoder::Result> whole;
    std::span<const std::uint8_t> rest(bytes);
    while (!rest.empty()) {
      const DecodeStep step = decodeKey(rest, true);
      // With the timeout passed there is nothing to wait for, so a step must decide. A length of 0
      // would keep this loop from ending, and one beyond the span would make the subspan below
      // invalid.
      ASSERT_NE(step.kind, DecodeStep::Kind::kNeedMore);
      ASSERT_GE(step.length, 1u);
      ASSERT_LE(step.length, rest.size());
      // Put in the form the decoder gives, so that dropped sequences are compared too, at their
      // place among the keys.
      whole.push_back(KeyDecoder::Result{step.kind == DecodeStep::Kind::kKey, step.key});
      rest = rest.subspan(step.length);
    }
    std::vector<KeyDecoder::Result> fed;
    KeyDecoder decoder;
    for (const std::uint8_t b : bytes) {
      // Time stands still at 0 while the bytes go in, and the timeout passes once, after the last
      // of them. The steps above had it passed all along, so the two agree only if it changes
      // nothing while more bytes follow.
      decoder.push(b, 0);
      while (const auto r = decoder.next(0)) fed.push_back(*r);
    }
    while (const auto r = decoder.next(KeyDecoder::kEscapeTimeoutMs)) fed.push_back(*r);
    // Stops the test if the counts differ, as the loop below uses one index for both lists.
    ASSERT_EQ(fed.size(), whole.size());
    for (std::size_t i = 0; i < fed.size(); ++i) {
      ASSERT_EQ(fed[i].isKey, whole[i].isKey) << i;
      // The key is compared for dropped sequences as well, so both routes must leave the same
      // value in it.
      ASSERT_EQ(fed[i].key, whole[i].key) << i;
    }
  }
}

}  // namespace
}  // namespace front::terminal
