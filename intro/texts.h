// The show's texts: fixed, read-only, one byte a character in code page 437.
#pragma once

#include "common/text.h"

namespace intro::texts {

using common::Text;

inline constexpr Text titleLabel = "DJ TYRN HARDCORE RECORDS";
inline constexpr Text webAddress = "http://www.djtyrn-hardcore.example";
inline constexpr Text mailAddress = "dj@tyrnrec.example";
inline constexpr Text emptyLine = "";
// Fourteen characters: the asserts below count what is displayed, without the terminating zero, so
// the three dots count as three.
inline constexpr Text promptText = "Press a key...";
inline constexpr Text authorCredit = "Coded by Mik Rovan in Tinkerpad Code :)";
inline constexpr Text labelName = "Dj Tyrn Hardcore Records";
inline constexpr Text streetLine = "Beatstraat 9";
inline constexpr Text postcodeLine = "NL-1234 AB";
inline constexpr Text townLine = "Tyrum";
inline constexpr Text songsMailLine = "dj@tyrnrec.example (if U want to send me songs)";
inline constexpr Text normalMailLine = "mr@tyrnrec.example (for normal email)";
// Nine characters for the mark, the year and their spaces, then the 24 of labelName: 33 in all.
// The name is spelled out again here, so a change to labelName has to be made in this line too.
inline constexpr Text noticeLine = "(C) 2001 Dj Tyrn Hardcore Records";
inline constexpr Text farewellLine = "This intro is so bad that your PC will explode...!";

// The lengths the screen layout was made for: nothing wraps, nothing scrolls.
static_assert(titleLabel.size() == 24 && webAddress.size() == 34 && mailAddress.size() == 18);
static_assert(promptText.size() == 14 && authorCredit.size() == 39 && labelName.size() == 24);
static_assert(streetLine.size() == 12 && postcodeLine.size() == 10 && townLine.size() == 5);
static_assert(songsMailLine.size() == 47 && normalMailLine.size() == 37);
static_assert(noticeLine.size() == 33 && farewellLine.size() == 50);
// The address is written out twice, and this ties the copies together: changing only one of them
// stops the build. The 18 is the length of mailAddress asserted above.
static_assert(songsMailLine.substr(0, 18) == mailAddress);

}  // namespace intro::texts
