// The host PC's processor: machine time from the host's steady clock, and a
// timer thread that raises the timer interrupt in real time.
//
// Machine time is the steady clock since the HostClock was made, in timer
// clocks. The timer thread raises IRQ0 at absolute deadlines (sleep_until,
// never accumulated sleeps) at the rate timer channel 0 is programmed to; a
// new count starts a fresh period at the clock of its write, as on the
// simulated PC. It runs the handler in vector 08h holding the "CPU": the
// main thread's disableInterrupts is a real lock, so while the main thread
// has interrupts disabled, or IRQ0 is masked at port 21h, or IRQ0 is in
// service (no end of interrupt yet), the interrupt waits and is delivered
// when that ends. The interrupt controller latches one request; deadlines
// that pass while one waits are lost, as on the machine.
//
// Exact times. A handler runs at the clock of its interrupt: its deadline, or,
// when it had to wait, the moment it was let through. Inside a handler now()
// reads that clock, and every port write the handler makes is stamped with
// it, not with the moment the thread woke up. So a timer thread that wakes
// late still gives exact times, and tone lengths come out exact. Writes by
// any other thread are stamped with now(). Before any operation of the main
// thread the interrupts already due run first, as they would have on the
// machine, so the stamped writes always come in time order.
//
// A handler running on the timer thread (or through softwareInterrupt) is
// interrupt context: disableInterrupts and enableInterrupts there only change
// that handler's own interrupt flag, and the handler runs to its end without
// being interrupted again.
//
// The BIOS timer handler is the default in vector 08h: it counts ticks in the
// BIOS data area (set from the local time of day at start), calls INT 1Ch and
// sends the end of interrupt.
//
// Port writes to 42h, 43h and 61h (the speaker) go to the speaker sink, in time
// order, from the main thread or the timer thread but never from both at once.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/pc.h"

namespace pc::host {

// Machine time on the host: timer clocks since the clock was made.
class HostClock {
 public:
  HostClock() : start_(std::chrono::steady_clock::now()) {}
  Clocks now() const;
  // The first moment at which now() reads at least `at`.
  std::chrono::steady_clock::time_point timeOf(Clocks at) const;

 private:
  std::chrono::steady_clock::time_point start_;
};

class HostCpu final : public Cpu {
 public:
  using PortSink = std::function<void(const PortWrite&)>;
  using PublishHook = std::function<void(Clocks)>;

  // `speaker` gets the writes to ports 42h, 43h and 61h. `publish` is called
  // when the program lets time pass after other work (a run of empty loop
  // passes begins, and before each of its sleeps; each waitForInterrupt).
  HostCpu(Memory& memory, const HostClock& clock, PortSink speaker = {}, PublishHook publish = {});
  ~HostCpu() override;
  HostCpu(const HostCpu&) = delete;
  HostCpu& operator=(const HostCpu&) = delete;

  Clocks now() const override;
  void out(std::uint16_t port, std::uint8_t value) override;
  std::uint8_t in(std::uint16_t port) override;
  void disableInterrupts() override;
  void enableInterrupts() override;
  bool interruptsEnabled() const override;
  InterruptHandler vector(std::uint8_t number) const override;
  void setVector(std::uint8_t number, InterruptHandler handler) override;
  void softwareInterrupt(std::uint8_t number) override;
  // 10 us of machine time. The passes keep a deadline of their own and sleep
  // until it whenever they run more than 1 ms ahead of the clock.
  void emptyLoopPass() override;
  // Blocks until the next timer interrupt has run. Throws std::logic_error
  // when it never could (interrupts disabled, or IRQ0 masked).
  void waitForInterrupt() override;

  // The host clock itself, also inside a handler.
  Clocks hostNow() const { return clock_.now(); }
  std::uint64_t interruptsDelivered() const;

 private:
  static void biosTimerHandler(void* context);

  bool heldHere() const;
  bool inInterrupt() const;
  Clocks period() const { return channel0Count_ == 0 ? 65'536 : channel0Count_; }
  bool irqOpen() const { return (picMask_ & 0x01) == 0 && !inService_; }
  void latch(Clocks t, bool open);
  Clocks catchUp(std::unique_lock<std::mutex>& lock);
  void runHandler(InterruptHandler handler, Clocks at);
  template <typename F>
  auto withCpu(F&& operation);
  void store(Clocks t, std::uint16_t port, std::uint8_t value);
  void timerLoop();

  Memory& memory_;
  const HostClock& clock_;
  PortSink speaker_;
  PublishHook publish_;

  // The "CPU": held by the main thread while its interrupts are disabled,
  // by the timer thread while a handler runs, and for each operation.
  mutable std::mutex mutex_;
  std::condition_variable timerWake_;     // the timer thread's deadline or a change
  std::condition_variable delivered_;     // an interrupt has run
  std::unique_lock<std::mutex> cliLock_;  // the main thread's, while interrupts are disabled
  bool stopping_ = false;

  std::array<InterruptHandler, 256> vectors_{};
  // 8259.
  std::uint8_t picMask_ = 0xB8;
  bool inService_ = false;
  bool pending_ = false;
  Clocks pendingAt_ = 0;    // the deadline of the request latched
  Clocks unblockedAt_ = 0;  // when IRQ0 last became deliverable again
  std::uint64_t deliveredCount_ = 0;
  // 8253 channel 0.
  std::uint16_t channel0Count_ = 0;  // 0 stands for 65536
  Clocks nextDeadline_ = 0;
  bool channel0LowWritten_ = false;
  std::uint8_t channel0Low_ = 0;
  std::uint8_t port61_ = 0x30;

  // Empty loop passes (the main thread's own).
  bool passing_ = false;
  Clocks passDeadline_ = 0;
  std::int64_t passRemainder_ = 0;

  std::thread timer_;
};

}  // namespace pc::host
