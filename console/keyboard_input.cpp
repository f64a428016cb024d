/*
 * Turns BIOS keystrokes, or bytes of redirected input, into characters. The two detect calls set
 * the flags that choose the source and the key set, so they must run before the first read.
 * readChars then collects one character at a time from readOne, which passes keystrokes through
 * mapKeystroke but hands over redirected bytes unchanged.
 */
#include "console/keyboard_input.h"

#include "common/run_error.h"

namespace console {

// The default handler holds a reference to the Dos object, so that object must outlive this one.
KeyboardInput::KeyboardInput(pc::Pc& pc)
    : pc_(pc), onEndOfInput_([&dos = pc.dos] { dos.terminate(0); }) {}

void KeyboardInput::detectKeyboard() {
  const std::uint8_t model = pc_.keyboard.modelByte();
  const bool modelHasIt = model == 0xFE || model <= 0xFC;
  const bool keys101 = (pc_.memory.read(pc::seg::kBiosData, pc::bda::kKeyboardFlags3) & 0x10) != 0;
  enhanced_ = modelHasIt && keys101;
}

void KeyboardInput::detectConsole() {
  const std::uint16_t info = pc_.dos.deviceInformation(pc::kStdin);
  inputRedirected_ = (info & pc::devinfo::kIsDevice) == 0 ||
                     (info & (pc::devinfo::kConsoleInput | pc::devinfo::kConsoleOutput)) == 0;
}

void KeyboardInput::setOnEndOfInput(std::function<void()> onEndOfInput) {
  onEndOfInput_ = std::move(onEndOfInput);
}

bool KeyboardInput::isRecognisedScanCode(std::uint8_t scan) {
  return scan == 0x03 || scan == 0x0F || (scan >= 0x10 && scan <= 0x19) ||
         (scan >= 0x1E && scan <= 0x26) || (scan >= 0x2C && scan <= 0x32) ||
         (scan >= 0x3B && scan <= 0x44) || (scan >= 0x47 && scan <= 0x49) || scan == 0x4B ||
         scan == 0x4D || (scan >= 0x4F && scan <= 0x8C);
}

std::optional<std::uint8_t> KeyboardInput::mapKeystroke(pc::Keystroke key, bool enhanced) {
  if (key.character == 0x00) {
    // Must come before the scan code test, which does not accept 00h and would drop the key.
    if (key.scan == 0x00) return 0x00;  // Ctrl-Break
    if (isRecognisedScanCode(key.scan)) return 0x00;
    return std::nullopt;
  }
  // Without the enhanced flag these two codes count as ordinary characters and are returned as
  // they are.
  if (enhanced && (key.character == 0xE0 || key.character == 0xF0)) {
    if (isRecognisedScanCode(key.scan)) return 0x00;
    return std::nullopt;
  }
  if (key.character == 0xFD) return std::nullopt;
  return key.character;
}

std::optional<std::uint8_t> KeyboardInput::readOne() {
  if (inputRedirected_) {
    std::uint8_t byte = 0;
    if (pc_.dos.read(pc::kStdin, &byte, 1) == 0) {
      onEndOfInput_();
      return std::nullopt;
    }
    return byte;
  }
  // A keystroke that maps to nothing has already left the buffer, so the loop goes on to the next
  // one. After a wait the buffer is peeked again, so a take always follows a successful peek.
  while (true) {
    if (!pc_.keyboard.peekKeystroke(enhanced_)) {
      pc_.keyboard.waitForKeystroke();
      continue;
    }
    const pc::Keystroke key = pc_.keyboard.takeKeystroke(enhanced_);
    if (const auto character = mapKeystroke(key, enhanced_)) return character;
  }
}

common::TextValue KeyboardInput::readChars(std::int16_t count) {
  if (count < 0) throw common::RunError(common::ErrorCode::kIllegalFunctionCall);
  common::TextValue text;
  for (std::int16_t i = 0; i < count; ++i) {
    const auto character = readOne();
    if (!character) break;
    text.push_back(static_cast<char>(*character));
  }
  return text;
}

}  // namespace console
