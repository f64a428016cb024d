// The PC the show runs on: one machine for every front-end.
//
// Machine time is virtual, counted in timer-input clocks from power-on. It
// advances only when the program lets it pass (empty loop passes of 10 us,
// the wait inside a polling loop, the wait for a key), and everything due in
// that span happens in order at its exact clock, on the calling thread:
// timer interrupts (through the 8259 and the vector table), the VGA's
// refreshes, scripted keystrokes.
//
// Unpaced (no Pacer), time runs as fast as the processor allows: tests and
// the recorder. Paced, the machine sleeps until the wall clock reaches each
// due event before it lets it happen, so the show runs in real time on one
// thread with no locks: the terminal, the window, the web page. While the
// program waits for a key the paced machine sleeps until a key comes or a
// listener wants a refresh, and catches up on the timer interrupts it slept
// through (with the BIOS's own handlers in place nothing of them can be
// seen, so they need no wake-up of their own).
//
// Out: RefreshListeners get the VGA's 70 Hz refreshes, PortListeners every
// port write stamped with its clock (the speaker is made from 42h, 43h and
// 61h). In: keystrokes from a KeySource, asked whenever the program reads
// the keyboard, and scripted ones at a given clock; both enter the BIOS
// buffer at the clock they were taken, and KeyListeners hear of each.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/bios/keyboard_buffer.h"
#include "platform/dos/dos.h"
#include "platform/pc.h"
#include "platform/pic/interrupt_controller.h"
#include "platform/pit/timer_chip.h"
#include "platform/video_board.h"

namespace pc {

// Thrown when the program waits for something that can never come: a key
// when no source or script can give one, an interrupt with interrupts held
// off.
class Stalled : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The VGA's text modes refresh 70 times a second; refresh k happens at
// machine time floor(k * 1193180 / 70), and shows video memory as it is then.
inline constexpr std::int64_t kRefreshHz = 70;
inline constexpr Clocks refreshClock(std::int64_t k) {
  return k * kTimerInputHz / kRefreshHz;
}
// The first refresh at or after machine time t.
inline constexpr std::int64_t refreshAtOrAfter(Clocks t) {
  return t <= 0 ? 0 : (t * kRefreshHz + kTimerInputHz - 1) / kTimerInputHz;
}

struct Refresh {
  std::int64_t index = 0;  // k
  Clocks at = 0;
  const VideoFrame* frame = nullptr;
  bool changed = false;  // the frame differs from the one the refresh before showed
};

class RefreshListener {
 public:
  virtual ~RefreshListener() = default;
  virtual void refresh(const Refresh& r) = 0;
  // While the machine sleeps for a key, nothing changes and refreshes are
  // not handed out. A listener that must see one anyway (a blink phase, a
  // repaint asked for) names the first index from `from` on it wants.
  virtual std::optional<std::int64_t> refreshWanted(std::int64_t from) {
    (void)from;
    return std::nullopt;
  }
};

class PortListener {
 public:
  virtual ~PortListener() = default;
  virtual void portWrite(const PortWrite& w) = 0;
};

// The moments the program lets time pass after changing the screen: each
// new picture of video memory, before any refresh shows it. Tests watch
// these (and may throw a run-time error from here into the show).
class FrameListener {
 public:
  virtual ~FrameListener() = default;
  virtual void framePublished(const VideoFrame& frame) = 0;
};

class KeyListener {
 public:
  virtual ~KeyListener() = default;
  // A keystroke entered the BIOS buffer (or was dropped when it was full).
  virtual void keyEntered(Clocks at, Keystroke key) = 0;
};

// Where live keystrokes come from.
class KeySource {
 public:
  virtual ~KeySource() = default;
  // A keystroke typed and not yet taken, without waiting.
  virtual std::optional<Keystroke> takeKey() = 0;
  // No keystroke can ever come again (no keyboard, the terminal is gone).
  virtual bool ended() = 0;
  // Sleeps until a keystroke may be there, a wake-up comes (a signal, a
  // resize), or `timeoutNs` has passed (none: no limit).
  virtual void waitForKey(std::optional<std::int64_t> timeoutNs) = 0;
  // Drops everything typed and not yet taken.
  virtual void flush() = 0;
};

// The wall clock a paced machine keeps to.
class Pacer {
 public:
  virtual ~Pacer() = default;
  // The machine time the wall clock stands at now.
  virtual Clocks wallNow() = 0;
  // Sleeps until wallNow() reaches `at`.
  virtual void sleepUntil(Clocks at) = 0;
  // Nanoseconds of the wall clock from now until `at` (0 if passed).
  virtual std::int64_t nanosecondsUntil(Clocks at) = 0;
};

struct MachineOptions {
  std::uint8_t startBiosMode = 3;
  // Time of day at power-on, microseconds since midnight: sets the BIOS tick
  // count and the phase of the first timer interrupt.
  std::int64_t startMicroseconds = std::int64_t{12} * 3600 * 1'000'000;
  DosVersion dosVersion{6, 22};
  std::uint8_t modelByte = 0xFC;        // a PC/AT
  bool enhancedKeyboard = true;         // 0040:0096 bit 4
  std::size_t memoryBytes = 64 * 1024;  // what DOS has to hand out
};

class Machine {
 public:
  Machine(MachineOptions options, StandardHandles& handles);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  Pc& pc() { return pc_; }
  Clocks now() const { return now_; }

  // --- Wiring ----------------------------------------------------------------
  void setPacer(Pacer* pacer) { pacer_ = pacer; }
  void setKeySource(KeySource* source) { keySource_ = source; }
  void addRefreshListener(RefreshListener* listener) { refreshListeners_.push_back(listener); }
  void addPortListener(PortListener* listener) { portListeners_.push_back(listener); }
  void addKeyListener(KeyListener* listener) { keyListeners_.push_back(listener); }
  void addFrameListener(FrameListener* listener) { frameListeners_.push_back(listener); }

  // --- Input -----------------------------------------------------------------
  // A keystroke that reaches the BIOS buffer at machine time `at` (a replay,
  // a test's script).
  void scriptKey(Clocks at, Keystroke key);
  // A keystroke that reaches the buffer `delay` after the program first
  // waits for a key with the buffer empty.
  void scriptKeyAfterWait(Clocks delay, Keystroke key);
  // A keystroke typed now (a window's key event): into the buffer at once.
  void pressKey(Keystroke key);

  // --- Observation -----------------------------------------------------------
  VideoBoard& video() { return video_; }
  MachineMemory& memory() { return memory_; }
  const MachineMemory& memory() const { return memory_; }
  const MachineDos& dos() const { return dos_; }
  const TimerChip& timer() const { return pit_; }
  const InterruptController& interruptController() const { return pic_; }
  std::uint8_t speakerPort() const { return port61_; }
  std::size_t keysWaiting() const { return buffer_.size(); }
  std::uint64_t timerInterrupts() const { return timerInterrupts_; }

  // Machine time runs to `until`, everything due on the way happening in
  // order (paced: each at its moment of the wall clock).
  void advanceTo(Clocks until);
  // Makes the screen as it is now the frame a monitor shows, if it changed.
  void publishScreen() { publish(); }
  // Lets the refreshes up to now happen, and publishes the screen (the end
  // of the show, so the last moment reaches every listener).
  void finish();

 private:
  class MachineCpu;
  class MachineKeyboard;
  friend class MachineCpu;
  friend class MachineKeyboard;

  struct ScriptedKey {
    Clocks at;
    Keystroke key;
  };

  static void biosTimerHandler(void* context);

  void publish();
  void out(std::uint16_t port, std::uint8_t value);
  std::uint8_t in(std::uint16_t port) const;
  void enableInterrupts();
  void deliverPendingInterrupt();
  void emptyLoopPass();
  void waitForInterrupt();

  std::optional<Keystroke> peekKeystroke(bool enhanced);
  void waitForKeystroke();
  void flushTypeAhead();
  void enterKey(Keystroke key);
  void takeLiveKeys();
  void deliverDueKeys();

  Clocks nextEvent() const;
  void runEvent(Clocks at);
  void refresh(std::int64_t index);
  // Whether a timer interrupt now could do anything a listener would see.
  bool timerIsQuiet() const;
  void sleepForKey();
  void catchUpTo(Clocks t);

  MachineOptions options_;
  MachineMemory memory_;
  VideoBoard video_;
  std::unique_ptr<MachineCpu> cpu_;
  std::unique_ptr<MachineKeyboard> keyboard_;
  MachineDos dos_;
  Pc pc_;

  Pacer* pacer_ = nullptr;
  KeySource* keySource_ = nullptr;
  std::vector<RefreshListener*> refreshListeners_;
  std::vector<PortListener*> portListeners_;
  std::vector<KeyListener*> keyListeners_;
  std::vector<FrameListener*> frameListeners_;

  Clocks now_ = 0;
  std::int64_t passRemainder_ = 0;  // passes not yet turned into whole clocks
  bool interruptsEnabled_ = true;
  bool inInterrupt_ = false;
  std::array<InterruptHandler, 256> vectors_{};
  InterruptHandler biosTimer_;
  InterruptHandler biosUserTick_;

  InterruptController pic_;
  TimerChip pit_;
  std::uint8_t port61_ = 0x30;
  std::uint64_t timerInterrupts_ = 0;

  // Refresh 0 comes as the program first lets time pass.
  std::int64_t nextRefresh_ = 0;
  Clocks nextRefreshAt_ = 0;  // refreshClock(nextRefresh_)
  std::uint64_t shownSerial_ = 0;

  bios::KeyboardBuffer buffer_;
  // In time order; delivered keys leave from the front, each in constant time.
  std::deque<ScriptedKey> script_;
  std::vector<ScriptedKey> afterWait_;
  bool waitedForKey_ = false;
};

}  // namespace pc
