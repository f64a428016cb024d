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

 private:
  Page& page_;
  double epochMs_;
  double lastTurnMs_;
};

}  // namespace front::web
