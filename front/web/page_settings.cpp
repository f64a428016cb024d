/*
 * Parses the page's settings from a flat list of names and values. parsePageSettings walks the
 * list and hands each value to its parser, which returns nothing for text it can't accept; the
 * setting then stays unset and a line is added to `problems`. No input stops the walk, and when a
 * setting is repeated the last accepted value stands.
 */
#include "front/web/page_settings.h"

namespace front::web {

namespace {

constexpr std::int64_t kLongestKeyDelaySeconds = 600;

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The number the digits text[from, from + count) spell, if they are digits.
std::optional<std::int64_t> digits(std::string_view text, std::size_t from, std::size_t count) {
  // An empty range is refused, or it would read as 0. Nothing here checks for overflow: callers
  // pass at most 9 digits.
  if (from + count > text.size() || count == 0) return std::nullopt;
  std::int64_t value = 0;
  for (std::size_t i = from; i < from + count; ++i) {
    if (!isDigit(text[i])) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

std::optional<std::uint32_t> parseTimeOfDay(std::string_view text) {
  // The length is settled first, so that the indexes 2, 5 and 8 below are inside the text.
  if (text.size() != 8 && text.size() != 11) return std::nullopt;
  if (text[2] != ':' || text[5] != ':' || (text.size() == 11 && text[8] != '.')) {
    return std::nullopt;
  }
  const auto hours = digits(text, 0, 2), minutes = digits(text, 3, 2), seconds = digits(text, 6, 2);
  const auto hundredths = text.size() == 11 ? digits(text, 9, 2) : std::optional<std::int64_t>{0};
  if (!hours || !minutes || !seconds || !hundredths) return std::nullopt;
  if (*hours > 23 || *minutes > 59 || *seconds > 59) return std::nullopt;
  // 12:34:56.78 gives 45296 * 100 + 78 = 4529678; the largest result, 8639999, fits 32 bits
  // easily.
  return static_cast<std::uint32_t>(((*hours * 60 + *minutes) * 60 + *seconds) * 100 + *hundredths);
}

std::optional<pc::Clocks> parseKeyDelay(std::string_view text) {
  const std::size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  const std::string_view fraction =
      dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  // Both sides of a dot need digits: ".5" and "5." are refused. The limits on length also bound
  // the products below.
  if (whole.empty() || whole.size() > 6) return std::nullopt;
  if (dot != std::string_view::npos && (fraction.empty() || fraction.size() > 9)) {
    return std::nullopt;
  }
  const auto seconds = digits(whole, 0, whole.size());
  const auto parts =
      fraction.empty() ? std::optional<std::int64_t>{0} : digits(fraction, 0, fraction.size());
  if (!seconds || !parts) return std::nullopt;
  // "600.0" passes, "600.000000001" doesn't.
  if (*seconds > kLongestKeyDelaySeconds || (*seconds == kLongestKeyDelaySeconds && *parts > 0)) {
    return std::nullopt;
  }
  std::int64_t scale = 1;
  for (std::size_t i = 0; i < fraction.size(); ++i) scale *= 10;
  // Adding half the scale rounds to the nearest clock. For "0.25" the parts are 25 and the scale
  // 100, so 50 is added before dividing by 100.
  return *seconds * pc::kTimerInputHz + (*parts * pc::kTimerInputHz + scale / 2) / scale;
}

PageSettings parsePageSettings(std::span<const std::string_view> arguments) {
  PageSettings settings;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view name = arguments[i];
    const bool hasValue = i + 1 < arguments.size();
    const std::string_view value = hasValue ? arguments[i + 1] : std::string_view{};
    if (name == "--at" && hasValue) {
      if (const auto hundredths = parseTimeOfDay(value)) {
        // Widened before multiplying: 4529678 hundredths are 45,296,780,000 microseconds, past 32
        // bits.
        settings.startMicroseconds = std::int64_t{*hundredths} * 10'000;
      } else {
        settings.problems.push_back("at=" + std::string(value) +
                                    " is not a time of day HH:MM:SS.hh; the local time is used");
      }
      // The value is skipped even when refused, or the next turn would report it again as an
      // unknown name.
      ++i;
    } else if (name == "--key-after" && hasValue) {
      if (const auto delay = parseKeyDelay(value)) {
        settings.keyAfterPrompt = *delay;
      } else {
        settings.problems.push_back("key-after=" + std::string(value) +
                                    " is not a number of seconds from 0 to 600; left out");
      }
      ++i;
    } else if (name == "--start-mode" && hasValue) {
      if (value == "2" || value == "3") {
        settings.startBiosMode = static_cast<std::uint8_t>(value[0] - '0');
      } else {
        settings.problems.push_back("start-mode=" + std::string(value) +
                                    " is not a text mode 2 or 3; left out");
      }
      ++i;
    } else {
      // Only the name is passed over, so a value after an unknown name is read as a name itself. A
      // known name at the very end, with no value, also lands here.
      settings.problems.push_back(std::string(name) + " is not a setting of the page; left out");
    }
  }
  return settings;
}

}  // namespace front::web
