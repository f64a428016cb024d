// The wall clock a paced machine keeps to: the steady (monotonic) clock,
// with machine time 0 at the moment the pacer was made. Sleeps are to
// absolute deadlines, so an oversleep is never carried into the next one.
#pragma once

#include <chrono>

#include "platform/machine/machine.h"

namespace pc {

// Microseconds since local midnight now (the local wall clock), for a paced
// machine's start: the BIOS tick count and the first tick's phase.
std::int64_t localMicrosecondsSinceMidnight();

class SteadyPacer final : public Pacer {
 public:
  using Clock = std::chrono::steady_clock;

  SteadyPacer() : epoch_(Clock::now()) {}
  explicit SteadyPacer(Clock::time_point epoch) : epoch_(epoch) {}

  Clocks wallNow() override;
  void sleepUntil(Clocks at) override;
  std::int64_t nanosecondsUntil(Clocks at) override;

  // The first moment of the steady clock at which wallNow() reads `at`.
  Clock::time_point timeOf(Clocks at) const;
  Clock::time_point epoch() const { return epoch_; }

 private:
  Clock::time_point epoch_;
};

}  // namespace pc
