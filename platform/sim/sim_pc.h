// The simulated PC for tests: the machine unpaced, with scripted keys, a
// standard input and output that tests set and read back, and a record of
// every port write. Deterministic and fast: machine time advances only when
// the program waits, as fast as the processor allows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/pc.h"
#include "platform/video_board.h"

namespace pc::sim {

using pc::Stalled;

struct SimOptions {
  std::uint8_t startBiosMode = 3;
  // Time of day at power-on, in hundredths of a second since midnight...
  std::uint32_t startHundredths = 12 * 360000;
  // ...or, when set, in microseconds (a replayed run's exact start).
  std::optional<std::int64_t> startMicroseconds;
  DosVersion dosVersion{6, 22};
  bool stdinIsConsole = true;
  bool stdoutIsConsole = true;
  std::string stdinBytes;          // what a redirected standard input holds
  std::uint8_t modelByte = 0xFC;   // a PC/AT
  bool enhancedKeyboard = true;    // 0040:0096 bit 4
  std::size_t memoryBytes = 4096;  // what DOS has left to allocate
};

// Standard input and output as a test sets them up: the console, or bytes.
class SimHandles final : public StandardHandles {
 public:
  explicit SimHandles(const SimOptions& options) : options_(options) {}
  bool isConsole(std::uint16_t handle) override;
  bool consoleOnScreen() override { return true; }
  std::size_t read(std::uint16_t handle, std::uint8_t* buffer, std::size_t count) override;
  void write(std::uint16_t handle, const std::uint8_t* bytes, std::size_t count) override;
  void directOutput(std::uint8_t character) override {
    console_.push_back(static_cast<char>(character));
  }
  bool ctrlCChecking() override { return ctrlC_; }
  void setCtrlCChecking(bool on) override { ctrlC_ = on; }

  const std::string& stdoutBytes() const { return stdout_; }
  const std::string& consoleBytes() const { return console_; }

 private:
  const SimOptions& options_;
  std::size_t stdinPosition_ = 0;
  std::string stdout_;
  std::string console_;
  bool ctrlC_ = true;
};

class SimPc final : private FrameListener, private PortListener {
 public:
  explicit SimPc(SimOptions options = {});
  SimPc(const SimPc&) = delete;
  SimPc& operator=(const SimPc&) = delete;

  Pc& pc() { return pc_; }
  Machine& machine() { return machine_; }
  Clocks now() const { return machine_.now(); }

  // --- Scripting -----------------------------------------------------------
  void scriptKey(Clocks at, Keystroke key) { machine_.scriptKey(at, key); }
  void scriptKeyAfterWait(Clocks delay, Keystroke key) { machine_.scriptKeyAfterWait(delay, key); }
  // Holds DOS's time of day at one reading (the clock does not advance).
  void holdTimeOfDay(std::uint32_t hundredths);

  // --- Observation ---------------------------------------------------------
  VideoBoard& video() { return machine_.video(); }
  MachineMemory& memory() { return machine_.memory(); }
  const std::vector<PortWrite>& portWrites() const { return portWrites_; }
  const std::string& stdoutBytes() const { return handles_.stdoutBytes(); }
  const std::string& consoleBytes() const {
    return handles_.consoleBytes();
  }  // function 06h output
  std::uint32_t biosTicks() const;
  std::uint16_t timerCount() const {
    return static_cast<std::uint16_t>(machine_.timer().channel0Count() & 0xFFFF);
  }
  std::uint8_t speakerPort() const { return machine_.speakerPort(); }
  std::uint8_t picMask() const { return machine_.interruptController().mask(); }
  bool ctrlCCheckingOn() { return handles_.ctrlCChecking(); }
  std::size_t keysWaiting() const { return machine_.keysWaiting(); }
  std::size_t blocksAllocated() const { return machine_.dos().memoryBlocks().blocksInUse(); }
  // Called at every published frame (each moment the program lets time
  // pass after changing the screen).
  std::function<void(const VideoFrame&)> onFrame;
  // Called at every port write, as it happens.
  std::function<void(const PortWrite&)> onPortWrite;

  // Machine time runs to `until`, running the interrupts due on the way.
  void advanceTo(Clocks until) { machine_.advanceTo(until); }

 private:
  // DOS as the machine has it, but for a time of day a test may hold, and
  // the screen published as the process ends.
  class TestDos final : public Dos {
   public:
    explicit TestDos(SimPc& sim) : sim_(sim) {}
    DosVersion version() override { return dos().version(); }
    std::uint16_t deviceInformation(std::uint16_t h) override { return dos().deviceInformation(h); }
    std::size_t read(std::uint16_t h, std::uint8_t* b, std::size_t n) override {
      return dos().read(h, b, n);
    }
    void write(std::uint16_t h, const std::uint8_t* b, std::size_t n) override {
      dos().write(h, b, n);
    }
    void directConsoleOutput(std::uint8_t c) override { dos().directConsoleOutput(c); }
    void flushAndWaitForKey() override { dos().flushAndWaitForKey(); }
    SystemTime systemTime() override;
    bool ctrlCChecking() override { return dos().ctrlCChecking(); }
    void setCtrlCChecking(bool on) override { dos().setCtrlCChecking(on); }
    std::uint8_t* allocate(std::size_t bytes) override { return dos().allocate(bytes); }
    void release(std::uint8_t* block) override { dos().release(block); }
    [[noreturn]] void terminate(std::uint8_t status) override;

   private:
    Dos& dos() { return sim_.machine_.pc().dos; }
    SimPc& sim_;
  };

  void framePublished(const VideoFrame& frame) override;
  void portWrite(const PortWrite& w) override;

  SimOptions options_;
  SimHandles handles_;
  Machine machine_;
  TestDos dos_;
  Pc pc_;
  std::vector<PortWrite> portWrites_;
  bool timeHeld_ = false;
  std::uint32_t heldHundredths_ = 0;
};

}  // namespace pc::sim
