// The PC the show runs on: one machine for every front-end.
//
// Machine time is virtual, counted in timer-input clocks from power-on. It
// advances only when the program lets it pass (empty loop passes of 10 us,
// the wait inside a polling loop, the wait for a key), and everything due in
// that span happens in order at its exact clock, on the calling thread:
// timer interrupts (through the 8259 and the vector table), the VGA's
// refreshes, keystrokes arriving.
//
// Unpaced (no Pacer), time runs as fast as the processor allows: tests and
// the recorder. Paced, the show runs in real time on one thread with no
// locks (the terminal, the window, the web page), and the machine sleeps
// only until what a listener or the program needs next:
//   - a refresh that shows a changed frame, or that a listener asks for
//     (RefreshListener::refreshWanted), happens at its moment of the wall
//     clock;
//   - a timer interrupt happens at its moment unless it is quiet (the
//     BIOS's own handlers in place: nothing of it can be seen but the tick
//     count, which the program reads only later);
//   - a read of the keyboard (and the flush of the type-ahead) happens once
//     the wall clock has reached its machine time, so that what was typed
//     by then is there;
//   - the wait for a key sleeps until a key comes or one of the above is
//     due, and catches up on what it slept through.
// Everything else (a refresh that shows the same frame to nobody who wants
// it, a quiet tick) happens as the machine passes it, ahead of the wall
// clock: machine time may run ahead of the wall clock between those
// moments. Port writes are made as the program makes them, so they
// reach a listener no later than their stamps. The fronts are looked at
// (their keys polled, a repaint asked for drawn, a window's events seen) at
// least every kLongestUnwatched of the wall clock: a refresh that long
// after the machine last kept a moment keeps its own.
//
// Out: RefreshListeners get the VGA's 70 Hz refreshes, PortListeners every
// port write stamped with its clock (the speaker is made from 42h, 43h and
// 61h).
//
// In: every keystroke comes through the key inbox (KeyInbox), posted with
// the machine time it arrives at: a front's, taken from its KeySource when
// the machine polls it, a test's or a replay's (scriptKey, postKey), and
// the recorder's (scriptKeyAfterWait). The one rule for type-ahead:
//   A keystroke enters the BIOS buffer at the first moment the machine
//   reaches at or after its arrival time: one that arrives in the machine's
//   future at exactly its arrival time (an event of its own), one posted at
//   or before the machine's present at the machine's next moment (the end
//   of the poll that posted it, the next event, read or advance).
//   Keystrokes enter in order of arrival, those that arrive together in
//   posting order. One that finds the buffer full (15 keystrokes) is
//   dropped there, as the PC's keyboard interrupt drops it. The flush of
//   the type-ahead (DOS 0C07h) empties the buffer at its moment; keystrokes
//   that arrive after it stay.
// KeyListeners hear of each keystroke as it enters (or is dropped), with
// that machine time. The machine polls its KeySource at every refresh and
// at every read of the keyboard; a source posts only from inside those
// polls and from inside its own wait for input, and never calls the
// machine itself. A source that keeps what the program does not read (the
// terminal's input queue, which the shell reads after the show) posts only
// while the program reads the keyboard with the buffer empty and nothing
// waiting in the inbox (KeyInbox::reading()), one keystroke at a time.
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

class Machine;

// The VGA's text modes refresh 70 times a second; refresh k happens at
// machine time floor(k * 1193180 / 70), and shows video memory as it is then.
inline constexpr std::int64_t kRefreshHz = 70;
// The longest the paced machine runs ahead of the wall clock without a
// refresh at its moment: 8 refreshes, a little over the show's 0.1 s
// between the title's frames (each of which keeps its moment anyway).
inline constexpr Clocks kLongestUnwatched = 8 * kTimerInputHz / kRefreshHz;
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
  // Paced, a refresh that shows an unchanged frame is handed out as the
  // machine passes it, not at its moment, and while the machine sleeps for
  // a key none is handed out until it wakes. A listener that must see one
  // at its moment anyway (a blink phase, a repaint asked for, sound to be
  // rendered) names the first index from `from` on it wants. The machine
  // asks at each refresh it passes (paced) and keeps the earliest answer
  // until that refresh has happened.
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

// Where keystrokes wait, each with the machine time it arrives at, until
// they enter the BIOS buffer by the rule above. The machine owns it; a
// KeySource is handed it in its polls and its wait, and tests post to it
// from outside the machine's calls (Machine::postKey).
class KeyInbox {
 public:
  // A keystroke that arrives at machine time `at`. Only queued here: it
  // enters at the machine's next moment at or after `at`.
  void post(Clocks at, Keystroke key);
  // The machine's time: what a poll finds arrived by then.
  Clocks now() const;
  // The machine time the wall clock stands at (unpaced: the machine's
  // time): what a source's wait finds arrives then.
  Clocks wallNow() const;
  // The program reads the keyboard now, with the buffer empty and nothing
  // here that has arrived: a source that keeps what is not read posts one
  // keystroke now.
  bool reading() const { return reading_; }
  // Keystrokes posted that have not entered yet.
  std::size_t waiting() const { return keys_.size(); }

 private:
  friend class Machine;
  struct Posted {
    Clocks at;
    Keystroke key;
  };
  explicit KeyInbox(const Machine& machine) : machine_(machine) {}
  // In order of arrival; entered keys leave from the front, each in
  // constant time.
  std::deque<Posted> keys_;
  const Machine& machine_;
  bool reading_ = false;
};

// Where a front's keystrokes come from: its input, polled by the machine.
class KeySource {
 public:
  virtual ~KeySource() = default;
  // Posts to `inbox` what was typed since the last poll, as arrived by
  // inbox.now() (see KeyInbox::reading() for a source that keeps what the
  // program does not read). A front may look at its other input here too
  // (a window's close), and throw from here into the show.
  virtual void pollKeys(KeyInbox& inbox) = 0;
  // No keystroke can ever come again (no keyboard, the terminal is gone).
  virtual bool ended() = 0;
  // While the program waits for a key: sleeps until a keystroke may be
  // there, a wake-up comes (a signal, a resize, a window's event), or
  // `timeoutNs` has passed (none: no limit). A keystroke found here may be
  // posted at once, as arriving at inbox.wallNow(), or kept for the next
  // poll.
  virtual void waitForKey(KeyInbox& inbox, std::optional<std::int64_t> timeoutNs) = 0;
  // Drops everything typed and not yet posted.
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
  // a test's script): posted, and entered at once if `at` has come.
  void scriptKey(Clocks at, Keystroke key);
  // A keystroke that reaches the buffer `delay` after the program first
  // waits for a key with the buffer empty.
  void scriptKeyAfterWait(Clocks delay, Keystroke key);
  // A keystroke that arrives at machine time `at`, from a source of input
  // other than the machine's KeySource: queued only (see KeyInbox::post).
  void postKey(Clocks at, Keystroke key) { inbox_.post(at, key); }
  KeyInbox& keyInbox() { return inbox_; }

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
  friend class KeyInbox;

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
  void pollKeys(bool reading);
  void deliverDueKeys();
  // Paced: sleeps until the wall clock reaches the machine's time.
  void keepUpWithWall();

  Clocks nextEvent() const;
  void runEvent(Clocks at);
  void refresh(std::int64_t index);
  // Whether a timer interrupt now could do anything a listener would see.
  bool timerIsQuiet() const;
  // The first refresh from `from` on that a listener wants at its moment.
  std::optional<std::int64_t> refreshWanted(std::int64_t from);
  // Paced: whether the event due at `at` must wait for its moment.
  bool keepsItsMoment(Clocks at);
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

  // The earliest refresh a listener asked for that has not happened yet.
  std::optional<std::int64_t> wantedRefresh_;
  // The machine time of the last moment the paced machine kept (slept for).
  Clocks lastKept_ = 0;

  bios::KeyboardBuffer buffer_;
  KeyInbox inbox_{*this};
  std::vector<ScriptedKey> afterWait_;
  bool waitedForKey_ = false;
};

}  // namespace pc
