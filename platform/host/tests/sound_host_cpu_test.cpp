#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/host_cpu.h"
#include "platform/video_board.h"

namespace pc::host {
namespace {

using namespace std::chrono_literals;

// What the handlers and the speaker sink saw, from whichever thread.
struct Log {
  std::mutex mutex;
  std::vector<Clocks> stamps;  // now() inside each handler call
  std::vector<PortWrite> speaker;

  std::vector<Clocks> stampsCopy() {
    const std::lock_guard lock(mutex);
    return stamps;
  }
  std::vector<PortWrite> speakerCopy() {
    const std::lock_guard lock(mutex);
    return speaker;
  }
};

void setCount(Cpu& cpu, std::uint16_t count) {
  cpu.out(port::kPitChannel0, static_cast<std::uint8_t>(count & 0xFF));
  cpu.out(port::kPitChannel0, static_cast<std::uint8_t>(count >> 8));
}

// The BIOS's tick count, read as a program must: with interrupts disabled.
std::uint32_t biosTicks(Cpu& cpu, const Memory& memory) {
  cpu.disableInterrupts();
  const std::uint32_t ticks =
      static_cast<std::uint32_t>(memory.readWord(seg::kBiosData, bda::kTickCount)) |
      static_cast<std::uint32_t>(memory.readWord(seg::kBiosData, bda::kTickCount + 2)) << 16;
  cpu.enableInterrupts();
  return ticks;
}

class HostCpuTest : public ::testing::Test {
 public:
  MachineMemory memory;
  HostClock clock;
  Log log;
  HostCpu cpu{memory, clock, [this](const PortWrite& w) {
                const std::lock_guard lock(log.mutex);
                log.speaker.push_back(w);
              }};

  void record() {
    const std::lock_guard lock(log.mutex);
    log.stamps.push_back(cpu.now());
  }

  // Lets every interrupt due by machine time t run.
  void drainUntil(Clocks t) {
    while (log.stampsCopy().empty() || log.stampsCopy().back() <= t) cpu.waitForInterrupt();
  }
};

// --- Rate and exact times --------------------------------------------------------

class TimerRateTest : public HostCpuTest, public ::testing::WithParamInterface<Clocks> {};

TEST_P(TimerRateTest, TheBiosHandlerRunsAtExactlyTheProgrammedRate) {
  const Clocks period = GetParam();
  cpu.setVector(
      vec::kUserTick,
      InterruptHandler{[](void* self) { static_cast<TimerRateTest*>(self)->record(); }, this});
  const std::uint32_t ticksBefore = biosTicks(cpu, memory);
  Clocks countFrom = 0;  // when the period started: the count's write
  Clocks countUntil = clock.now();
  if (period == 2048) {
    countFrom = clock.now();
    setCount(cpu, 2048);
    countUntil = clock.now();
  }
  std::this_thread::sleep_for(300ms);
  const Clocks end = cpu.hostNow();
  drainUntil(end);

  std::vector<Clocks> stamps;
  for (Clocks s : log.stampsCopy()) {
    if (s <= end) stamps.push_back(s);
  }
  ASSERT_FALSE(stamps.empty());
  EXPECT_GE(stamps.front() - period, countFrom);
  EXPECT_LE(stamps.front() - period, countUntil);
  for (std::size_t k = 1; k < stamps.size(); ++k) {
    ASSERT_EQ(stamps[k] - stamps[k - 1], period) << "interrupt " << k;
  }
  // None missing up to `end`, none extra.
  EXPECT_EQ(static_cast<Clocks>(stamps.size()), (end - stamps.front()) / period + 1);
  EXPECT_GE(static_cast<double>(stamps.size()),
            0.3 * static_cast<double>(kTimerInputHz) / static_cast<double>(period) - 1);
  // The BIOS counted a tick for each (and, at 2048, already for the next).
  EXPECT_GE(biosTicks(cpu, memory) - ticksBefore, stamps.size());
  EXPECT_LE(biosTicks(cpu, memory) - ticksBefore, log.stampsCopy().size());
}

INSTANTIATE_TEST_SUITE_P(HostCpu, TimerRateTest, ::testing::Values(65'536, 2'048),
                         [](const auto& p) { return "Count" + std::to_string(p.param); });

// A handler like the tone player's: it speeds the timer up at its first call
// and writes the speaker, stamped with its own interrupt's clock.
struct FastHandler {
  HostCpuTest* test = nullptr;
  HostCpu* cpu = nullptr;
  int calls = 0;        // the timer thread's own
  int slowDownAt = -1;  // the call that puts the count back to 65536
  std::atomic<bool> skipEoi{false};

  static void entry(void* self) {
    auto& h = *static_cast<FastHandler*>(self);
    h.test->record();
    if (h.calls == 0) setCount(*h.cpu, 2048);
    if (h.calls == h.slowDownAt) setCount(*h.cpu, 0);
    h.cpu->out(port::kSpeakerGate, static_cast<std::uint8_t>(0x30 | (h.calls & 3)));
    ++h.calls;
    if (!h.skipEoi.exchange(false)) h.cpu->out(port::kPicCommand, 0x20);
  }
};

class HostCpuFastTest : public HostCpuTest {
 protected:
  FastHandler handler;
  void install(int slowDownAt = -1) {
    handler.test = this;
    handler.cpu = &cpu;
    handler.slowDownAt = slowDownAt;
    cpu.setVector(vec::kTimer, InterruptHandler{&FastHandler::entry, &handler});
  }
  void waitForStamps(std::size_t n) {
    while (log.stampsCopy().size() < n) cpu.waitForInterrupt();
  }
};

TEST_F(HostCpuFastTest, ANewCountStartsAFreshPeriodAtItsWrite) {
  install(/*slowDownAt=*/10);
  waitForStamps(12);
  const auto stamps = log.stampsCopy();
  for (std::size_t k = 1; k <= 10; ++k) EXPECT_EQ(stamps[k] - stamps[0], 2048 * Clocks(k)) << k;
  EXPECT_EQ(stamps[11] - stamps[10], 65'536);
  // The handler's speaker writes carry its interrupt's clock.
  const auto speaker = log.speakerCopy();
  ASSERT_GE(speaker.size(), 11u);
  for (std::size_t k = 0; k < 11; ++k) {
    EXPECT_EQ(speaker[k], (PortWrite{stamps[k], port::kSpeakerGate,
                                     static_cast<std::uint8_t>(0x30 | (k & 3))}));
  }
}

enum class Blocker { Mask, InterruptsDisabled, NoEndOfInterrupt };

class BlockedTest : public HostCpuFastTest, public ::testing::WithParamInterface<Blocker> {};

TEST_P(BlockedTest, AnInterruptHeldOffIsDelayedNotLost) {
  install();
  waitForStamps(5);
  const std::uint8_t mask = cpu.in(port::kPicMask);
  Clocks blockedFrom = 0;
  switch (GetParam()) {
    case Blocker::Mask:
      cpu.out(port::kPicMask, mask | 0x01);
      EXPECT_EQ(cpu.in(port::kPicMask), mask | 0x01);
      blockedFrom = cpu.now();
      break;
    case Blocker::InterruptsDisabled:
      cpu.disableInterrupts();
      EXPECT_FALSE(cpu.interruptsEnabled());
      blockedFrom = cpu.now();
      break;
    case Blocker::NoEndOfInterrupt:
      handler.skipEoi = true;
      while (handler.skipEoi) std::this_thread::sleep_for(1ms);
      blockedFrom = log.stampsCopy().back();
      break;
  }
  std::this_thread::sleep_for(20ms);
  const Clocks releaseFrom = cpu.now();
  switch (GetParam()) {
    case Blocker::Mask:
      cpu.out(port::kPicMask, mask);
      break;
    case Blocker::InterruptsDisabled:
      cpu.enableInterrupts();
      EXPECT_TRUE(cpu.interruptsEnabled());
      break;
    case Blocker::NoEndOfInterrupt:
      cpu.out(port::kPicCommand, 0x20);
      break;
  }
  const Clocks releaseUntil = cpu.now();
  drainUntil(releaseUntil + 4 * 2048);

  const auto stamps = log.stampsCopy();
  const Clocks grid = stamps[0];
  std::vector<Clocks> during, after;
  for (Clocks s : stamps) {
    if (s > blockedFrom && s < releaseFrom) during.push_back(s);
    if (s >= releaseFrom) after.push_back(s);
  }
  EXPECT_TRUE(during.empty()) << during.size() << " ran while held off";
  ASSERT_GE(after.size(), 3u);
  // The one latched request runs as soon as it is let through ...
  EXPECT_LE(after[0], releaseUntil);
  // ... and the timer keeps its period: the next one is on the grid again,
  // with the deadlines that passed meanwhile gone.
  EXPECT_EQ((after[1] - grid) % 2048, 0);
  EXPECT_GT(after[1], after[0]);
  EXPECT_LE(after[1] - after[0], 2048);
  EXPECT_EQ(after[2] - after[1], 2048);
}

INSTANTIATE_TEST_SUITE_P(HostCpu, BlockedTest,
                         ::testing::Values(Blocker::Mask, Blocker::InterruptsDisabled,
                                           Blocker::NoEndOfInterrupt),
                         [](const auto& p) {
                           switch (p.param) {
                             case Blocker::Mask:
                               return "Masked";
                             case Blocker::InterruptsDisabled:
                               return "InterruptsDisabled";
                             default:
                               return "InService";
                           }
                         });

TEST_F(HostCpuFastTest, SpeakerWritesComeInTimeOrderFromBothThreads) {
  install();
  waitForStamps(1);  // the timer runs fast from here
  for (int k = 0; k < 400; ++k) {
    cpu.disableInterrupts();
    cpu.out(port::kSpeakerGate, static_cast<std::uint8_t>(cpu.in(port::kSpeakerGate) | 0x80));
    cpu.enableInterrupts();
    cpu.out(port::kPitChannel2, static_cast<std::uint8_t>(k));
    std::this_thread::sleep_for(100us);
  }
  const auto speaker = log.speakerCopy();
  ASSERT_GT(speaker.size(), 810u);
  for (std::size_t k = 1; k < speaker.size(); ++k) {
    ASSERT_LE(speaker[k - 1].at, speaker[k].at) << "write " << k;
  }
  // With interrupts disabled, nothing else writes port 61h meanwhile.
  cpu.disableInterrupts();
  cpu.out(port::kSpeakerGate, 0x4B);
  std::this_thread::sleep_for(5ms);
  EXPECT_EQ(cpu.in(port::kSpeakerGate), 0x4B);
  cpu.enableInterrupts();
}

// --- Interrupt context ------------------------------------------------------------

struct ContextHandler {
  HostCpu* cpu = nullptr;
  std::atomic<int> calls{0};
  std::atomic<bool> enabledOnEntry{true};
  std::atomic<bool> flagFollowed{false};

  static void entry(void* self) {
    auto& h = *static_cast<ContextHandler*>(self);
    h.enabledOnEntry = h.cpu->interruptsEnabled();
    // The tone player enables interrupts first; disabling them again and
    // chaining to the saved handler must not wait for the CPU it holds.
    h.cpu->enableInterrupts();
    const bool on = h.cpu->interruptsEnabled();
    h.cpu->disableInterrupts();
    h.flagFollowed = on && !h.cpu->interruptsEnabled();
    h.cpu->enableInterrupts();
    h.cpu->softwareInterrupt(vec::kSavedTimer);  // the BIOS handler, which sends the EOI
    ++h.calls;
  }
};

TEST_F(HostCpuTest, AHandlerOnTheTimerThreadIsInterruptContext) {
  ContextHandler handler;
  handler.cpu = &cpu;
  cpu.disableInterrupts();
  cpu.setVector(vec::kSavedTimer, cpu.vector(vec::kTimer));
  cpu.setVector(vec::kTimer, InterruptHandler{&ContextHandler::entry, &handler});
  setCount(cpu, 2048);
  cpu.enableInterrupts();
  const std::uint32_t ticksBefore = biosTicks(cpu, memory);
  while (handler.calls < 20) cpu.waitForInterrupt();
  EXPECT_FALSE(handler.enabledOnEntry);
  EXPECT_TRUE(handler.flagFollowed);
  EXPECT_GE(biosTicks(cpu, memory) - ticksBefore, 19u);
  EXPECT_TRUE(cpu.interruptsEnabled());  // the main thread's flag is its own
}

// --- Waiting ---------------------------------------------------------------------------

double threadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

TEST(HostCpuPasses, TenThousandEmptyPassesTakeATenthOfASecondAsleep) {
  MachineMemory memory;
  HostClock clock;
  std::vector<Clocks> published;  // the main thread's own
  HostCpu cpu(memory, clock, {}, [&](Clocks at) { published.push_back(at); });
  const Clocks start = cpu.now();
  const double cpuStart = threadCpuSeconds();
  for (int k = 0; k < 10'000; ++k) cpu.emptyLoopPass();
  const Clocks elapsed = cpu.now() - start;
  const double cpuUsed = threadCpuSeconds() - cpuStart;
  // The passes may end up to 1 ms ahead of the clock; they never run slower
  // than the clock allows beyond the sleeps' own lateness.
  EXPECT_GE(elapsed, clocksForPasses(10'000) - kTimerInputHz / 1000);
  EXPECT_LT(elapsed, clocksForPasses(10'000) + kTimerInputHz * 4 / 10);
  EXPECT_LT(cpuUsed, 0.05) << "the passes spin instead of sleeping";
  ASSERT_FALSE(published.empty());
  EXPECT_LE(published.front() - start, kTimerInputHz / 1000);

  // After other work, the next run of passes publishes first.
  std::this_thread::sleep_for(5ms);
  const std::size_t before = published.size();
  cpu.out(port::kSpeakerGate, 0x30);
  cpu.emptyLoopPass();
  EXPECT_EQ(published.size(), before + 1);
}

TEST(HostCpuPasses, PassesKeepTheirDeadlineAcrossShortBreaks) {
  // Frames of 1000 passes with a little work between them: the frames add up
  // to their passes' time, the work is not paid for twice.
  MachineMemory memory;
  HostClock clock;
  HostCpu cpu(memory, clock);
  const Clocks start = cpu.now();
  for (int frame = 0; frame < 20; ++frame) {
    for (int k = 0; k < 1000; ++k) cpu.emptyLoopPass();
    cpu.out(port::kSpeakerGate, 0x30);
  }
  const Clocks elapsed = cpu.now() - start;
  EXPECT_GE(elapsed, clocksForPasses(20'000) - kTimerInputHz / 1000);
  EXPECT_LT(elapsed, clocksForPasses(20'000) + kTimerInputHz * 4 / 10);
}

TEST(HostCpuWait, WaitForInterruptReturnsOnceOneHasRunPublishingFirst) {
  MachineMemory memory;
  HostClock clock;
  int published = 0;  // the main thread's own
  HostCpu cpu(memory, clock, {}, [&](Clocks) { ++published; });
  setCount(cpu, 2048);
  for (int k = 0; k < 5; ++k) {
    const auto before = cpu.interruptsDelivered();
    cpu.waitForInterrupt();
    EXPECT_GT(cpu.interruptsDelivered(), before);
  }
  EXPECT_EQ(published, 5);
}

TEST_F(HostCpuTest, WaitForInterruptRefusesWhenItCouldNeverCome) {
  cpu.disableInterrupts();
  EXPECT_THROW(cpu.waitForInterrupt(), std::logic_error);
  cpu.enableInterrupts();
  cpu.out(port::kPicMask, 0xB9);
  EXPECT_THROW(cpu.waitForInterrupt(), std::logic_error);
  cpu.out(port::kPicMask, 0xB8);
  EXPECT_NO_THROW(cpu.waitForInterrupt());
}

}  // namespace
}  // namespace pc::host
