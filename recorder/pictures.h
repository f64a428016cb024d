// Pictures of the show: the screen drawn with the PC's font, 720 x 400 for
// the 80 x 25 text screen. A PNG of the last frame, and an animated GIF with
// one frame per change of what the monitor shows, each with its true
// duration.
#pragma once

#include <string>

#include "pixels/font.h"
#include "pixels/text_painter.h"
#include "recorder/show_recording.h"

namespace recorder {

// The GIF holds the last frame this long before it starts again.
inline constexpr std::int64_t kFinalHoldRefreshes = 3 * 70;

// The last frame, with blinking text and the cursor in their "on" half.
pixels::IndexedImage lastPicture(const Recording& recording, const pixels::Font& font);

// The image as an 8-bit palette PNG (the 64 colours of the VGA's colour
// table). Throws std::runtime_error when the encoder fails.
std::string pngFile(const pixels::IndexedImage& image);

// The show as an animated GIF, looping. A frame starts at the refresh that
// first shows it; its delay runs to the next change, in hundredths of a
// second counted from the first refresh, so the delays add up to the show's
// length without drift. Blinking text and a visible cursor blink as on the
// VGA. A change that would last under 2 hundredths (which viewers stretch)
// is merged into the next. Throws std::runtime_error when the encoder fails.
std::string gifFile(const Recording& recording, const pixels::Font& font);

}  // namespace recorder
