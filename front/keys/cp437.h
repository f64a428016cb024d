// Code page 437, the PC's built-in character set, as Unicode both ways:
// every one of the 256 codes has a glyph on the PC's screen, the control
// codes 01h-1Fh and 7Fh included (smileys, card suits, arrows, the house).
// The terminal shows the glyphs; the keys typed on every front-end become
// the codes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace front::keys {

// The Unicode code point the PC shows for a character code. Code 00h is a
// blank cell and shows as a space; FFh is a no-break space.
char32_t cp437ToUnicode(std::uint8_t code);

// The same glyph as UTF-8 (1 to 3 bytes).
std::string_view cp437ToUtf8(std::uint8_t code);

// The character code whose glyph is the code point, if code page 437 has
// it. ASCII maps to itself; a few look-alikes that keyboards produce (Greek
// beta and mu, the ohm and n-ary sum signs) map to the glyph the PC shows.
std::optional<std::uint8_t> unicodeToCp437(char32_t codePoint);

// Appends the UTF-8 form of a code point (no checks beyond the range).
void appendUtf8(char32_t codePoint, std::string& out);

}  // namespace front::keys
