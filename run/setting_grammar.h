// The settings the show's programs and its web page share, as text: the
// time of day the PC is switched on at, the wait before the key, the text
// mode the PC starts in, the speaker's sound. One reading of each, for the
// programs' command lines and the page's address alike. Nothing here needs
// more than the standard library and the speaker's names, so the page's
// build has it too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pixels/monitor_picture.h"
#include "platform/pc.h"
#include "speaker/speaker_model.h"

namespace run {

// What a setting's text says: its value, or why there is none (a phrase
// that quotes the text as given, e.g. "'noon' is not a time of day of the
// form HH:MM:SS.hh"; the caller names the setting and makes the text safe to
// show).
template <typename T>
struct Reading {
  std::optional<T> value;
  std::string problem;
};

// HH:MM:SS or HH:MM:SS.hh, 00:00:00.00 to 23:59:59.99, in hundredths.
Reading<std::uint32_t> readTimeOfDay(std::string_view text);

// Seconds, 0 to front::replay::kLongestKeyDelaySeconds with up to 9 decimals, in
// timer clocks rounded to the nearest.
Reading<pc::Clocks> readKeyDelay(std::string_view text);

// The BIOS text mode the PC starts in: 2 or 3.
Reading<std::uint8_t> readStartMode(std::string_view text);

// The sound the speaker's tones make: exact or speaker.
Reading<speaker::SpeakerOutput> readSpeakerOutput(std::string_view text);

// How the picture at 4:3 is drawn: sharp or crt.
Reading<pixels::Look> readLook(std::string_view text);

// Whether the show is drawn in pixels in the terminal, and with what:
// auto, kitty, sixel or off.
enum class PixelsChoice : std::uint8_t { kAuto, kKitty, kSixel, kOff };
Reading<PixelsChoice> readPixels(std::string_view text);

// The name a program was started as: the last part of its argv[0], or
// `otherwise` when there is none (an empty or missing argv[0]).
std::string startedAs(const char* argv0, std::string_view otherwise);

}  // namespace run
