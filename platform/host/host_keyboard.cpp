#include "platform/host/host_keyboard.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace pc::host {

namespace {

std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// What the functions for the old keyboard (INT 16h AH=00h/01h) make of a
// keystroke: grey keys with 00h instead of E0h, keypad Enter and / with
// their main keys' scan codes; keys above 84h they do not know.
std::optional<Keystroke> forOldFunctions(Keystroke key) {
  if (key.scan == 0xE0) key.scan = key.character == 0x2F ? 0x35 : 0x1C;
  if (key.character == 0xE0 && key.scan != 0) key.character = 0x00;
  if (key.scan > 0x84) return std::nullopt;
  return key;
}

}  // namespace

void markEnhancedKeyboard(Memory& memory) {
  const std::uint8_t flags = memory.read(seg::kBiosData, bda::kKeyboardFlags3);
  memory.write(seg::kBiosData, bda::kKeyboardFlags3, static_cast<std::uint8_t>(flags | 0x10));
}

HostKeyboard::HostKeyboard(int keyboardFd, std::function<void()> beforeWait)
    : fd_(keyboardFd), beforeWait_(std::move(beforeWait)) {}

HostKeyboard::HostKeyboard(const TerminalSession& session, std::function<void()> beforeWait)
    : HostKeyboard(session.keyboardFd(), std::move(beforeWait)) {}

void HostKeyboard::readAvailable() {
  while (!held_) {
    if (const auto result = decoder_.next(nowMs())) {
      if (result->isKey) held_ = result->key;
      continue;
    }
    if (fd_ < 0 || ended_) return;
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
    if ((p.revents & POLLIN) == 0) {
      ended_ = true;  // hung up, or not a readable file
      return;
    }
    // One byte at a time: never more than the keystroke needs.
    std::uint8_t byte;
    const ssize_t n = ::read(fd_, &byte, 1);
    if (n == 1) {
      decoder_.push(byte, nowMs());
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      ended_ = true;
      return;
    }
  }
}

std::optional<Keystroke> HostKeyboard::peekKeystroke(bool enhanced) {
  readAvailable();
  while (held_) {
    if (enhanced) return held_;
    if (const auto key = forOldFunctions(*held_)) return key;
    held_.reset();  // the old functions skip what they cannot report
    readAvailable();
  }
  return std::nullopt;
}

Keystroke HostKeyboard::takeKeystroke(bool enhanced) {
  while (true) {
    if (const auto key = peekKeystroke(enhanced)) {
      held_.reset();
      return *key;
    }
    waitForKeystroke();
  }
}

void HostKeyboard::waitForKeystroke() {
  if (beforeWait_) beforeWait_();
  readAvailable();
  while (!held_) {
    if (fd_ < 0 || ended_) throw ProcessEnded{0};
    int timeout = -1;
    if (const auto deadline = decoder_.deadline()) {
      timeout = static_cast<int>(std::clamp<std::int64_t>(*deadline - nowMs(), 0, 1000));
    }
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeout) < 0 && errno != EINTR) {
      ended_ = true;
      continue;
    }
    readAvailable();
  }
}

void HostKeyboard::flushTypeAhead() {
  if (fd_ >= 0) ::tcflush(fd_, TCIFLUSH);
  decoder_.reset();
  held_.reset();
}

}  // namespace pc::host
