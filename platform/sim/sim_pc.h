// The simulated PC: virtual time, the timer chip and interrupt controller,
// the BIOS timer handler, a scripted keyboard, DOS with captured output, and
// the video board. Deterministic and fast: machine time advances only when
// the program waits (empty loop passes, polling loops, the wait for a key),
// and the timer interrupts due in that span run in order, at their exact
// times, on the calling thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/pc.h"
#include "platform/video_board.h"

namespace pc::sim {

// Thrown when the program waits for something that can never come: a key
// when no more are scripted, an interrupt with interrupts held off.
class Stalled : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct SimOptions {
  std::uint8_t startBiosMode = 3;
  // Time of day at power-on, in hundredths of a second since midnight.
  std::uint32_t startHundredths = 12 * 360000;
  DosVersion dosVersion{6, 22};
  bool stdinIsConsole = true;
  bool stdoutIsConsole = true;
  std::string stdinBytes;          // what a redirected standard input holds
  std::uint8_t modelByte = 0xFC;   // a PC/AT
  bool enhancedKeyboard = true;    // 0040:0096 bit 4
  std::size_t memoryBytes = 4096;  // what DOS has left to allocate
};

class SimPc;

class SimCpu final : public Cpu {
 public:
  explicit SimCpu(SimPc& pc) : pc_(pc) {}
  Clocks now() const override;
  void out(std::uint16_t port, std::uint8_t value) override;
  std::uint8_t in(std::uint16_t port) override;
  void disableInterrupts() override;
  void enableInterrupts() override;
  bool interruptsEnabled() const override;
  InterruptHandler vector(std::uint8_t number) const override;
  void setVector(std::uint8_t number, InterruptHandler handler) override;
  void softwareInterrupt(std::uint8_t number) override;
  void emptyLoopPass() override;
  void waitForInterrupt() override;

 private:
  SimPc& pc_;
};

class SimKeyboard final : public KeyboardBios {
 public:
  explicit SimKeyboard(SimPc& pc) : pc_(pc) {}
  std::uint8_t modelByte() const override;
  std::optional<Keystroke> peekKeystroke(bool enhanced) override;
  Keystroke takeKeystroke(bool enhanced) override;
  void waitForKeystroke() override;
  void flushTypeAhead() override;

 private:
  SimPc& pc_;
};

class SimDos final : public Dos {
 public:
  explicit SimDos(SimPc& pc) : pc_(pc) {}
  DosVersion version() override;
  std::uint16_t deviceInformation(std::uint16_t handle) override;
  std::size_t read(std::uint16_t handle, std::uint8_t* buffer, std::size_t count) override;
  void write(std::uint16_t handle, const std::uint8_t* bytes, std::size_t count) override;
  void directConsoleOutput(std::uint8_t character) override;
  void flushAndWaitForKey() override;
  SystemTime systemTime() override;
  bool ctrlCChecking() override;
  void setCtrlCChecking(bool on) override;
  std::uint8_t* allocate(std::size_t bytes) override;
  void release(std::uint8_t* block) override;
  [[noreturn]] void terminate(std::uint8_t status) override;

 private:
  SimPc& pc_;
};

class SimPc {
 public:
  explicit SimPc(SimOptions options = {});
  SimPc(const SimPc&) = delete;
  SimPc& operator=(const SimPc&) = delete;

  Pc& pc() { return pc_; }
  Clocks now() const { return now_; }

  // --- Scripting -----------------------------------------------------------
  // A keystroke that reaches the BIOS buffer at machine time `at`.
  void scriptKey(Clocks at, Keystroke key);
  // A keystroke that reaches the buffer `delay` after the program first
  // waits for a key with the buffer empty.
  void scriptKeyAfterWait(Clocks delay, Keystroke key);
  // Holds DOS's time of day at one reading (the clock does not advance).
  void holdTimeOfDay(std::uint32_t hundredths);

  // --- Observation ---------------------------------------------------------
  VideoBoard& video() { return video_; }
  MachineMemory& memory() { return memory_; }
  const std::vector<PortWrite>& portWrites() const { return portWrites_; }
  const std::string& stdoutBytes() const { return stdout_; }
  const std::string& consoleBytes() const { return console_; }  // function 06h output
  std::uint32_t biosTicks() const;
  std::uint16_t timerCount() const { return channel0Count_; }
  std::uint8_t speakerPort() const { return port61_; }
  std::uint8_t picMask() const { return picMask_; }
  bool ctrlCCheckingOn() const { return ctrlC_; }
  std::size_t keysWaiting() const { return buffer_.size(); }
  std::size_t blocksAllocated() const { return allocated_.size(); }
  // Called at every published frame (each moment the program lets time
  // pass after changing the screen).
  std::function<void(const VideoFrame&)> onFrame;
  // Called at every port write, as it happens.
  std::function<void(const PortWrite&)> onPortWrite;

  // Machine time runs to `until`, running the interrupts due on the way.
  void advanceTo(Clocks until);

 private:
  friend class SimCpu;
  friend class SimKeyboard;
  friend class SimDos;

  struct ScriptedKey {
    Clocks at;
    Keystroke key;
  };

  void publishVideo();
  void deliverDueKeys();
  void raiseTimerInterrupt();
  bool canDeliverIrq0() const;
  void deliverPendingIrq0();
  Clocks nextEventTime() const;
  static void biosTimerHandler(void* context);

  SimOptions options_;
  MachineMemory memory_;
  VideoBoard video_;
  SimCpu cpu_;
  SimKeyboard keyboard_;
  SimDos dos_;
  Pc pc_;

  Clocks now_ = 0;
  std::int64_t passRemainder_ = 0;  // passes not yet turned into whole clocks
  bool interruptsEnabled_ = true;
  std::array<InterruptHandler, 256> vectors_{};

  // 8259: mask, IRQ0 in service (until end of interrupt) and pending.
  std::uint8_t picMask_ = 0xB8;
  bool irq0InService_ = false;
  bool irq0Pending_ = false;
  // 8253.
  std::uint16_t channel0Count_ = 0;  // 0 stands for 65536
  Clocks nextTimerInterrupt_ = kClockTickClocks;
  bool channel0LowWritten_ = false;
  std::uint8_t channel0Low_ = 0;
  bool channel2LowWritten_ = false;
  std::uint8_t channel2Low_ = 0;
  std::uint16_t channel2Count_ = 0;
  std::uint8_t port61_ = 0x30;

  std::vector<PortWrite> portWrites_;

  // Keyboard: the BIOS buffer holds 15 keystrokes.
  std::deque<Keystroke> buffer_;
  std::vector<ScriptedKey> script_;  // sorted by time
  std::vector<ScriptedKey> afterWait_;
  bool waitedForKey_ = false;

  // DOS.
  std::uint32_t startTicks_ = 0;
  bool timeHeld_ = false;
  std::uint32_t heldHundredths_ = 0;
  std::size_t stdinPosition_ = 0;
  std::string stdout_;
  std::string console_;
  bool ctrlC_ = true;
  std::size_t memoryLeft_;
  std::vector<std::vector<std::uint8_t>> allocated_;
};

}  // namespace pc::sim
