/*
 * Turns terminal bytes into PC keystrokes, holding at most one at a time. Reading drains the
 * decoder first, then the bytes the session collected, then the descriptor, and stops once a
 * keystroke is held. Polling hands that keystroke over, while waiting sleeps for input, a wake-up
 * or a time-out and leaves what it finds held. Once the input has ended, the descriptor is not
 * read again.
 */
#include "front/tty/tty_keys.h"

#include <langinfo.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "front/keys/keystrokes.h"

namespace front::tty {

namespace {

std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Out of the terminal's foreground, what is typed is the shell's: the show
// reads nothing then (a read would stop it, or take the shell's input).
bool inForeground(int fd) {
  // Fails with -1 when fd is not the controlling terminal, such as a pipe; that counts as
  // foreground, so reading goes on.
  const pid_t group = ::tcgetpgrp(fd);
  return group < 0 || group == ::getpgrp();
}

}  // namespace

terminal::CharacterSet terminalCharacterSet() {
  const terminal::CharacterSet set = terminal::characterSetForCodeset(::nl_langinfo(CODESET));
  return set == terminal::CharacterSet::ascii() ? terminal::CharacterSet::utf8() : set;
}

TtyKeys::TtyKeys(int keyboardFd, int wakeFd)
    : fd_(keyboardFd), wakeFd_(wakeFd), decoder_(terminalCharacterSet()) {}

TtyKeys::TtyKeys(const TerminalSession& session) : TtyKeys(session.keyboardFd(), session.wakeFd()) {
  session_ = &session;
}

void TtyKeys::readAvailable() {
  while (!held_) {
    // Passing the time lets a lone ESC come out once its deadline has passed, with no further
    // byte.
    if (const auto result = decoder_.next(nowMs())) {
      if (result->isKey) held_ = front::keys::keystrokeFor(result->key);
      continue;
    }
    if (session_ != nullptr && typedEarlierTaken_ < session_->typedWhileAsking().size()) {
      decoder_.push(static_cast<std::uint8_t>(session_->typedWhileAsking()[typedEarlierTaken_++]),
                    nowMs());
      continue;
    }
    if (fd_ < 0 || ended_ || !inForeground(fd_)) return;
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
    // POLLIN set together with a hang-up still gets here as readable, so the remaining bytes are
    // read before the end.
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

std::optional<pc::Keystroke> TtyKeys::takeKey() {
  readAvailable();
  std::optional<pc::Keystroke> key = held_;
  held_.reset();
  return key;
}

void TtyKeys::pollKeys(pc::KeyInbox& inbox) {
  if (!inbox.reading()) return;
  if (const auto key = takeKey()) inbox.post(inbox.now(), *key);
}

void TtyKeys::waitForKey(pc::KeyInbox& /*inbox*/, std::optional<std::int64_t> timeoutNs) {
  waitForKey(timeoutNs);
}

// Reads first, so a last keystroke typed before a hang-up is delivered before the end is reported.
bool TtyKeys::ended() {
  readAvailable();
  return !held_ && (fd_ < 0 || ended_);
}

void TtyKeys::waitForKey(std::optional<std::int64_t> timeoutNs) {
  readAvailable();
  if (held_ || fd_ < 0 || ended_) return;
  std::optional<std::int64_t> limitNs = timeoutNs;
  if (const auto deadline = decoder_.deadline()) {
    // With 30 ms left for ESC and a 100 ms time-out, the wait is 30,000,000 ns; a deadline already
    // past gives 0, and ppoll() returns at once.
    const std::int64_t escNs = std::max<std::int64_t>(*deadline - nowMs(), 0) * 1'000'000;
    limitNs = limitNs ? std::min(*limitNs, escNs) : escNs;
  }
  timespec timeout{};
  if (limitNs) {
    timeout.tv_sec = static_cast<time_t>(*limitNs / 1'000'000'000);
    timeout.tv_nsec = static_cast<long>(*limitNs % 1'000'000'000);
  }
  // In the background only a wake-up (the continue that brings the show
  // forward) ends the wait.
  pollfd p[2] = {{inForeground(fd_) ? fd_ : -1, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
  const int ready = ::ppoll(p, wakeFd_ >= 0 ? 2 : 1, limitNs ? &timeout : nullptr, nullptr);
  if (ready < 0 && errno != EINTR) {
    ended_ = true;
    return;
  }
  // Left unread, the wake-up would stay readable and end the next wait at once.
  if (wakeFd_ >= 0 && (p[1].revents & POLLIN) != 0) {
    std::uint64_t count;
    [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &count, sizeof count);
  }
  readAvailable();
}

// A half-decoded sequence is dropped too, so that later bytes are not taken as its tail.
void TtyKeys::flush() {
  if (fd_ >= 0) ::tcflush(fd_, TCIFLUSH);
  if (session_ != nullptr) typedEarlierTaken_ = session_->typedWhileAsking().size();
  decoder_.reset();
  held_.reset();
}

}  // namespace front::tty
