#include "front/terminal/terminal_replies.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

namespace front::terminal {

namespace {

// An answer is CSI ? then parameters (digits and ';'), then an optional '$',
// then its final byte; or CSI, parameters and 't' (the sizes in pixels); or
// a kitty graphics answer, ESC _ G ... ESC \. None of the ones asked for is
// longer than these.
constexpr std::size_t kLongestAnswer = 64;
constexpr std::size_t kLongestGraphicsAnswer = 512;

bool isParameter(char c) {
  return (c >= '0' && c <= '9') || c == ';';
}

// Whether `s` (starting with ESC) can still become an answer, and whether it
// is one already.
enum class Shape { kPrefix, kAnswer, kNot };

Shape kittyShape(std::string_view s) {
  if (s.size() >= 3 && s[2] != 'G') return Shape::kNot;
  if (s.size() > kLongestGraphicsAnswer) return Shape::kNot;
  for (std::size_t i = 3; i < s.size(); ++i) {
    if (s[i] != '\x1b') continue;
    if (i + 1 == s.size()) return Shape::kPrefix;
    return i + 2 == s.size() && s[i + 1] == '\\' ? Shape::kAnswer : Shape::kNot;
  }
  return Shape::kPrefix;
}

// CSI Ps ; Ps ; Ps t
Shape sizeShape(std::string_view s) {
  if (s.size() > kLongestAnswer) return Shape::kNot;
  for (std::size_t i = 2; i < s.size(); ++i) {
    const char c = s[i];
    if (isParameter(c)) continue;
    return i + 1 == s.size() && c == 't' ? Shape::kAnswer : Shape::kNot;
  }
  return Shape::kPrefix;
}

Shape shapeOf(std::string_view s) {
  if (s.size() >= 2 && s[1] == '_') return kittyShape(s);
  if (s.size() >= 2 && s[1] != '[') return Shape::kNot;
  if (s.size() >= 3 && s[2] >= '0' && s[2] <= '9') return sizeShape(s);
  if (s.size() >= 3 && s[2] != '?') return Shape::kNot;
  if (s.size() > kLongestAnswer) return Shape::kNot;
  for (std::size_t i = 3; i < s.size(); ++i) {
    const char c = s[i];
    if (isParameter(c)) continue;
    const bool last = i + 1 == s.size();
    if (c == '$') {
      // Only "$y" ends DECRPM.
      if (last) return Shape::kPrefix;
      return i + 2 == s.size() && s[i + 1] == 'y' ? Shape::kAnswer : Shape::kNot;
    }
    return last && (c == 'c' || c == 'S') ? Shape::kAnswer : Shape::kNot;
  }
  return Shape::kPrefix;
}

// The numbers of a parameter list ("62;4;22"); an empty or bad one is -1.
std::vector<int> numbers(std::string_view list) {
  std::vector<int> out;
  for (;;) {
    const auto semicolon = list.find(';');
    const std::string_view one = list.substr(0, semicolon);
    int n = -1;
    const auto [end, error] = std::from_chars(one.data(), one.data() + one.size(), n);
    out.push_back(error == std::errc{} && end == one.data() + one.size() && n >= 0 ? n : -1);
    if (semicolon == std::string_view::npos) return out;
    list.remove_prefix(semicolon + 1);
  }
}

// A size in pixels that can be believed.
bool plausible(int width, int height) {
  return width > 0 && height > 0 && width <= 1 << 15 && height <= 1 << 15;
}

}  // namespace

void TerminalReplies::push(std::uint8_t byte, std::string& typed) {
  const char c = static_cast<char>(byte);
  if (pending_.empty()) {
    if (byte == 0x1B) {
      pending_ = c;
    } else {
      typed += c;
    }
    return;
  }
  pending_ += c;
  switch (shapeOf(pending_)) {
    case Shape::kPrefix:
      return;
    case Shape::kAnswer:
      take(pending_);
      pending_.clear();
      return;
    case Shape::kNot:
      break;
  }
  // Not an answer: typed, up to a new ESC, which may begin one.
  const std::string seen = std::move(pending_);
  pending_.clear();
  typed.append(seen, 0, seen.size() - 1);
  push(byte, typed);
}

void TerminalReplies::finish(std::string& typed) {
  typed += pending_;
  pending_.clear();
}

void TerminalReplies::take(std::string_view answer) {
  if (answer[1] == '_') {
    // ESC _ G keys ; message ESC \ : OK for the image id asked about.
    const std::string_view body = answer.substr(3, answer.size() - 5);
    const auto semicolon = body.find(';');
    if (semicolon == std::string_view::npos) return;
    // One of the keys, as the query gave it: i=31.
    std::string_view keys = body.substr(0, semicolon);
    constexpr std::string_view kOurs = "i=31";
    static_assert(kKittyQueryId == 31);
    bool ours = false;
    while (!keys.empty()) {
      const auto comma = keys.find(',');
      ours = ours || keys.substr(0, comma) == kOurs;
      keys = comma == std::string_view::npos ? std::string_view{} : keys.substr(comma + 1);
    }
    if (ours && body.substr(semicolon + 1) == "OK") graphics_.kitty = true;
    return;
  }
  const char last = answer.back();
  if (last == 't') {
    const std::vector<int> n = numbers(answer.substr(2, answer.size() - 3));
    if (n.size() != 3 || !plausible(n[2], n[1])) return;
    if (n[0] == 6) {
      graphics_.cellWidth = n[2];
      graphics_.cellHeight = n[1];
    } else if (n[0] == 4) {
      graphics_.textAreaWidth = n[2];
      graphics_.textAreaHeight = n[1];
    }
    return;
  }
  if (last == 'S') {
    // CSI ? 2 ; 0 ; W ; H S: the geometry asked for, and the call succeeded.
    const std::vector<int> n = numbers(answer.substr(3, answer.size() - 4));
    if (n.size() == 4 && n[0] == 2 && n[1] == 0 && plausible(n[2], n[3])) {
      graphics_.sixelMaxWidth = n[2];
      graphics_.sixelMaxHeight = n[3];
    }
    return;
  }
  if (last == 'c') {
    const std::vector<int> n = numbers(answer.substr(3, answer.size() - 4));
    // The first is the terminal's class; the attributes follow.
    for (std::size_t i = 1; i < n.size(); ++i) graphics_.sixel = graphics_.sixel || n[i] == 4;
    complete_ = true;
    return;
  }
  // CSI ? Pd ; Ps $ y
  const std::string_view body = answer.substr(3, answer.size() - 5);
  const auto semicolon = body.find(';');
  if (semicolon == std::string_view::npos || body.substr(0, semicolon) != "2026") return;
  const std::string_view value = body.substr(semicolon + 1);
  int ps = -1;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), ps);
  if (error != std::errc{} || end != value.data() + value.size()) return;
  // DECRPM's Ps, 0 to 4; anything past 4 is taken for "permanently reset".
  constexpr Mode2026 kByPs[] = {Mode2026::kNotRecognised, Mode2026::kSet, Mode2026::kReset,
                                Mode2026::kPermanentlySet, Mode2026::kPermanentlyReset};
  mode2026_ = kByPs[static_cast<std::size_t>(std::min(ps, 4))];
}

}  // namespace front::terminal
