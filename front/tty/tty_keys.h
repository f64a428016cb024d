// Keystrokes from the user's terminal, for the machine's keyboard.
//
// Keystrokes come from the terminal's bytes through the KeyDecoder, and
// from the keys it decodes through front/keys, as the window's and the
// page's do. Bytes are read only while the program asks for a key, and only
// as many as make one keystroke, so keys typed earlier wait in the kernel's
// input queue, and keys the program never asks for stay there for the
// shell. The wait for a
// key sleeps in poll() on the keyboard and on the session's wake-up (a
// resize, a resume), with no time-out of its own but a lone ESC's.
#pragma once

#include <optional>

#include "front/terminal/key_decoder.h"
#include "front/tty/terminal_session.h"
#include "platform/machine/machine.h"

namespace front::tty {

// The character set the terminal sends in, from the locale's codeset
// (LC_CTYPE, as the program set it from the environment). The C locale's
// ASCII says nothing of the terminal: UTF-8 then, as terminals send now.
terminal::CharacterSet terminalCharacterSet();

class TtyKeys final : public pc::KeySource {
 public:
  // Reads keys from `keyboardFd` (-1: no keyboard); `wakeFd` (-1: none)
  // ends a wait when it becomes readable, and is drained then.
  // Characters beyond ASCII come in the locale's character set (see
  // terminalCharacterSet()).
  TtyKeys(int keyboardFd, int wakeFd);
  // The session's keyboard; what was typed while the session asked the
  // terminal comes first.
  explicit TtyKeys(const TerminalSession& session);

  void pollKeys(pc::KeyInbox& inbox) override;
  // No keyboard, or the terminal is gone (hung up, end of file).
  bool ended() override;
  // A keystroke found here is kept for the poll that follows.
  void waitForKey(pc::KeyInbox& inbox, std::optional<std::int64_t> timeoutNs) override;
  void waitForKey(std::optional<std::int64_t> timeoutNs);
  // The next keystroke, without waiting (what the poll posts).
  std::optional<pc::Keystroke> takeKey();
  // Empties the type-ahead: the kernel's input queue (tcflush) and any
  // bytes and keystroke already taken from it.
  void flush() override;

  int fd() const { return fd_; }

 private:
  void readAvailable();

  int fd_;
  int wakeFd_;
  const TerminalSession* session_ = nullptr;
  std::size_t typedEarlierTaken_ = 0;
  terminal::KeyDecoder decoder_;
  std::optional<pc::Keystroke> held_;
  bool ended_ = false;
};

}  // namespace front::tty
