#include "platform/host/host_cpu.h"

#include <sys/prctl.h>

#include <algorithm>
#include <ctime>
#include <stdexcept>

namespace pc::host {

namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
// Ticks in a day: the BIOS wraps its count at 1800B0h.
constexpr std::uint32_t kTicksPerDay = 0x1800B0;
// Empty loop passes may run this far ahead of the clock before they sleep.
constexpr Clocks kPassesAheadLimit = kTimerInputHz / 1000;  // 1 ms

// What the calling thread is doing with a HostCpu.
struct ThreadContext {
  const HostCpu* cpu = nullptr;
  bool holds = false;      // holds the CPU: interrupts disabled, or in a handler
  bool interrupt = false;  // running a handler
  bool flag = false;       // the handler's own interrupt flag
  Clocks clock = 0;        // the clock of the handler's interrupt
};
thread_local ThreadContext context;

struct RestoreContext {
  ThreadContext saved;
  ~RestoreContext() { context = saved; }
};

std::uint32_t ticksSinceLocalMidnight() {
  const auto wall = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(wall);
  std::tm local{};
  localtime_r(&seconds, &local);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(wall.time_since_epoch()).count() % 1000;
  const std::int64_t sinceMidnight =
      ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * std::int64_t{1000} + millis;
  return static_cast<std::uint32_t>(sinceMidnight * kTimerInputHz / (kClockTickClocks * 1000) %
                                    kTicksPerDay);
}

}  // namespace

// --- HostClock ------------------------------------------------------------------

Clocks HostClock::now() const {
  const std::int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::steady_clock::now() - start_)
                              .count();
  return ns / kNanosPerSecond * kTimerInputHz +
         ns % kNanosPerSecond * kTimerInputHz / kNanosPerSecond;
}

std::chrono::steady_clock::time_point HostClock::timeOf(Clocks at) const {
  at = std::max<Clocks>(at, 0);
  const std::int64_t whole = at / kTimerInputHz;
  const std::int64_t rest = at % kTimerInputHz;
  const std::int64_t ns =
      whole * kNanosPerSecond + (rest * kNanosPerSecond + kTimerInputHz - 1) / kTimerInputHz;
  return start_ + std::chrono::nanoseconds(ns);
}

// --- HostCpu --------------------------------------------------------------------

HostCpu::HostCpu(Memory& memory, const HostClock& clock, PortSink speaker, PublishHook publish)
    : memory_(memory),
      clock_(clock),
      speaker_(std::move(speaker)),
      publish_(std::move(publish)),
      cliLock_(mutex_, std::defer_lock) {
  const std::uint32_t ticks = ticksSinceLocalMidnight();
  memory_.writeWord(seg::kBiosData, bda::kTickCount, static_cast<std::uint16_t>(ticks & 0xFFFF));
  memory_.writeWord(seg::kBiosData, bda::kTickCount + 2, static_cast<std::uint16_t>(ticks >> 16));
  vectors_[vec::kTimer] = InterruptHandler{&HostCpu::biosTimerHandler, this};
  const Clocks start = clock_.now();
  nextDeadline_ = start + kClockTickClocks;
  unblockedAt_ = start;
  passDeadline_ = start;
  timer_ = std::thread([this] { timerLoop(); });
}

HostCpu::~HostCpu() {
  if (cliLock_.owns_lock()) {
    context = ThreadContext{};
    cliLock_.unlock();
  }
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  timerWake_.notify_all();
  timer_.join();
}

void HostCpu::biosTimerHandler(void* self) {
  auto& cpu = *static_cast<HostCpu*>(self);
  Memory& memory = cpu.memory_;
  std::uint32_t ticks =
      (static_cast<std::uint32_t>(memory.readWord(seg::kBiosData, bda::kTickCount)) |
       static_cast<std::uint32_t>(memory.readWord(seg::kBiosData, bda::kTickCount + 2)) << 16) +
      1;
  if (ticks >= kTicksPerDay) {
    ticks = 0;
    memory.write(seg::kBiosData, bda::kMidnight, 1);
  }
  memory.writeWord(seg::kBiosData, bda::kTickCount, static_cast<std::uint16_t>(ticks & 0xFFFF));
  memory.writeWord(seg::kBiosData, bda::kTickCount + 2, static_cast<std::uint16_t>(ticks >> 16));
  cpu.softwareInterrupt(vec::kUserTick);
  cpu.out(port::kPicCommand, 0x20);
}

bool HostCpu::heldHere() const {
  return context.cpu == this && context.holds;
}

bool HostCpu::inInterrupt() const {
  return context.cpu == this && context.interrupt;
}

// Latches the timer's requests up to machine time t. One request waits at a
// time; while it cannot be delivered, later deadlines pass without one.
void HostCpu::latch(Clocks t, bool open) {
  while (nextDeadline_ <= t) {
    if (pending_ && open) return;  // to be delivered before the next one
    if (!pending_) {
      pending_ = true;
      pendingAt_ = nextDeadline_;
    }
    nextDeadline_ += period();
  }
}

// The calling thread holds `lock` and its interrupts are enabled: the
// interrupts due by now run first, as they would have on the machine.
Clocks HostCpu::catchUp(std::unique_lock<std::mutex>& lock) {
  while (true) {
    const Clocks t = clock_.now();
    latch(t, irqOpen());
    if (!pending_ || !irqOpen() || stopping_) return t;
    timerWake_.notify_one();
    delivered_.wait(lock);
  }
}

void HostCpu::runHandler(InterruptHandler handler, Clocks at) {
  const RestoreContext restore{context};
  // The processor clears the interrupt flag on entry; the return restores it.
  context = ThreadContext{this, true, true, false, at};
  handler();
}

template <typename F>
auto HostCpu::withCpu(F&& operation) {
  if (inInterrupt()) return operation(context.clock);
  if (heldHere()) {
    // Interrupts disabled: the requests due meanwhile wait.
    const Clocks t = clock_.now();
    latch(t, false);
    passing_ = false;
    return operation(t);
  }
  std::unique_lock lock(mutex_);
  const Clocks t = catchUp(lock);
  passing_ = false;
  return operation(t);
}

Clocks HostCpu::now() const {
  return inInterrupt() ? context.clock : clock_.now();
}

void HostCpu::store(Clocks t, std::uint16_t port, std::uint8_t value) {
  switch (port) {
    case port::kPicCommand:
      if (value == 0x20 && inService_) {
        inService_ = false;
        unblockedAt_ = std::max(unblockedAt_, t);
        timerWake_.notify_one();
      }
      break;
    case port::kPicMask: {
      const bool wasOpen = irqOpen();
      picMask_ = value;
      if (!wasOpen && irqOpen()) unblockedAt_ = std::max(unblockedAt_, t);
      timerWake_.notify_one();
      break;
    }
    case port::kPitChannel0:
      // The BIOS left channel 0 in low-byte-then-high-byte access.
      if (!channel0LowWritten_) {
        channel0Low_ = value;
        channel0LowWritten_ = true;
      } else {
        channel0LowWritten_ = false;
        channel0Count_ = static_cast<std::uint16_t>(channel0Low_ | value << 8);
        // The new count starts a fresh period from this moment.
        nextDeadline_ = t + period();
        timerWake_.notify_one();
      }
      break;
    case port::kPitControl:
      // A control word resets the byte order of the channel it selects.
      if ((value >> 6) == 0) channel0LowWritten_ = false;
      break;
    case port::kSpeakerGate:
      port61_ = value;
      break;
    default:
      break;
  }
  if ((port == port::kPitChannel2 || port == port::kPitControl || port == port::kSpeakerGate) &&
      speaker_) {
    speaker_(PortWrite{t, port, value});
  }
}

void HostCpu::out(std::uint16_t port, std::uint8_t value) {
  withCpu([&](Clocks t) { store(t, port, value); });
}

std::uint8_t HostCpu::in(std::uint16_t port) {
  return withCpu([&](Clocks) -> std::uint8_t {
    switch (port) {
      case port::kPicMask:
        return picMask_;
      case port::kSpeakerGate:
        return port61_;
      case port::kCgaStatus:
        return 0x09;  // a VGA: always reports retrace, nothing waits
      default:
        return 0xFF;
    }
  });
}

void HostCpu::disableInterrupts() {
  if (inInterrupt()) {
    context.flag = false;
    return;
  }
  if (heldHere()) return;
  std::unique_lock lock(mutex_);
  catchUp(lock);
  passing_ = false;
  cliLock_ = std::move(lock);
  context = ThreadContext{this, true, false, false, 0};
}

void HostCpu::enableInterrupts() {
  if (inInterrupt()) {
    context.flag = true;
    return;
  }
  if (!heldHere()) return;
  const Clocks t = clock_.now();
  latch(t, false);
  unblockedAt_ = std::max(unblockedAt_, t);
  passing_ = false;
  context = ThreadContext{};
  cliLock_.unlock();
  timerWake_.notify_one();
}

bool HostCpu::interruptsEnabled() const {
  if (inInterrupt()) return context.flag;
  return !heldHere();
}

InterruptHandler HostCpu::vector(std::uint8_t number) const {
  if (heldHere()) return vectors_[number];
  const std::lock_guard lock(mutex_);
  return vectors_[number];
}

void HostCpu::setVector(std::uint8_t number, InterruptHandler handler) {
  withCpu([&](Clocks) { vectors_[number] = handler; });
}

void HostCpu::softwareInterrupt(std::uint8_t number) {
  withCpu([&](Clocks t) { runHandler(vectors_[number], t); });
}

void HostCpu::emptyLoopPass() {
  if (inInterrupt()) return;  // machine time stands still inside a handler
  const Clocks t = clock_.now();
  if (!passing_) {
    // A run of passes begins after other work: show what it made.
    passing_ = true;
    if (publish_) publish_(t);
  }
  // 10 us a pass; the fraction of a clock is carried to the next pass.
  passRemainder_ += kTimerInputHz;
  const Clocks whole = passRemainder_ / kPassesPerSecond;
  passRemainder_ %= kPassesPerSecond;
  passDeadline_ = std::max(passDeadline_, t) + whole;
  if (passDeadline_ - t > kPassesAheadLimit) {
    if (publish_) publish_(t);
    std::this_thread::sleep_until(clock_.timeOf(passDeadline_));
  }
}

void HostCpu::waitForInterrupt() {
  if (inInterrupt() || heldHere()) {
    throw std::logic_error("waiting for an interrupt with interrupts disabled");
  }
  if (publish_) publish_(clock_.now());
  std::unique_lock lock(mutex_);
  catchUp(lock);
  passing_ = false;
  if ((picMask_ & 0x01) != 0) {
    throw std::logic_error("waiting for an interrupt with the timer interrupt masked");
  }
  const std::uint64_t target = deliveredCount_ + 1;
  delivered_.wait(lock, [&] { return deliveredCount_ >= target || stopping_; });
}

std::uint64_t HostCpu::interruptsDelivered() const {
  const std::lock_guard lock(mutex_);
  return deliveredCount_;
}

void HostCpu::timerLoop() {
  // Wake at the deadline itself, not up to the default 50 us slack later.
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    latch(clock_.now(), irqOpen());
    if (pending_ && irqOpen()) {
      // Late or not, the handler runs at its interrupt's own clock.
      const Clocks at = std::max(pendingAt_, unblockedAt_);
      pending_ = false;
      inService_ = true;
      runHandler(vectors_[vec::kTimer], at);
      ++deliveredCount_;
      delivered_.notify_all();
      continue;
    }
    timerWake_.wait_until(lock, clock_.timeOf(nextDeadline_));
  }
  delivered_.notify_all();
}

}  // namespace pc::host
