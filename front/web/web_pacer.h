// The wall clock a paced machine keeps to on a web page: the page's
// monotonic clock, with machine time 0 at the moment the pacer was made.
//
// The machine sleeps by giving the browser the thread until the moment is
// due. Sleeps are to absolute deadlines, so an oversleep (the browser's
// timers are late by a few milliseconds, and by a second or more in a
// hidden tab) is never carried into the next one: the machine catches up.
// While it is behind, it runs on without sleeping, but gives the browser a
// turn at least every kLongestRunMs, so that the page stays responsive.
#pragma once

#include <optional>

#include "front/web/page.h"
#include "platform/machine/machine.h"

namespace front::web {

class WebPacer final : public pc::Pacer {
 public:
  static constexpr double kLongestRunMs = 50;

  explicit WebPacer(Page& page);

  pc::Clocks wallNow() override;
  void sleepUntil(pc::Clocks at) override;
  std::int64_t nanosecondsUntil(pc::Clocks at) override;

  // The moment of the page's clock at which machine time `at` is due.
  double msOf(pc::Clocks at) const;
  // The machine time the wall clock stood at at `ms` of the page's clock
  // (0 before the pacer was made).
  pc::Clocks machineTimeAt(double ms) const;

  // The wait for a key that the last nanosecondsUntil() timed ended at its
  // deadline: the next reading of the wall clock is at most that deadline.
  void waitEndedAtDeadline() { held_ = lastDeadline_; }

 private:
  Page& page_;
  double epochMs_;
  double lastTurnMs_;
  pc::Clocks lastDeadline_ = 0;
  std::optional<pc::Clocks> held_;
};

}  // namespace front::web
