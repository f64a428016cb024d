#include "recorder/refresh_timeline.h"

namespace recorder {

std::int64_t refreshMicroseconds(std::int64_t refresh) {
  return (refresh * 1'000'000 + kRefreshHz / 2) / kRefreshHz;
}

std::int64_t refreshCentiseconds(std::int64_t refresh) {
  return (refresh * 100 + kRefreshHz / 2) / kRefreshHz;
}

std::vector<ShownFrame> shownFrames(const std::vector<pc::VideoFrame>& frames) {
  std::vector<ShownFrame> shown;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    // The machine publishes a frame once the events of its moment have
    // happened, so a frame of a refresh's own clock is first shown by the
    // next refresh; only those of machine time 0 come before refresh 0.
    const pc::Clocks at = frames[i].at;
    const std::int64_t first = at <= 0 ? 0 : refreshAtOrAfter(at + 1);
    // A later frame that reaches the same refresh hides this one.
    if (!shown.empty() && shown.back().first == first) shown.pop_back();
    shown.push_back(ShownFrame{first, i});
  }
  return shown;
}

}  // namespace recorder
