/*
 * Turns the text of each shared setting into a value with an empty problem, or into no value and a
 * phrase saying why. The two numeric readers check the form first, then the range, and compute
 * only from digits already checked; the others match whole names. addRead calls a reader once in
 * the option's check and again in its callback, so a reader must give the same answer for the same
 * text both times.
 */
#include "run/setting_grammar.h"

#include <utility>

#include "front/replay/input_log.h"

namespace run {

namespace {

// The number the digits text[from, from + count) spell, if they are digits.
std::optional<std::int64_t> digits(std::string_view text, std::size_t from, std::size_t count) {
  // An empty run is refused here, since the loop below would otherwise read it as 0.
  if (from + count > text.size() || count == 0) return std::nullopt;
  std::int64_t value = 0;
  for (std::size_t i = from; i < from + count; ++i) {
    // Signs, spaces and points fail here too, so "+1" is no number. Nothing guards against
    // overflow: the callers pass at most 9 digits.
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '\'';
  out.append(text);
  out += '\'';
  return out;
}

}  // namespace

Reading<std::uint32_t> readTimeOfDay(std::string_view text) {
  const Reading<std::uint32_t> badForm{
      std::nullopt, quoted(text) + " is not a time of day of the form HH:MM:SS.hh"};
  // The length must be settled first: it is what makes text[2], text[5] and, for 11 characters,
  // text[8] valid to read.
  if (text.size() != 8 && text.size() != 11) return badForm;
  if (text[2] != ':' || text[5] != ':' || (text.size() == 11 && text[8] != '.')) return badForm;
  const auto hours = digits(text, 0, 2), minutes = digits(text, 3, 2), seconds = digits(text, 6, 2);
  // Without the ".hh" part the hundredths are 0, not missing.
  const auto hundredths = text.size() == 11 ? digits(text, 9, 2) : std::optional<std::int64_t>{0};
  if (!hours || !minutes || !seconds || !hundredths) return badForm;
  if (*hours > 23 || *minutes > 59 || *seconds > 59) {
    return {std::nullopt, quoted(text) + " is not a time of day (00:00:00.00 to 23:59:59.99)"};
  }
  // 07:05:03.04 is 25503 seconds, so 2550304 hundredths; the largest, 8639999, fits 32 bits
  // easily.
  return {
      static_cast<std::uint32_t>(((*hours * 60 + *minutes) * 60 + *seconds) * 100 + *hundredths),
      ""};
}

Reading<pc::Clocks> readKeyDelay(std::string_view text) {
  const Reading<pc::Clocks> badForm{std::nullopt, quoted(text) + " is not a number of seconds"};
  // Only the first point splits the text; a second one stays in the fraction and fails as a
  // non-digit. Without a point, `whole` is all of the text.
  const std::size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  const std::string_view fraction =
      dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  if (whole.empty() || whole.size() > 6) return badForm;
  if (dot != std::string_view::npos && (fraction.empty() || fraction.size() > 9)) return badForm;
  const auto seconds = digits(whole, 0, whole.size());
  const auto parts =
      fraction.empty() ? std::optional<std::int64_t>{0} : digits(fraction, 0, fraction.size());
  if (!seconds || !parts) return badForm;
  constexpr std::int64_t kLongest = front::replay::kLongestKeyDelaySeconds;
  // At the limit itself only a zero fraction passes: 600.000 is taken, 600.5 is not.
  if (*seconds > kLongest || (*seconds == kLongest && *parts > 0)) {
    return {std::nullopt, std::string(text) + " seconds is longer than the " +
                              std::to_string(kLongest) + " the recorder allows"};
  }
  // The scale is 10 for each decimal, so "7.5" gives parts 5 over scale 10. Adding half the scale
  // before dividing rounds to the nearest clock.
  std::int64_t scale = 1;
  for (std::size_t i = 0; i < fraction.size(); ++i) scale *= 10;
  return {*seconds * pc::kTimerInputHz + (*parts * pc::kTimerInputHz + scale / 2) / scale, ""};
}

Reading<std::uint8_t> readStartMode(std::string_view text) {
  // The whole text is compared, so text[0] is the entire number and "02" is refused.
  if (text == "2" || text == "3") return {static_cast<std::uint8_t>(text[0] - '0'), ""};
  return {std::nullopt, quoted(text) + " is not a text mode 2 or 3"};
}

Reading<speaker::SpeakerOutput> readSpeakerOutput(std::string_view text) {
  if (const auto output = speaker::speakerOutputNamed(text)) return {*output, ""};
  return {std::nullopt,
          quoted(text) + " is not a sound; the sounds are " + speaker::kSpeakerOutputChoices};
}

Reading<pixels::Look> readLook(std::string_view text) {
  if (const auto look = pixels::lookNamed(text)) return {*look, ""};
  // The names are written out here while lookNamed decides which are taken, so the two must change
  // together.
  return {std::nullopt, quoted(text) + " is not a look; the looks are sharp or crt"};
}

Reading<PixelsChoice> readPixels(std::string_view text) {
  constexpr std::pair<std::string_view, PixelsChoice> kNames[] = {{"auto", PixelsChoice::kAuto},
                                                                  {"kitty", PixelsChoice::kKitty},
                                                                  {"sixel", PixelsChoice::kSixel},
                                                                  {"off", PixelsChoice::kOff}};
  for (const auto& [name, choice] : kNames) {
    if (text == name) return {choice, ""};
  }
  return {std::nullopt, quoted(text) +
                            " is not a way to draw pixels; the ways are auto, kitty, "
                            "sixel or off"};
}

std::string startedAs(const char* argv0, std::string_view otherwise) {
  const std::string_view path = argv0 == nullptr ? std::string_view{} : std::string_view(argv0);
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole path. A
  // trailing slash leaves an empty name, so `otherwise` is used.
  const std::string_view name = path.substr(path.rfind('/') + 1);
  return std::string(name.empty() ? otherwise : name);
}

}  // namespace run
