// The whole show on a web page: the one machine paced by the browser's
// event loop, its refreshes and keys through WebFront, its speaker through
// WebSound, run by the program frame as every front-end runs it.
#pragma once

#include <functional>
#include <optional>

#include "front/web/page.h"
#include "front/web/web_front.h"
#include "pixels/font.h"
#include "platform/pc.h"

namespace front::web {

struct PageShowOptions {
  // The time of day the PC is switched on at.
  std::int64_t startMicroseconds = std::int64_t{12} * 3600 * 1'000'000;
  // The BIOS text mode the PC is in at the start (as the recorder's
  // --start-mode): 3 blanks the screen at the end, 2 keeps the last page.
  std::uint8_t startBiosMode = 3;
  // Enter, this long after the show first waits for a key (as the
  // recorder's --key-after).
  std::optional<pc::Clocks> keyAfterPrompt;
  // Told of the show's front as the show starts, and of none as it ends:
  // where the page's keys and taps go.
  std::function<void(WebFront*)> frontChanged;
};

// Runs the show from power-on to its end, the DOS screen as the show left
// it on the page and the sound played out, and returns the exit status.
// The PC is as the show finds it on a DOS machine: 80 x 25 colour text
// (BIOS mode 3 unless told), an enhanced keyboard, DOS 7.10.
int runShowOnPage(Page& page, const pixels::Font& font, const PageShowOptions& options);

}  // namespace front::web
