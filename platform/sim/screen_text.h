// The screen as text, for golden comparisons in tests: one line a row.
#pragma once

#include <string>

#include "platform/video_board.h"

namespace pc::sim {

// The characters of every row, trailing blanks cut; codes outside 20h..7Eh
// are shown as '?'.
std::string screenCharacters(const VideoFrame& frame);

// The attributes of every row as runs: "07*80" or "09*24 07*56".
std::string screenAttributes(const VideoFrame& frame);

// Both, row by row: "row 3 |   A label|  0E*2 09*10 0E*68".
std::string screenDump(const VideoFrame& frame);

}  // namespace pc::sim
