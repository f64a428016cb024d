// The tone player on a timer thread of its own, as on the host PC: the
// processor here raises the timer interrupt from a second thread, holds a real
// lock while the main thread has interrupts disabled, and runs each handler
// with that lock held. Run under ThreadSanitizer, this shows that the queue
// and the player's counters are shared safely.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/pc.h"
#include "platform/sim/sim_pc.h"
#include "sound/tone_generator.h"

namespace sound {
namespace {

using namespace std::chrono_literals;

class ThreadedCpu final : public pc::Cpu {
 public:
  ThreadedCpu() { vectors_[pc::vec::kTimer] = pc::InterruptHandler{&ThreadedCpu::biosTimer, this}; }
  ~ThreadedCpu() override { stopTimer(); }

  void startTimer() {
    timer_ = std::thread([this] { timerLoop(); });
  }
  void stopTimer() {
    running_.store(false);
    if (timer_.joinable()) timer_.join();
  }

  pc::Clocks now() const override { return 0; }

  void out(std::uint16_t port, std::uint8_t value) override {
    if (port == pc::port::kPicMask) mask_.store(value);
    if (port == pc::port::kPicCommand && value == 0x20) inService_.store(false);
    if (port == pc::port::kSpeakerGate) speaker_.store(value);
    if (port == pc::port::kPitChannel2) {
      std::lock_guard lock(writesLock_);
      channel2_.push_back(value);
    }
  }
  std::uint8_t in(std::uint16_t port) override {
    if (port == pc::port::kPicMask) return mask_.load();
    if (port == pc::port::kSpeakerGate) return speaker_.load();
    return 0xFF;
  }

  // On the main thread the interrupt flag is the processor's lock; inside a
  // handler, which already holds it, only a flag.
  void disableInterrupts() override {
    if (inInterrupt_) {
      handlerFlag_ = false;
    } else if (!mainHolds_) {
      cpuLock_.lock();
      mainHolds_ = true;
    }
  }
  void enableInterrupts() override {
    if (inInterrupt_) {
      handlerFlag_ = true;
    } else if (mainHolds_) {
      mainHolds_ = false;
      cpuLock_.unlock();
    }
  }
  bool interruptsEnabled() const override { return inInterrupt_ ? handlerFlag_ : !mainHolds_; }

  // The table is touched with the lock held, or before the timer runs.
  pc::InterruptHandler vector(std::uint8_t number) const override { return vectors_[number]; }
  void setVector(std::uint8_t number, pc::InterruptHandler handler) override {
    vectors_[number] = handler;
  }
  void softwareInterrupt(std::uint8_t number) override { vectors_[number](); }

  void emptyLoopPass() override {}
  void waitForInterrupt() override { std::this_thread::sleep_for(20us); }

  std::vector<std::uint16_t> divisors() {
    std::lock_guard lock(writesLock_);
    std::vector<std::uint16_t> found;
    for (std::size_t i = 0; i + 1 < channel2_.size(); i += 2) {
      found.push_back(static_cast<std::uint16_t>(channel2_[i] | channel2_[i + 1] << 8));
    }
    return found;
  }
  std::uint8_t speaker() const { return speaker_.load(); }
  long biosTicks() const { return biosTicks_.load(); }

 private:
  static void biosTimer(void* context) {
    auto& self = *static_cast<ThreadedCpu*>(context);
    self.biosTicks_.fetch_add(1);
    self.out(pc::port::kPicCommand, 0x20);
  }

  void timerLoop() {
    while (running_.load()) {
      std::this_thread::sleep_for(30us);
      std::lock_guard lock(cpuLock_);
      if ((mask_.load() & 0x01) != 0 || inService_.load()) continue;
      inService_.store(true);
      inInterrupt_ = true;
      handlerFlag_ = false;
      vectors_[pc::vec::kTimer]();
      inInterrupt_ = false;
      // A handler that forgot its end of interrupt would stop the clock here.
      EXPECT_FALSE(inService_.load()) << "the handler must acknowledge the interrupt";
    }
  }

  std::mutex cpuLock_;
  bool mainHolds_ = false;  // only the main thread reads and writes it
  static thread_local bool inInterrupt_;
  static thread_local bool handlerFlag_;
  std::array<pc::InterruptHandler, 256> vectors_{};

  std::atomic<std::uint8_t> mask_{0xB8};
  std::atomic<bool> inService_{false};
  std::atomic<std::uint8_t> speaker_{0x30};
  std::atomic<long> biosTicks_{0};
  std::mutex writesLock_;
  std::vector<std::uint8_t> channel2_;

  std::atomic<bool> running_{true};
  std::thread timer_;
};

thread_local bool ThreadedCpu::inInterrupt_ = false;
thread_local bool ThreadedCpu::handlerFlag_ = false;

TEST(TonePlayerThread, PlaysEveryQueuedToneInOrderWhileTheCallerRunsAhead) {
  pc::sim::SimPc machine;  // memory, BIOS and DOS; the processor is the threaded one
  ThreadedCpu cpu;
  pc::Pc& sim = machine.pc();
  pc::Pc pc{cpu, sim.memory, sim.video, sim.keyboard, sim.dos};

  ToneGenerator tones(pc);
  cpu.setVector(pc::vec::kSavedTimer, cpu.vector(pc::vec::kTimer));
  tones.openToneGenerator();
  tones.stopTones();
  cpu.startTimer();

  std::vector<std::uint16_t> expected;
  for (int i = 0; i < 400; ++i) {
    const auto frequency = static_cast<std::int16_t>(37 + (i * 7919) % 3000);
    tones.playTone(frequency, i % 3 == 0 ? 0.1f : 0.023f);  // 3 periods or 1
    expected.push_back(static_cast<std::uint16_t>(1193180 / frequency));
  }
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (tones.playerRunning() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_FALSE(tones.playerRunning()) << "the queue runs dry and the player stops itself";
  EXPECT_EQ(cpu.divisors(), expected);
  EXPECT_EQ(cpu.speaker() & 0x03, 0);
  EXPECT_GT(cpu.biosTicks(), 0) << "every 32nd fast interrupt reaches the saved handler";

  // A stop from the main thread while the player runs.
  tones.playTone(440, 100.0f);  // 3300 periods
  std::this_thread::sleep_for(2ms);
  tones.closeToneGenerator();
  EXPECT_FALSE(tones.playerRunning());
  EXPECT_EQ(tones.tonesWaiting(), 0);
  EXPECT_EQ(cpu.speaker() & 0x03, 0);
  cpu.stopTimer();
  EXPECT_EQ(cpu.vector(pc::vec::kTimer), cpu.vector(pc::vec::kSavedTimer));
}

}  // namespace
}  // namespace sound
