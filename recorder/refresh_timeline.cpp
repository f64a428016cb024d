#include "recorder/refresh_timeline.h"

namespace recorder {

std::int64_t refreshAtOrAfter(pc::Clocks t) {
  if (t <= 0) return 0;
  // The smallest k with k * 1193180 >= t * 70.
  return (t * kRefreshHz + pc::kTimerInputHz - 1) / pc::kTimerInputHz;
}

std::int64_t refreshMicroseconds(std::int64_t refresh) {
  return (refresh * 1'000'000 + kRefreshHz / 2) / kRefreshHz;
}

std::int64_t refreshCentiseconds(std::int64_t refresh) {
  return (refresh * 100 + kRefreshHz / 2) / kRefreshHz;
}

std::vector<ShownFrame> shownFrames(const std::vector<pc::VideoFrame>& frames) {
  std::vector<ShownFrame> shown;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const std::int64_t first = refreshAtOrAfter(frames[i].at);
    // A later frame that reaches the same refresh hides this one.
    if (!shown.empty() && shown.back().first == first) shown.pop_back();
    shown.push_back(ShownFrame{first, i});
  }
  return shown;
}

}  // namespace recorder
