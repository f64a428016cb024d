/*
 * Converts between machine clocks and the page's milliseconds, both counted from one epoch, and
 * sleeps the machine until a given clock is due.
 */
#include "front/web/web_pacer.h"

#include <algorithm>
#include <cmath>

namespace front::web {

namespace {

constexpr double kClocksPerMs = static_cast<double>(pc::kTimerInputHz) / 1000.0;

}  // namespace

WebPacer::WebPacer(Page& page) : page_(page), epochMs_(page.nowMs()), lastTurnMs_(epochMs_) {}

double WebPacer::msOf(pc::Clocks at) const {
  return epochMs_ + static_cast<double>(at) / kClocksPerMs;
}

pc::Clocks WebPacer::machineTimeAt(double ms) const {
  return std::max<pc::Clocks>(static_cast<pc::Clocks>(std::floor((ms - epochMs_) * kClocksPerMs)),
                              0);
}

pc::Clocks WebPacer::wallNow() {
  const auto now = static_cast<pc::Clocks>(std::floor((page_.nowMs() - epochMs_) * kClocksPerMs));
  // A hold serves one reading: with a deadline of 1000 and the wall at 1040, this reading gives
  // 1000 and the next the true time.
  if (!held_) return now;
  const pc::Clocks held = *held_;
  held_.reset();
  return std::min(now, held);
}

std::int64_t WebPacer::nanosecondsUntil(pc::Clocks at) {
  lastDeadline_ = at;
  const double ms = msOf(at) - page_.nowMs();
  // Rounded up, so that a fraction of a nanosecond still counts as time left.
  return ms <= 0 ? 0 : static_cast<std::int64_t>(std::ceil(ms * 1e6));
}

void WebPacer::sleepUntil(pc::Clocks at) {
  while (wallNow() < at) {
    page_.sleep(msOf(at) - page_.nowMs(), false);
    lastTurnMs_ = page_.nowMs();
  }
  if (page_.nowMs() - lastTurnMs_ >= kLongestRunMs) {
    page_.sleep(0, false);
    lastTurnMs_ = page_.nowMs();
  }
}

}  // namespace front::web
