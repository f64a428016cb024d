#include "front/terminal/terminal_replies.h"

#include <algorithm>
#include <charconv>

namespace front::terminal {

namespace {

// An answer is CSI ? then parameters (digits and ';'), then an optional '$',
// then its final byte: no answer of the ones asked for is longer than this.
constexpr std::size_t kLongestAnswer = 64;

bool isParameter(char c) {
  return (c >= '0' && c <= '9') || c == ';';
}

// Whether `s` (starting with ESC) can still become an answer, and whether it
// is one already.
enum class Shape { kPrefix, kAnswer, kNot };
Shape shapeOf(std::string_view s) {
  if (s.size() >= 2 && s[1] != '[') return Shape::kNot;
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
    return last && c == 'c' ? Shape::kAnswer : Shape::kNot;
  }
  return Shape::kPrefix;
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
  if (answer.back() == 'c') {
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
