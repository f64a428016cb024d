// The PC's BIOS keyboard on a terminal.
//
// Keystrokes come from the terminal's bytes through the KeyDecoder. Bytes
// are read only while the program asks for a key, and only as many as make
// one keystroke, so keys typed earlier wait in the kernel's input queue, and
// keys the program never asks for stay there for the shell. The wait for a
// key sleeps in poll(); before it sleeps it runs the hook it was given (the
// program publishes its screen there, so the terminal shows it).
#pragma once

#include <functional>
#include <optional>

#include "front/terminal/key_decoder.h"
#include "platform/host/terminal_session.h"
#include "platform/pc.h"

namespace pc::host {

// Sets the BIOS data that says a 101/102-key keyboard is attached
// (0040:0096 bit 4), as the BIOS of a PC with an enhanced keyboard does.
void markEnhancedKeyboard(Memory& memory);

class HostKeyboard final : public KeyboardBios {
 public:
  // Reads keys from `keyboardFd` (-1: no keyboard).
  explicit HostKeyboard(int keyboardFd, std::function<void()> beforeWait = {});
  explicit HostKeyboard(const TerminalSession& session, std::function<void()> beforeWait = {});

  void setBeforeWait(std::function<void()> hook) { beforeWait_ = std::move(hook); }

  std::uint8_t modelByte() const override { return 0xFC; }  // a PC/AT
  std::optional<Keystroke> peekKeystroke(bool enhanced) override;
  Keystroke takeKeystroke(bool enhanced) override;
  // Sleeps until a keystroke is there. With no keyboard, or when the
  // terminal is gone, no key can ever come: the program ends as it does at
  // the end of redirected input (throws ProcessEnded with status 0).
  void waitForKeystroke() override;
  // Empties the type-ahead: the kernel's input queue (tcflush) and any
  // bytes and keystroke already taken from it.
  void flushTypeAhead() override;

  int fd() const { return fd_; }

 private:
  void readAvailable();

  int fd_;
  std::function<void()> beforeWait_;
  KeyDecoder decoder_;
  std::optional<Keystroke> held_;
  bool ended_ = false;
};

}  // namespace pc::host
