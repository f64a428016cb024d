// Messages that are safe to print whatever they quote: a name given on the
// command line, or a line of a file someone else made, may hold escape
// sequences for the terminal, or be megabytes long.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "front/keys/utf8.h"

namespace programs {

// The most bytes of a message shown: of a longer one, its start and its end
// (where it says what went wrong) with "..." between.
inline constexpr std::size_t kLongestMessageBytes = 300;

namespace detail {

// Appends `text` as it may be shown, up to `most` bytes of it, each
// character whole; returns how many bytes of `text` were taken.
inline std::size_t appendPrintable(std::string& out, std::string_view text, std::size_t most) {
  const auto* const bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::size_t at = 0;
  std::size_t shown = 0;
  while (at < text.size()) {
    const front::keys::Utf8Step step =
        front::keys::decodeUtf8(std::span<const std::uint8_t>(bytes + at, text.size() - at));
    const std::size_t length = step.length == 0 ? 1 : step.length;
    const char32_t c = step.codePoint;
    std::string piece;
    if (step.kind == front::keys::Utf8Step::Kind::kCharacter &&
        (c == U'\n' || c == U'\r' || c == U'\t')) {
      piece = " ";
    } else if (step.kind == front::keys::Utf8Step::Kind::kCharacter && c >= 0x20 &&
               !(c >= 0x7F && c < 0xA0)) {
      piece.assign(text.substr(at, length));
    } else {
      // A control character (C0, DEL, C1) or no character at all: its bytes
      // as \xNN.
      constexpr char kHex[] = "0123456789abcdef";
      for (std::size_t k = 0; k < length; ++k) {
        piece += "\\x";
        piece += kHex[bytes[at + k] >> 4];
        piece += kHex[bytes[at + k] & 0xF];
      }
    }
    if (shown + piece.size() > most) break;
    out += piece;
    shown += piece.size();
    at += length;
  }
  return at;
}

}  // namespace detail

// `message` as one line a terminal shows as it is: line breaks and tabs as
// spaces, the bytes of every other control character (C0, DEL, C1) and of
// anything that is no well-formed UTF-8 character as \xNN; at most
// kLongestMessageBytes bytes, no blank at the end.
inline std::string printableMessage(std::string_view message) {
  constexpr std::string_view kCut = "...";
  constexpr std::size_t kTail = 80;
  std::string out;
  const std::size_t taken = detail::appendPrintable(out, message, kLongestMessageBytes);
  if (taken < message.size()) {
    // Too long: the start, then the end from a character's first byte.
    out.clear();
    detail::appendPrintable(out, message, kLongestMessageBytes - kCut.size() - kTail);
    out += kCut;
    std::size_t from = message.size() > kTail ? message.size() - kTail : 0;
    while (from < message.size() && (static_cast<std::uint8_t>(message[from]) & 0xC0) == 0x80) {
      ++from;
    }
    // The end as shown may be longer than its bytes (\xNN): what fits of
    // it, from its last bytes.
    std::string tail;
    while (true) {
      tail.clear();
      if (detail::appendPrintable(tail, message.substr(from), kTail) == message.size() - from) {
        break;
      }
      ++from;
      while (from < message.size() && (static_cast<std::uint8_t>(message[from]) & 0xC0) == 0x80) {
        ++from;
      }
    }
    out += tail;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Prints "program: message" on standard error as one safe line. Not printf:
// on the unbuffered standard error it takes 8 KB of stack.
inline void printMessage(const char* program, std::string_view message) {
  std::fputs((std::string(program) + ": " + printableMessage(message) + "\n").c_str(), stderr);
}

}  // namespace programs
