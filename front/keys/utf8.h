// One UTF-8 character from the start of some bytes: the text a terminal
// sends and the text a window's keyboard types both come as UTF-8, and
// both turn its characters into code page 437 keystrokes.
//
// Only well-formed characters count: overlong forms, surrogates, code
// points past U+10FFFF and stray continuation bytes are not characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace front::keys {

struct Utf8Step {
  enum class Kind : std::uint8_t {
    kCharacter,   // the first `length` bytes are `codePoint`
    kInvalid,     // the first `length` bytes are no character: skip them
    kIncomplete,  // the bytes end inside a character that may yet be whole
  };
  Kind kind;
  std::size_t length;
  char32_t codePoint;
};

constexpr Utf8Step decodeUtf8(std::span<const std::uint8_t> bytes) {
  using Kind = Utf8Step::Kind;
  if (bytes.empty()) return {Kind::kIncomplete, 0, 0};
  const std::uint8_t lead = bytes[0];
  std::size_t extra = 0;
  char32_t cp = 0;
  if (lead < 0x80) return {Kind::kCharacter, 1, lead};
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, cp = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, cp = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, cp = lead & 0x07u;
  } else {
    return {Kind::kInvalid, 1, 0};
  }
  for (std::size_t k = 1; k <= extra; ++k) {
    if (k >= bytes.size()) return {Kind::kIncomplete, bytes.size(), 0};
    const std::uint8_t c = bytes[k];
    bool valid = (c & 0xC0) == 0x80;
    if (k == 1) {  // overlong forms, surrogates and code points past U+10FFFF
      if (lead == 0xE0) valid = valid && c >= 0xA0;
      if (lead == 0xED) valid = valid && c < 0xA0;
      if (lead == 0xF0) valid = valid && c >= 0x90;
      if (lead == 0xF4) valid = valid && c < 0x90;
    }
    if (!valid) return {Kind::kInvalid, k, 0};
    cp = (cp << 6) | (c & 0x3Fu);
  }
  return {Kind::kCharacter, extra + 1, cp};
}

}  // namespace front::keys
