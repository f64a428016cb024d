/*
 * Runs a simulated page clock for the tests. Sleeping moves it through two queues of timed events,
 * calling each one as it falls due. Pictures are stamped with that clock and the audio time is
 * derived from it, so a test's results don't depend on real time.
 */
#include "front/web/tests/fake_page.h"

#include <cmath>
#include <stdexcept>

namespace front::web {

void FakePage::sleep(double ms, bool untilInput) {
  ++sleeps;
  if (ms <= 0 && !(ms < 0 && untilInput)) ++zeroSleeps;
  std::optional<double> end;
  // Without an end, a negative sleep for input lasts until an input event. Otherwise 2.2 ms with a
  // lateness of 1.3 ends 4.3 ms on.
  if (ms >= 0 || !untilInput) end = nowMs_ + std::max(0.0, std::ceil(ms)) + timerLatenessMs;
  while (true) {
    const auto input = events_.begin();
    const auto other = others_.begin();
    const bool inputDue = input != events_.end() && (!end || input->first <= *end);
    const bool otherDue = other != others_.end() && (!end || other->first <= *end);
    if (!inputDue && !otherDue) break;
    // On a tie, input goes first.
    const bool inputFirst = inputDue && (!otherDue || input->first <= other->first);
    auto& queue = inputFirst ? events_ : others_;
    const auto next = queue.begin();
    nowMs_ = std::max(nowMs_, next->first);
    // Taken out of the queue before the call, as the event may itself queue events.
    const std::function<void()> event = std::move(next->second);
    queue.erase(next);
    event();
    if (inputFirst && untilInput) return;
  }
  if (!end) throw std::logic_error("a sleep for input with no input to come");
  nowMs_ = std::max(nowMs_, *end);
}

void FakePage::showPicture(const pixels::IndexedImage& image, std::span<const std::uint8_t> rgba,
                           std::int64_t refresh) {
  if (image.width != 720 || image.height != 400 ||
      rgba.size() !=
          static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4) {
    throw std::logic_error("a picture of another size");
  }
  const bool ended = !states.empty() && states.back().state == ShowState::kEnded;
  pictures.push_back({refresh, nowMs_, ended, {rgba.begin(), rgba.end()}});
}

std::optional<double> FakePage::audioTime() {
  if (!audioStart_) return std::nullopt;
  return audioStart_->second + (nowMs_ - audioStart_->first) / 1000.0;
}

void FakePage::playSamples(double when, std::span<const float> samples, std::int64_t firstSample) {
  blocks.push_back({when, firstSample, {samples.begin(), samples.end()}});
}

}  // namespace front::web
