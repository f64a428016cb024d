// What every program that plays the show on this computer needs around the
// run, whatever its front: the PC switched on now and paced to the wall
// clock, the input log of the run, the speaker through the audio device,
// and the end that never waits on a sound library stuck in its device.
//
//   HostRun host(name, inputLogPath);       // the log is made here, or throws
//   pc::Machine machine(host.switchOn(), handles);
//   host.attach(machine);                   // pacer, log, audio, speaker tap
//   ... the front's own wiring ...
//   int status = run::runProgram(machine);
//   machine.finish();  ... the front given back ...
//   return host.end(status);                // the lost log told; _Exit if stuck
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "front/audio/audio_out.h"
#include "front/replay/input_log.h"
#include "platform/machine/machine.h"
#include "platform/machine/steady_pacer.h"

namespace run {

class HostRun {
 public:
  // Reads the speaker's sound from the environment and makes the input log
  // at `inputLogPath` (empty: no log); throws std::runtime_error when either
  // cannot be had, before anything is shown. `program` names the program in
  // what it says. Muted, the speaker's writes go nowhere: the sound device is
  // never opened (the machine's timing is the pacer's either way).
  HostRun(std::string program, const std::string& inputLogPath, bool muted = false);
  HostRun(const HostRun&) = delete;
  HostRun& operator=(const HostRun&) = delete;
  ~HostRun();

  // The PC switched on this moment (its time of day and machine time 0),
  // as the log records it.
  pc::MachineOptions switchOn();
  // Paces the machine to the wall clock, logs its keys, and plays its
  // speaker on the audio device (whose threads start here: after whatever
  // the front must set up before any thread exists).
  void attach(pc::Machine& machine);

  pc::SteadyPacer& pacer() { return pacer_; }

  // Lets the sound play out and closes the device; true when the sound
  // library is stuck in its device (the process must then not wait on it).
  bool closeAudio();
  // The end, once the front is given back: a log that could not be written
  // is told in one line, and a clean status becomes kInputLogLost. With the
  // sound library stuck the process ends here with that status.
  int end(int status);

 private:
  std::string program_;
  pc::SteadyPacer pacer_;
  speaker::SpeakerOutput speakerOutput_;
  std::optional<front::replay::InputLogWriter> log_;
  std::optional<front::audio::AudioOut> audio_;
  std::optional<front::audio::SpeakerTap> speaker_;
  bool muted_ = false;
  bool audioClosed_ = false;
  bool audioStuck_ = false;
};

}  // namespace run
