/*
 * Reads JSON by recursive descent over a string view, with one position that moves forward through
 * the text. The first character of a value picks the routine for it, and arrays and objects call
 * back into the same value routine for their contents. A refusal at any depth is an empty optional
 * that each caller hands straight up, so no partial result gets out. The entry point makes a new
 * parser for each text and accepts the value only if nothing but white space follows it.
 */
#include "recorder/tests/json_lines.h"

#include <cstdlib>

namespace recorder::testing {

namespace {

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  // The end check is what refuses "1 2" or "{} x": the first value parses, but the position is not
  // at the end of the text.
  std::optional<Json> document() {
    auto v = value();
    space();
    if (!v || at_ != text_.size()) return std::nullopt;
    return v;
  }

 private:
  void space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }
  // White space is skipped even when the character does not match, which is harmless because it
  // may stand before any token. Inside a string it would matter, so string() uses this for the
  // opening quote alone.
  bool take(char c) {
    space();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  // Unlike take(), this skips no white space, so string() can use it to demand the second half of
  // a surrogate pair at once. A text that ends early gives a shorter substr and no match.
  bool word(std::string_view w) {
    if (text_.substr(at_, w.size()) != w) return false;
    at_ += w.size();
    return true;
  }

  std::optional<Json> value() {
    space();
    if (at_ >= text_.size()) return std::nullopt;
    const char c = text_[at_];
    if (c == '{') return object();
    if (c == '[') return array();
    if (c == '"') {
      auto s = string();
      if (!s) return std::nullopt;
      return Json{*s};
    }
    if (word("true")) return Json{true};
    if (word("false")) return Json{false};
    if (word("null")) return Json{nullptr};
    // Anything unrecognised ends up here as well, and is refused because number() finds no digit.
    return number();
  }

  // The JSON grammar is checked by hand before strtod sees the text, because strtod also takes
  // forms JSON forbids, such as "+1", ".5", "0x10" and "inf". "-0.5e3" passes and gives -500; "01"
  // and "1." are refused.
  std::optional<Json> number() {
    const std::size_t start = at_;
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    const auto digits = [this] {
      const std::size_t from = at_;
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
      return at_ - from;
    };
    const std::size_t intStart = at_;
    const std::size_t intDigits = digits();
    if (intDigits == 0 || (intDigits > 1 && text_[intStart] == '0')) return std::nullopt;
    if (at_ < text_.size() && text_[at_] == '.') {
      ++at_;
      if (digits() == 0) return std::nullopt;
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
      if (digits() == 0) return std::nullopt;
    }
    // strtod needs a terminating zero, which a string_view does not promise, hence the copy.
    return Json{std::strtod(std::string(text_.substr(start, at_ - start)).c_str(), nullptr)};
  }

  std::optional<unsigned> hex4() {
    if (at_ + 4 > text_.size()) return std::nullopt;
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      v <<= 4;
      if (c >= '0' && c <= '9') {
        v |= static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        v |= static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        v |= static_cast<unsigned>(c - 'A' + 10);
      } else {
        return std::nullopt;
      }
    }
    return v;
  }

  // Code points are split into six-bit groups from the low end, with the lead byte telling the
  // length. U+2554 takes three bytes: E2 95 94.
  static void utf8(unsigned cp, std::string& out) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | cp >> 6);
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | cp >> 12);
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | cp >> 18);
      out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  std::optional<std::string> string() {
    if (!take('"')) return std::nullopt;
    std::string out;
    while (at_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[at_++]);
      if (c == '"') return out;
      if (c < 0x20) return std::nullopt;  // control codes must be escaped
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (at_ >= text_.size()) return std::nullopt;
      const char e = text_[at_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          auto cp = hex4();
          if (!cp) return std::nullopt;
          // A high surrogate counts only with a low one right after it. D83D DE00 gives 0x10000 +
          // (0x3D << 10) + 0x200 = 0x1F600.
          if (*cp >= 0xD800 && *cp < 0xDC00) {
            if (!word("\\u")) return std::nullopt;
            auto low = hex4();
            if (!low || *low < 0xDC00 || *low >= 0xE000) return std::nullopt;
            *cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
          } else if (*cp >= 0xDC00 && *cp < 0xE000) {
            // A low surrogate with no high one before it stands for no character.
            return std::nullopt;
          }
          utf8(*cp, out);
          break;
        }
        default:
          return std::nullopt;
      }
    }
    return std::nullopt;
  }

  std::optional<Json> array() {
    take('[');
    auto items = std::make_shared<Json::Array>();
    // The empty array is settled before the loop, so "[1,]" is refused: after the comma value()
    // meets the bracket.
    if (take(']')) return Json{items};
    do {
      auto v = value();
      if (!v) return std::nullopt;
      items->push_back(*v);
    } while (take(','));
    if (!take(']')) return std::nullopt;
    return Json{items};
  }

  std::optional<Json> object() {
    take('{');
    auto members = std::make_shared<Json::Object>();
    if (take('}')) return Json{members};
    do {
      space();
      auto key = string();
      if (!key || !take(':')) return std::nullopt;
      // A key that comes twice keeps its later value: {"a":1,"a":2} gives 2.
      auto v = value();
      if (!v) return std::nullopt;
      (*members)[*key] = *v;
    } while (take(','));
    if (!take('}')) return std::nullopt;
    return Json{members};
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

std::optional<Json> parseJson(std::string_view text) {
  return Parser(text).document();
}

}  // namespace recorder::testing
