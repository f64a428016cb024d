/*
 * Checks that a locale's codeset name picks the right character set in its several spellings, and
 * that the name of a set not offered, such as KOI8-R, gives UTF-8.
 */
#include "front/terminal/character_set.h"

#include <gtest/gtest.h>

namespace front::terminal {
namespace {

TEST(CharacterSet, TheLocalesCodesetNameChoosesIt) {
  const CharacterSet utf8 = CharacterSet::utf8(), latin1 = CharacterSet::latin1(),
                     latin9 = CharacterSet::latin9(), ascii = CharacterSet::ascii();
  struct Named {
    const char* codeset;
    // Refers to one of the local sets above, which must outlive the table; setName serves the
    // failure message.
    const CharacterSet& set;
    const char* setName;
  };
  const Named names[] = {
      {"UTF-8", utf8, "UTF-8"},
      {"utf8", utf8, "UTF-8"},
      {"ISO-8859-1", latin1, "ISO 8859-1"},
      {"ISO8859-1", latin1, "ISO 8859-1"},
      {"iso88591", latin1, "ISO 8859-1"},
      {"ISO-8859-15", latin9, "ISO 8859-15"},
      {"ANSI_X3.4-1968", ascii, "ASCII"},
      {"US-ASCII", ascii, "ASCII"},
      {"ISO-8859-2", utf8, "UTF-8"},  // a set of its own, not ISO 8859-1's
      {"KOI8-R", utf8, "UTF-8"},
      {"", utf8, "UTF-8"},
  };
  for (const Named& n : names) {
    EXPECT_TRUE(characterSetForCodeset(n.codeset) == n.set)
        << '"' << n.codeset << "\" should be " << n.setName;
  }
}

}  // namespace
}  // namespace front::terminal
