#include "recorder/show_recording.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/machine/machine.h"
#include "run/show_run.h"

namespace recorder {

namespace {

// Fills the recording as the machine runs: each published frame, each
// refresh that shows a frame for the first time, and the port writes until
// the process ends.
class RecordingListener final : public pc::FrameListener,
                                public pc::RefreshListener,
                                public pc::PortListener {
 public:
  RecordingListener(Recording& recording, const pc::VideoFrame& powerOn) : recording_(recording) {
    recording_.frames.push_back(powerOn);
  }

  // The process has ended: later port writes (the timer's, while the last
  // refreshes are let happen) are not the show's.
  void processEnded() { ended_ = true; }

 private:
  void framePublished(const pc::VideoFrame& frame) override { recording_.frames.push_back(frame); }

  void refresh(const pc::Refresh& r) override {
    // A refresh shows the frame last published, the newest in the list.
    if (r.index == 0 || r.changed) {
      recording_.shown.push_back(ShownFrame{r.index, recording_.frames.size() - 1});
    }
  }

  void portWrite(const pc::PortWrite& w) override {
    if (!ended_) recording_.portWrites.push_back(w);
  }

  Recording& recording_;
  bool ended_ = false;
};

pc::MachineOptions machineOptions(const ShowSettings& settings) {
  pc::MachineOptions options;
  options.startBiosMode = settings.startBiosMode;
  options.startMicroseconds = std::int64_t{settings.startHundredths} * 10'000;
  if (settings.replay) {
    options.startMicroseconds = settings.replay->startMicroseconds;
    options.startBiosMode = settings.replay->startBiosMode;
  }
  return options;
}

}  // namespace

Recording recordShow(const ShowSettings& settings) {
  // Standard input and output of the recorder's PC: the console, shown on
  // its screen; DOS's Ctrl-C checking starts on.
  pc::ScreenConsoleHandles handles(true);
  // On the heap: the machine is some 80 KB.
  const auto machineOnHeap = std::make_unique<pc::Machine>(machineOptions(settings), handles);
  pc::Machine& machine = *machineOnHeap;

  Recording recording;
  RecordingListener listener(recording, machine.video().latestFrame());
  machine.addFrameListener(&listener);
  machine.addRefreshListener(&listener);
  machine.addPortListener(&listener);

  constexpr pc::Keystroke kEnter{0x1C, 0x0D};
  if (settings.replay) {
    for (const front::replay::LoggedKey& k : settings.replay->keys) machine.scriptKey(k.at, k.key);
  } else if (settings.typeAhead) {
    machine.scriptKey(settings.typeAheadAt, kEnter);
  } else {
    machine.scriptKeyAfterWait(settings.keyAfterPrompt, kEnter);
  }

  try {
    recording.exitStatus = run::runProgram(machine);
  } catch (const pc::Stalled& stalled) {
    throw std::runtime_error(std::string("the show did not end: ") + stalled.what());
  }
  recording.end = machine.now();
  listener.processEnded();
  // The screen as the process left it, and the refreshes up to the first
  // that shows it.
  machine.finish();
  recording.lastRefresh =
      std::max(pc::refreshAtOrAfter(recording.end), recording.shown.back().first);
  return recording;
}

}  // namespace recorder
