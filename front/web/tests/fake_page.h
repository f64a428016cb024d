// A page for the tests: a clock that moves only while the machine sleeps,
// input events that a test puts at moments of that clock, an audio context
// that runs from a moment the test chooses, and a record of everything the
// page was given.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "front/web/page.h"

namespace front::web {

class FakePage final : public Page {
 public:
  struct Picture {
    std::int64_t refresh = 0;
    double atMs = 0;
    bool afterTheEnd = false;
    std::vector<std::uint8_t> rgba;
  };
  struct Block {
    double when = 0;
    std::int64_t first = 0;
    std::vector<float> samples;
  };
  struct State {
    ShowState state;
    pc::Clocks at;
  };

  double nowMs() override { return nowMs_; }
  // The clock goes to the end of the sleep, or to the first input event on
  // the way when the sleep ends on input; events on the way happen at their
  // moments. Timers come `timerLatenessMs` late, as a browser's do.
  void sleep(double ms, bool untilInput) override;
  void showPicture(const pixels::IndexedImage& image, std::span<const std::uint8_t> rgba,
                   std::int64_t refresh) override;
  std::optional<double> audioTime() override;
  void playSamples(double when, std::span<const float> samples, std::int64_t firstSample) override;
  void stateChanged(ShowState state, pc::Clocks at) override {
    states.push_back({state, at});
    if (onState) onState(states.back());
  }
  void keyEntered(pc::Clocks at, pc::Keystroke key) override { keys.emplace_back(at, key); }
  void speakerWrite(const pc::PortWrite& w) override { writes.push_back(w); }
  void announce(const text::Announcement& a) override { announcements.push_back(a); }

  // An input event (a key, a tap) at `ms` of the page's clock.
  void inputAt(double ms, std::function<void()> event) { events_.emplace(ms, std::move(event)); }
  // Something else at `ms` (the audio context starting to run, say).
  void at(double ms, std::function<void()> event) { others_.emplace(ms, std::move(event)); }
  // Moves the clock without a sleep: the machine's own work taking time.
  void advance(double ms) { nowMs_ += ms; }
  // The audio context runs from now, its clock at `audioSeconds`.
  void startAudio(double audioSeconds = 0) { audioStart_ = std::make_pair(nowMs_, audioSeconds); }

  double timerLatenessMs = 0;
  // Told of each state as the show reaches it, the clock at that moment.
  std::function<void(const State&)> onState;

  std::vector<Picture> pictures;
  std::vector<Block> blocks;
  std::vector<State> states;
  std::vector<std::pair<pc::Clocks, pc::Keystroke>> keys;
  std::vector<pc::PortWrite> writes;
  std::vector<text::Announcement> announcements;
  int sleeps = 0;
  int zeroSleeps = 0;

 private:
  double nowMs_ = 1000;  // the page has been up a second when the program starts
  std::multimap<double, std::function<void()>> events_;
  std::multimap<double, std::function<void()>> others_;
  std::optional<std::pair<double, double>> audioStart_;  // page ms, audio seconds
};

}  // namespace front::web
