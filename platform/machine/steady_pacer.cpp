/*
 * Converts between machine clocks and steady-clock time in whole numbers, rounding down to clocks
 * and up to nanoseconds, so a wait for a later clock ends with wallNow() at that clock or past it.
 * The time of day comes separately, from the real-time clock.
 */
#include "platform/machine/steady_pacer.h"

#include <algorithm>
#include <ctime>
#include <thread>

namespace pc {

namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;

// Whole seconds and the rest apart, so that neither product can overflow
// however long the machine runs.
Clocks clocksFor(std::int64_t ns) {
  return ns / kNsPerSecond * kTimerInputHz + ns % kNsPerSecond * kTimerInputHz / kNsPerSecond;
}

std::int64_t nsFor(Clocks clocks) {
  const std::int64_t rest = clocks % kTimerInputHz;
  // Rounds up: clock 1 falls at 838.1 ns and gives 839, which clocksFor turns back into 1, where
  // 838 would give 0.
  return clocks / kTimerInputHz * kNsPerSecond +
         (rest * kNsPerSecond + kTimerInputHz - 1) / kTimerInputHz;
}

}  // namespace

Clocks SteadyPacer::wallNow() {
  return clocksFor(
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - epoch_).count());
}

SteadyPacer::Clock::time_point SteadyPacer::timeOf(Clocks at) const {
  return epoch_ + std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(nsFor(at)));
}

void SteadyPacer::sleepUntil(Clocks at) {
  const Clock::time_point deadline = timeOf(at);
  if (Clock::now() < deadline) std::this_thread::sleep_until(deadline);
}

std::int64_t SteadyPacer::nanosecondsUntil(Clocks at) {
  const auto left = timeOf(at) - Clock::now();
  return std::max<std::int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(left).count(),
                                0);
}

std::int64_t localMicrosecondsSinceMidnight() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  ::localtime_r(&now.tv_sec, &local);
  // tm_sec can be 60 in a leap second; holding it at 59 keeps 23:59:60 below 86,400 seconds,
  // within the day.
  const std::int64_t seconds =
      local.tm_hour * 3600 + local.tm_min * 60 + std::min(local.tm_sec, 59);
  return seconds * 1'000'000 + now.tv_nsec / 1000;
}

}  // namespace pc
