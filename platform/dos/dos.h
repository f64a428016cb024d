// DOS (INT 21h) as the show calls it, on every machine.
//
// What DOS keeps itself is here: its version, the memory it hands out, the
// time of day (read from the BIOS tick count, as DOS's clock driver does),
// console output onto the screen through the video BIOS's teletype. What
// stands behind standard input and output (the console device or a file,
// the user's terminal or a test's capture) is the StandardHandles a machine
// is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/bios/keyboard_buffer.h"
#include "platform/pc.h"

namespace pc {

class VideoBoard;

// Standard input (handle 0) and standard output (handle 1) as the outside
// world has them.
class StandardHandles {
 public:
  virtual ~StandardHandles() = default;
  // The handle is the console device (and not a file).
  virtual bool isConsole(std::uint16_t handle) = 0;
  // Console output goes onto the PC's screen (the console is shown there).
  virtual bool consoleOnScreen() = 0;
  // Reads from a handle that is not the console: the count read, 0 at its end.
  virtual std::size_t read(std::uint16_t handle, std::uint8_t* buffer, std::size_t count) = 0;
  // Function 40h: bytes written to a handle. When consoleOnScreen() they are
  // on the screen already; the handles may keep them.
  virtual void write(std::uint16_t handle, const std::uint8_t* bytes, std::size_t count) = 0;
  // Function 06h: one character of direct console output (to standard
  // output), likewise.
  virtual void directOutput(std::uint8_t character) = 0;
  // Empties what waits on standard input when it is not the console.
  virtual void flushInput() {}
  // DOS's Ctrl-C checking (function 33h).
  virtual bool ctrlCChecking() = 0;
  virtual void setCtrlCChecking(bool on) = 0;
};

// Standard input and output of a front-end that is all screen (a window, a
// web page): both handles are the console, shown on the PC's screen; no
// file stands behind them, and Ctrl-C checking is only remembered (from
// the state given).
class ScreenConsoleHandles final : public StandardHandles {
 public:
  explicit ScreenConsoleHandles(bool ctrlCChecking = false) : ctrlCChecking_(ctrlCChecking) {}
  bool isConsole(std::uint16_t) override { return true; }
  bool consoleOnScreen() override { return true; }
  std::size_t read(std::uint16_t, std::uint8_t*, std::size_t) override { return 0; }
  void write(std::uint16_t, const std::uint8_t*, std::size_t) override {}
  void directOutput(std::uint8_t) override {}
  bool ctrlCChecking() override { return ctrlCChecking_; }
  void setCtrlCChecking(bool on) override { ctrlCChecking_ = on; }

 private:
  bool ctrlCChecking_;
};

// The memory DOS hands out: one arena, blocks placed first fit in address
// order and rounded up to whole paragraphs (16 bytes), as DOS's memory
// control blocks are.
class DosMemory {
 public:
  explicit DosMemory(std::size_t bytes) : arena_(bytes) {}
  // A zeroed block, or nullptr when none is left.
  std::uint8_t* allocate(std::size_t bytes);
  void release(std::uint8_t* block);
  std::size_t blocksInUse() const;

 private:
  struct Block {
    std::size_t offset = 0;
    std::size_t size = 0;
  };
  std::vector<std::uint8_t> arena_;
  std::vector<Block> blocks_;  // in address order
};

// The time of day DOS reports for a BIOS tick count: hundredths = ticks x
// 65536 x 100 / 1193180, rounded down, so all readings within one tick are
// equal and the reading steps by 5 or 6 hundredths.
SystemTime timeOfDayForTicks(std::uint32_t ticks);

class MachineDos final : public Dos {
 public:
  MachineDos(DosVersion version, std::size_t memoryBytes, Memory& memory, VideoBoard& video,
             KeyboardBios& keyboard, StandardHandles& handles);

  DosVersion version() override { return version_; }
  // 80D3h for the console device (a character device that is console input
  // and output), 0002h for a file.
  std::uint16_t deviceInformation(std::uint16_t handle) override;
  std::size_t read(std::uint16_t handle, std::uint8_t* buffer, std::size_t count) override;
  void write(std::uint16_t handle, const std::uint8_t* bytes, std::size_t count) override;
  void directConsoleOutput(std::uint8_t character) override;
  // Empties the type-ahead, then waits for one key and takes it: from the
  // keyboard when standard input is the console, else a byte of the file.
  void flushAndWaitForKey() override;
  SystemTime systemTime() override;
  bool ctrlCChecking() override { return handles_.ctrlCChecking(); }
  void setCtrlCChecking(bool on) override { handles_.setCtrlCChecking(on); }
  std::uint8_t* allocate(std::size_t bytes) override { return memoryBlocks_.allocate(bytes); }
  void release(std::uint8_t* block) override { memoryBlocks_.release(block); }
  [[noreturn]] void terminate(std::uint8_t status) override;

  const DosMemory& memoryBlocks() const { return memoryBlocks_; }

 private:
  DosVersion version_;
  DosMemory memoryBlocks_;
  Memory& memory_;
  VideoBoard& video_;
  KeyboardBios& keyboard_;
  StandardHandles& handles_;
};

}  // namespace pc
