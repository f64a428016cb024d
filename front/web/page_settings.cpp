/*
 * Reads the page's arguments as pairs of a name and a value and gathers the settings with a line
 * for each problem. The values are judged by the readers in run/setting_grammar.h; a bad one
 * leaves its setting empty and adds a line, so parsing goes on to the end. Text quoted in those
 * lines first passes through the UTF-8 helpers, which decode it, replace what must not be shown
 * and encode it again.
 */
#include "front/web/page_settings.h"

#include <algorithm>
#include <array>
#include <utility>

#include "run/setting_grammar.h"

namespace front::web {

namespace {

// The code point that starts at text[at] and its length in bytes. A byte
// that starts no well-formed UTF-8 sequence is a character of its own, the
// replacement character.
std::pair<char32_t, std::size_t> codePointAt(std::string_view text, std::size_t at) {
  // Every failure below returns this with length 1, so the caller steps over one byte and tries
  // again at the next. E2h followed by "A" gives the replacement character and then the "A".
  constexpr char32_t kReplacement = 0xFFFD;
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return {lead, 1};
  // C0h and C1h could only start an overlong form, and F5h and above only a value past 10FFFFh, so
  // they start nothing, like a stray continuation byte.
  const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 0;
  if (length == 0 || at + length > text.size()) return {kReplacement, 1};
  // Keeps the lead byte's payload: the mask is 1Fh, 0Fh or 07h for 2, 3 or 4 bytes. For E2 80 A6
  // the value goes 2, 80h, 2026h, which is "…".
  char32_t value = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return {kReplacement, 1};
    value = (value << 6) | (next & 0x3F);
  }
  // The smallest value that needs each length, indexed by that length. E0 80 80 decodes to 0,
  // below 800h, and is refused as overlong; surrogates and values past 10FFFFh are refused too.
  constexpr std::array<char32_t, 5> kSmallest = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return {kReplacement, 1};
  }
  return {value, length};
}

// Characters that would break the line or turn the text around it: the
// controls, the line and paragraph separators, and the marks, embeddings,
// overrides and isolates of the text's direction.
bool isUnshown(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Expects a valid code point, as codePointAt() gives; it makes no check of its own.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// A value from the address as a problem's line quotes it: well-formed
// UTF-8 of at most kLongestShownValue characters, "…" after it when it was
// longer, the characters isUnshown() names replaced.
std::string shownValue(std::string_view text) {
  std::string shown;
  std::size_t characters = 0;
  for (std::size_t at = 0; at < text.size();) {
    // Tested only while text is left, so a value of exactly 32 characters is quoted whole and the
    // 33rd brings the "…".
    if (characters == kLongestShownValue) return shown + "\xE2\x80\xA6";  // …
    const auto [c, length] = codePointAt(text, at);
    appendUtf8(shown, isUnshown(c) ? char32_t{0xFFFD} : c);
    at += length;
    ++characters;
  }
  return shown;
}

}  // namespace

std::optional<std::uint32_t> parseTimeOfDay(std::string_view text) {
  return run::readTimeOfDay(text).value;
}

std::optional<pc::Clocks> parseKeyDelay(std::string_view text) {
  return run::readKeyDelay(text).value;
}

PageSettings parsePageSettings(std::span<const std::string_view> arguments) {
  PageSettings settings;
  struct Setting {
    std::string_view name;
    int times = 0;
  };
  // The names known here, each with the count of its values so far. A name added here needs its
  // own branch below, or its value would be read as a start mode.
  std::array<Setting, 4> seen{{{"at"}, {"key-after"}, {"start-mode"}, {"look"}}};
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    const auto setting = std::find_if(seen.begin(), seen.end(), [&](const Setting& s) {
      // The prefix is tested before substr(2), which would throw on an argument shorter than two
      // characters.
      return argument.size() == s.name.size() + 2 && argument.starts_with("--") &&
             argument.substr(2) == s.name;
    });
    // Only this argument is skipped. The value after an unknown name is then taken as an argument
    // itself and gets a line of its own.
    if (setting == seen.end() || i + 1 == arguments.size()) {
      settings.problems.push_back(
          "Ignored " + shownValue(argument) +
          (setting == seen.end() ? ": not a setting of the page" : ": no value after it"));
      continue;
    }
    // Whatever follows a known name is its value, even when it starts with "--". Taking it here,
    // before the count is looked at, keeps a repeated setting's value from being read as a name.
    const std::string_view value = arguments[++i];
    // The first value is the one read; the others are only counted.
    if (++setting->times > 1) continue;
    const std::string quoted = std::string(setting->name) + "=" + shownValue(value);
    if (setting->name == "at") {
      if (const auto hundredths = parseTimeOfDay(value)) {
        // A hundredth is 10,000 microseconds. Noon is 4,320,000 hundredths, or 43,200,000,000
        // microseconds, which needs the 64-bit type before the multiplication.
        settings.startMicroseconds = std::int64_t{*hundredths} * 10'000;
      } else {
        settings.problems.push_back("Ignored " + quoted +
                                    ": not a time of day HH:MM:SS.hh; the local time is used");
      }
    } else if (setting->name == "key-after") {
      if (const auto delay = parseKeyDelay(value)) {
        settings.keyAfterPrompt = *delay;
      } else {
        settings.problems.push_back("Ignored " + quoted +
                                    ": not a number of seconds from 0 to 600");
      }
    } else if (setting->name == "look") {
      if (const auto look = run::readLook(value).value) {
        settings.look = *look;
      } else {
        settings.problems.push_back("Ignored " + quoted +
                                    ": not a look sharp or crt; sharp is drawn");
      }
    } else if (const auto mode = run::readStartMode(value).value) {
      settings.startBiosMode = *mode;
    } else {
      settings.problems.push_back("Ignored " + quoted + ": not a text mode 2 or 3");
    }
  }
  // Runs after all arguments are read, when the counts are final, so these lines follow the others
  // and come in the order of seen.
  for (const Setting& setting : seen) {
    if (setting.times < 2) continue;
    const std::string times =
        setting.times == 2 ? "twice" : std::to_string(setting.times) + " times";
    settings.problems.push_back(std::string(setting.name) + "= given " + times +
                                "; only the first is read");
  }
  return settings;
}

}  // namespace front::web
