// The character set a terminal sends its keys in.
//
// Beyond ASCII a terminal sends a character either as a UTF-8 sequence or,
// set to a single-byte character set, as one byte from 80h to FFh. The key
// decoder takes the character either way and gives the PC the code page 437
// code it has for it. Which way a terminal sends is what the locale's codeset
// says (nl_langinfo(CODESET) after setlocale(LC_ALL, "")).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

namespace front::terminal {

struct CharacterSet {
  enum class Encoding : std::uint8_t {
    kUtf8,        // characters beyond ASCII as UTF-8 sequences
    kSingleByte,  // one byte each: 80h-FFh through `upperHalf`
  };
  // The Unicode character of each byte 80h-FFh, for a single-byte set;
  // 0 where the byte stands for no character.
  using UpperHalf = std::array<char32_t, 128>;

  Encoding encoding = Encoding::kUtf8;
  UpperHalf upperHalf{};
  friend bool operator==(const CharacterSet&, const CharacterSet&) = default;

  static constexpr CharacterSet utf8() { return CharacterSet{}; }
  static constexpr CharacterSet singleByte(const UpperHalf& upperHalf) {
    return CharacterSet{Encoding::kSingleByte, upperHalf};
  }
  // ISO 8859-1: bytes 80h-FFh are U+0080-U+00FF.
  static constexpr CharacterSet latin1() {
    UpperHalf table{};
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<char32_t>(0x80 + i);
    return singleByte(table);
  }
  // ISO 8859-15: ISO 8859-1 with eight of its signs given to the euro sign
  // and to letters of French, Finnish and Estonian.
  static constexpr CharacterSet latin9() {
    CharacterSet set = latin1();
    constexpr std::pair<std::uint8_t, char32_t> kChanged[] = {
        {0xA4, 0x20AC},  // euro sign
        {0xA6, 0x0160},  // S caron
        {0xA8, 0x0161},  // s caron
        {0xB4, 0x017D},  // Z caron
        {0xB8, 0x017E},  // z caron
        {0xBC, 0x0152},  // OE ligature
        {0xBD, 0x0153},  // oe ligature
        {0xBE, 0x0178},  // Y diaeresis
    };
    for (const auto& [byte, character] : kChanged) set.upperHalf[byte - 0x80u] = character;
    return set;
  }
  // ASCII: no byte above 7Fh is a character.
  static constexpr CharacterSet ascii() { return singleByte(UpperHalf{}); }
};

// The set a codeset name stands for, as nl_langinfo(CODESET) spells it:
// "UTF-8", "ISO-8859-1", "ISO-8859-15", "ANSI_X3.4-1968" (the C locale's
// ASCII); other spellings of the same names ("utf8", "ISO8859-1",
// "US-ASCII") too. A name it does not know, or none, gives UTF-8, which is
// what terminals send nowadays.
CharacterSet characterSetForCodeset(std::string_view codeset);

}  // namespace front::terminal
