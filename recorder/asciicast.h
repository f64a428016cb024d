// The show as an asciicast (version 2): a JSON header line, then one JSON
// line per refresh at which the terminal is sent something, [seconds, "o",
// bytes]. The bytes are what the host's screen renderer writes for the frame
// the monitor shows at that refresh (24-bit colour, an 80 x 25 terminal), so
// the cast plays back as the show looked in the terminal; the header's env
// says so (TERM xterm-256color, COLORTERM truecolor). Times are those of the
// 70 Hz refreshes, from the first.
#pragma once

#include <string>

#include "recorder/show_recording.h"

namespace recorder {

// When the last frame shows the cursor (the show ended and the PC's cursor
// is back), the last line puts the terminal's cursor there and shows it.
std::string asciicast(const Recording& recording);

// A JSON string literal of the bytes (UTF-8 passed through; quotes,
// backslashes and control codes escaped).
std::string jsonString(std::string_view bytes);

}  // namespace recorder
