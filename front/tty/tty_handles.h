// DOS's standard input and output on Linux.
//
// Handles 0 and 1 are the process's standard input and output. A terminal
// is the console device; anything else is a file. While the session holds
// the terminal that standard output shows, console output is on the PC's
// screen (DOS put it there through the video BIOS's teletype) and is kept
// for the terminal's normal screen as well.
#pragma once

#include <cstdint>

#include "front/tty/terminal_session.h"
#include "platform/dos/dos.h"
#include "platform/machine/steady_pacer.h"

namespace front::tty {

class TtyHandles final : public pc::StandardHandles {
 public:
  explicit TtyHandles(TerminalSession& session);

  // The screen is told in words (--plain, see PlainPresenter): standard
  // output that is the terminal is the console, as without it, and the
  // console output on the PC's screen is neither kept nor written again.
  void tellScreenInWords() { inWords_ = true; }

  bool isConsole(std::uint16_t handle) override;
  bool consoleOnScreen() override;
  // Waits for a non-blocking input to have bytes; an error reads as its end.
  std::size_t read(std::uint16_t handle, std::uint8_t* buffer, std::size_t count) override;
  void write(std::uint16_t handle, const std::uint8_t* bytes, std::size_t count) override;
  void directOutput(std::uint8_t character) override { write(pc::kStdout, &character, 1); }
  void flushInput() override;
  // The terminal's ISIG flag while the session holds it.
  bool ctrlCChecking() override { return session_.signalKeys(); }
  void setCtrlCChecking(bool on) override { session_.setSignalKeys(on); }

 private:
  TerminalSession& session_;
  bool inWords_ = false;
};

}  // namespace front::tty
