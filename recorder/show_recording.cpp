#include "recorder/show_recording.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/machine/machine.h"
#include "run/show_run.h"
#include "speaker/speaker_chain.h"

namespace recorder {

namespace {

// The speaker's samples, rendered as the machine passes them and handed to
// the writers: each refresh renders the samples that no later write can
// change any more.
class SoundFeed {
 public:
  SoundFeed(speaker::SpeakerOutput output, std::span<ShowWriter* const> writers)
      : speaker_(output, 0), writers_(writers) {}

  void write(const pc::PortWrite& w) { speaker_.write(w); }

  // The machine stands at `now`: a write may still come at `now` itself, so
  // only the samples that need none made from then on are rendered.
  void renderUntil(pc::Clocks now) {
    std::int64_t target = speaker_.sound().samplesBefore(now);
    while (target > speaker_.sound().samplesRendered() &&
           speaker_.sound().writesNeededBefore(target) > now) {
      --target;
    }
    renderTo(target);
  }

  // No more writes come: the rest, to the end and the ring-out.
  void finish(pc::Clocks end) {
    renderTo(speaker_.samplesToEnd(end));
    block_.clear();
    speaker_.finish(end, block_);
    tell(block_);
  }

 private:
  static constexpr std::size_t kLongestBlock = 4096;

  void renderTo(std::int64_t samples) {
    while (speaker_.sound().samplesRendered() < samples) {
      if (speaker_.silent()) {
        // A silence is only counted: its samples are all 0.0.
        const std::int64_t from = speaker_.sound().samplesRendered();
        speaker_.skipSilence(samples);
        const std::int64_t skipped = speaker_.sound().samplesRendered() - from;
        for (ShowWriter* w : writers_) w->silence(skipped);
        if (speaker_.sound().samplesRendered() >= samples) break;
      }
      const auto count = static_cast<std::size_t>(std::min<std::int64_t>(
          samples - speaker_.sound().samplesRendered(), static_cast<std::int64_t>(kLongestBlock)));
      block_.resize(count);
      speaker_.render(block_.data(), count);
      tell(block_);
    }
  }

  void tell(const std::vector<float>& samples) {
    if (samples.empty()) return;
    for (ShowWriter* w : writers_) w->sound(samples);
  }

  speaker::SpeakerChain speaker_;
  std::span<ShowWriter* const> writers_;
  std::vector<float> block_;
};

// Tells the writers the show as the machine runs: each published frame,
// each refresh that shows a frame for the first time (after the sound up to
// its moment), and the port writes until the process ends.
class ShowListener final : public pc::FrameListener,
                           public pc::RefreshListener,
                           public pc::PortListener {
 public:
  ShowListener(std::span<ShowWriter* const> writers, std::optional<speaker::SpeakerOutput> sound,
               ShowProgress* progress)
      : writers_(writers), progress_(progress) {
    if (sound) sound_.emplace(*sound, writers);
  }

  void powerOn(const pc::VideoFrame& frame) { framePublished(frame); }

  // The process has ended at `end`: later port writes (the timer's, while
  // the last refreshes are let happen) are not the show's, nor is the sound
  // after it.
  void processEnded(pc::Clocks end) {
    ended_ = true;
    end_ = end;
  }

  ShowEnd finish(const pc::VideoFrame& last) {
    if (sound_) sound_->finish(end_);
    ShowEnd end;
    end.end = end_;
    end.lastRefresh = std::max(pc::refreshAtOrAfter(end_), lastShown_);
    end.lastFrame = &last;
    return end;
  }

 private:
  void framePublished(const pc::VideoFrame& frame) override {
    for (ShowWriter* w : writers_) w->framePublished(frame);
  }

  void refresh(const pc::Refresh& r) override {
    if (!ended_) {
      if (sound_) sound_->renderUntil(r.at);
      if (progress_ != nullptr && r.index % pc::kRefreshHz == 0) progress_->reached(r.at);
    }
    // A refresh shows the frame last published.
    if (r.index == 0 || r.changed) {
      lastShown_ = r.index;
      for (ShowWriter* w : writers_) w->frameShown(r.index, r.at, *r.frame);
    }
  }

  void portWrite(const pc::PortWrite& w) override {
    if (ended_) return;
    if (sound_) sound_->write(w);
    for (ShowWriter* writer : writers_) writer->portWritten(w);
  }

  std::span<ShowWriter* const> writers_;
  ShowProgress* progress_;
  std::optional<SoundFeed> sound_;
  bool ended_ = false;
  pc::Clocks end_ = 0;
  std::int64_t lastShown_ = 0;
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

// Keeps everything it is told.
class RecordingWriter final : public ShowWriter {
 public:
  explicit RecordingWriter(Recording& recording) : recording_(recording) {}

  void framePublished(const pc::VideoFrame& frame) override { recording_.frames.push_back(frame); }
  void frameShown(std::int64_t refresh, pc::Clocks, const pc::VideoFrame&) override {
    // The frame shown is the one last published, the newest in the list.
    recording_.shown.push_back(ShownFrame{refresh, recording_.frames.size() - 1});
  }
  void portWritten(const pc::PortWrite& w) override { recording_.portWrites.push_back(w); }
  void end(const ShowEnd& end) override {
    recording_.end = end.end;
    recording_.lastRefresh = end.lastRefresh;
    recording_.exitStatus = end.exitStatus;
  }

 private:
  Recording& recording_;
};

}  // namespace

ShowEnd runShow(const ShowSettings& settings, std::span<ShowWriter* const> writers,
                std::optional<speaker::SpeakerOutput> sound, ShowProgress* progress) {
  // Standard input and output of the recorder's PC: the console, shown on
  // its screen; DOS's Ctrl-C checking starts on.
  pc::ScreenConsoleHandles handles(true);
  // On the heap: the machine is some 80 KB.
  const auto machineOnHeap = std::make_unique<pc::Machine>(machineOptions(settings), handles);
  pc::Machine& machine = *machineOnHeap;

  // On the heap too: the sound's renderer is some 20 KB.
  const auto listenerOnHeap = std::make_unique<ShowListener>(writers, sound, progress);
  ShowListener& listener = *listenerOnHeap;
  listener.powerOn(machine.video().latestFrame());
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

  int exitStatus = 0;
  try {
    exitStatus = run::runProgram(machine);
  } catch (const pc::Stalled& stalled) {
    throw std::runtime_error(std::string("the show did not end: ") + stalled.what());
  }
  listener.processEnded(machine.now());
  // The screen as the process left it, and the refreshes up to the first
  // that shows it.
  machine.finish();
  ShowEnd end = listener.finish(machine.video().publishedFrame());
  end.exitStatus = exitStatus;
  for (ShowWriter* w : writers) w->end(end);
  end.lastFrame = nullptr;  // the machine's, gone with it
  return end;
}

Recording recordShow(const ShowSettings& settings) {
  Recording recording;
  RecordingWriter writer(recording);
  ShowWriter* const writers[] = {&writer};
  runShow(settings, writers);
  return recording;
}

void replayRecording(const Recording& recording, ShowWriter& writer, std::span<const float> sound) {
  std::size_t published = 0;
  const auto publishTo = [&](std::size_t last) {
    for (; published <= last && published < recording.frames.size(); ++published) {
      writer.framePublished(recording.frames[published]);
    }
  };
  for (const ShownFrame& s : recording.shown) {
    publishTo(s.frame);
    writer.frameShown(s.first, pc::refreshClock(s.first), recording.frames.at(s.frame));
  }
  if (!recording.frames.empty()) publishTo(recording.frames.size() - 1);
  for (const pc::PortWrite& w : recording.portWrites) writer.portWritten(w);
  if (!sound.empty()) writer.sound(sound);
  ShowEnd end;
  end.end = recording.end;
  end.lastRefresh = recording.lastRefresh;
  end.exitStatus = recording.exitStatus;
  end.lastFrame = recording.frames.empty() ? nullptr : &recording.frames.back();
  writer.end(end);
}

}  // namespace recorder
