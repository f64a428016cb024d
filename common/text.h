// Texts: byte strings of a length and that many character codes, shown in
// code page 437. All texts of the show are fixed constants.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace common {

using Text = std::string_view;  // a read-only text constant
using TextValue = std::string;  // a text variable (the show keeps one, a single character)

inline std::uint8_t codeAt(Text text, std::size_t i) {
  return static_cast<std::uint8_t>(text[i]);
}

}  // namespace common
