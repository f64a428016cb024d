// The page's settings, from the query of its address, so that a run can be
// played again, on the page or by the recorder:
//
//   ?at=HH:MM:SS.hh     the time of day the PC is switched on at, as the
//                       recorder's --at (without it: the local time now)
//   &key-after=SECONDS  Enter comes this long after the show first waits
//                       for a key, as the recorder's --key-after (0 to 600,
//                       up to 9 decimals); keys typed still count too
//   &start-mode=2|3     the BIOS text mode the PC is in at the start, as the
//                       recorder's --start-mode: 3 (the default, as DOS
//                       leaves a colour screen) blanks the screen at the end,
//                       2 keeps the last page on it
//   &look=sharp|crt     how the picture is drawn, as the recorder's --look:
//                       sharp (the default) or the monitor's own lines
//
// The page hands them to the program as its arguments (--at VALUE,
// --key-after VALUE, --start-mode VALUE, --look VALUE), each value of the query in its
// order. A value that is not understood is left out, and a setting given
// more than once is read from its first value only; either way a line says
// so, shown on the page and in the browser's console. The value is quoted
// in that line as the address gave it, cut to kLongestShownValue
// characters, with control and direction-changing characters replaced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pixels/monitor_picture.h"
#include "platform/pc.h"

namespace front::web {

struct PageSettings {
  std::optional<std::int64_t> startMicroseconds;  // since midnight
  std::optional<pc::Clocks> keyAfterPrompt;
  std::optional<std::uint8_t> startBiosMode;
  std::optional<pixels::Look> look;
  std::vector<std::string> problems;  // one line each, in the order found
};

// The most characters of a value a problem's line quotes (then "…").
inline constexpr std::size_t kLongestShownValue = 32;

// The readings of the recorder's --at and --key-after (run/setting_grammar.h),
// without the reason a value is not read:
//
// HH:MM:SS or HH:MM:SS.hh, 00:00:00.00 to 23:59:59.99, in hundredths.
std::optional<std::uint32_t> parseTimeOfDay(std::string_view text);

// Seconds, 0 to 600 with up to 9 decimals, in timer clocks rounded to the
// nearest (as the recorder rounds them).
std::optional<pc::Clocks> parseKeyDelay(std::string_view text);

PageSettings parsePageSettings(std::span<const std::string_view> arguments);

}  // namespace front::web
