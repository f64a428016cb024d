#include "front/terminal/character_set.h"

#include <string>

namespace front::terminal {

CharacterSet characterSetForCodeset(std::string_view codeset) {
  // Compared without case and without the dashes, underscores and dots
  // that the spellings differ in.
  std::string name;
  for (const char c : codeset) {
    if (c == '-' || c == '_' || c == '.') continue;
    name.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  if (name == "iso88591") return CharacterSet::latin1();
  if (name == "iso885915") return CharacterSet::latin9();
  if (name == "ansix341968" || name == "usascii" || name == "ascii") return CharacterSet::ascii();
  return CharacterSet::utf8();
}

}  // namespace front::terminal
