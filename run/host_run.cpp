#include "run/host_run.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "programs/common/exit_statuses.h"
#include "programs/common/machine_switched_on_now.h"
#include "programs/common/printable_message.h"

namespace run {

HostRun::HostRun(std::string program, const std::string& inputLogPath, bool muted)
    : program_(std::move(program)),
      speakerOutput_(front::audio::speakerOutputFromEnvironment()),
      muted_(muted) {
  if (!inputLogPath.empty()) log_.emplace(inputLogPath);
}

HostRun::~HostRun() = default;

pc::MachineOptions HostRun::switchOn() {
  const pc::MachineOptions options = programs::machineSwitchedOnNow();
  pacer_ = pc::SteadyPacer();
  if (log_) log_->start(options.startMicroseconds, options.startBiosMode);
  return options;
}

void HostRun::attach(pc::Machine& machine) {
  machine.setPacer(&pacer_);
  if (log_) machine.addKeyListener(&*log_);
  if (muted_) return;
  audio_.emplace([this] { return pacer_.wallNow(); },
                 front::audio::AudioOut::Options{.output = speakerOutput_});
  speaker_.emplace(*audio_);
  machine.addPortListener(&*speaker_);
}

bool HostRun::closeAudio() {
  if (!audioClosed_ && audio_) {
    audioStuck_ = audio_->close() == front::audio::AudioOut::Closed::deviceLeftBehind;
  }
  audioClosed_ = true;
  return audioStuck_;
}

int HostRun::end(int status) {
  // A log that could not be written is told once the front is given back;
  // the status says so.
  if (const std::optional<std::string> lost = log_ ? log_->finish() : std::nullopt; lost) {
    programs::printMessage(program_.c_str(), *lost);
    if (status == 0) status = programs::kInputLogLost;
  }
  if (closeAudio()) {
    // A sound library stuck in its device: the front is given back and the
    // show has ended, so the process ends now, without waiting on it in the
    // exit handlers (they could flush SDL's own files).
    std::fflush(stdout);
    std::_Exit(status);
  }
  return status;
}

}  // namespace run
