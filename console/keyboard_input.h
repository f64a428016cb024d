// KeyboardInput: the show's read of one keystroke.
//
// Keystrokes come from the BIOS keyboard buffer, without echo; keys typed
// earlier wait there and answer the read at once. When standard input is
// not the console, the read takes one byte from standard input instead, and
// the end of input ends the program.
//
// Start-up: detectKeyboard() before the text screen is opened, detectConsole()
// with the console detection of the text screen.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "common/text.h"
#include "platform/pc.h"

namespace console {

class KeyboardInput {
 public:
  explicit KeyboardInput(pc::Pc& pc);

  KeyboardInput(const KeyboardInput&) = delete;
  KeyboardInput& operator=(const KeyboardInput&) = delete;

  // The enhanced-keyboard flag: model byte FEh or at most FCh, and a
  // 101/102-key keyboard in the BIOS keyboard flags.
  void detectKeyboard();
  // The input-redirected flag: standard input is a file, or a device that is
  // neither console input nor console output.
  void detectConsole();

  // count characters from the keyboard (or redirected standard input).
  // 0 gives the empty text without waiting; a negative count is error 5.
  common::TextValue readChars(std::int16_t count);

  // What the end of redirected standard input does. By default the process
  // ends with status 0 (Dos::terminate); the program frame sets its own, which
  // runs the shutdown first. Should it return, readChars returns the
  // characters read so far.
  void setOnEndOfInput(std::function<void()> onEndOfInput);

  // The character a keystroke gives, or nothing when it is dropped.
  static std::optional<std::uint8_t> mapKeystroke(pc::Keystroke key, bool enhanced);
  // The extended keys that answer a read (with the character 00h).
  static bool isRecognisedScanCode(std::uint8_t scan);

  bool enhancedKeyboard() const { return enhanced_; }
  bool inputRedirected() const { return inputRedirected_; }

 private:
  std::optional<std::uint8_t> readOne();

  pc::Pc& pc_;
  bool enhanced_ = false;
  bool inputRedirected_ = false;
  std::function<void()> onEndOfInput_;
};

}  // namespace console
