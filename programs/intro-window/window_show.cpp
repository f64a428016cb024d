#include "programs/intro-window/window_show.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "frame/program_frame.h"
#include "front/audio/audio_out.h"
#include "front/replay/input_log.h"
#include "front/window/end_deadline.h"
#include "front/window/ending_signals.h"
#include "front/window/window_display.h"
#include "front/window/window_front.h"
#include "pixels/font.h"
#include "platform/machine/machine.h"
#include "platform/machine/steady_pacer.h"
#include "programs/common/exit_statuses.h"
#include "programs/common/machine_switched_on_now.h"
#include "programs/common/printable_message.h"

namespace programs {

namespace {

constexpr const char* kTitle = "Tyrn Intro";

}  // namespace

WindowShowEnd runShowInWindow(const WindowShowOptions& options) {
  using namespace pc;
  using front::window::WindowClosed;

  // First of all, so that every thread started later has the signals
  // blocked. A signal ends the show, and bounds its end from the moment it
  // comes, even if the show's thread is held inside SDL then.
  front::window::EndingSignals signals([](int signal) {
    front::window::setEndDeadline(front::window::kEndDeadline, 128 + signal, signal);
  });
  const pixels::Font font = pixels::loadFont(pixels::defaultFontPath());

  std::optional<front::InputLogWriter> log;
  if (!options.inputLogPath.empty()) log.emplace(options.inputLogPath);

  front::window::WindowDisplay display(kTitle);
  // The PC is switched on once its window is open: its time of day and
  // machine time 0 are this moment.
  const MachineOptions machineOptions = machineSwitchedOnNow();
  SteadyPacer pacer;
  if (log) log->start(machineOptions.startMicroseconds, machineOptions.startBiosMode);
  front::window::WindowHandles handles;
  // On the heap: the machine is some 80 KB.
  const auto machineOnHeap = std::make_unique<Machine>(machineOptions, handles);
  Machine& machine = *machineOnHeap;
  machine.setPacer(&pacer);
  if (log) machine.addKeyListener(&*log);
  front::window::WindowFront window(machine, display, font, &signals);
  machine.setKeySource(&window);
  machine.addRefreshListener(&window);
  front::audio::AudioOut audio(
      [&pacer] { return pacer.wallNow(); },
      front::audio::AudioOut::Options{.output = front::audio::speakerOutputFromEnvironment()});
  front::audio::SpeakerTap speaker(audio);
  machine.addPortListener(&speaker);

  WindowShowEnd end;
  try {
    frame::ProgramFrame frame(machine.pc());
    try {
      frame.run();
    } catch (const ProcessEnded& ended) {
      end.status = ended.status;
    }
  } catch (const WindowClosed& closed) {
    // Cut short as by SIGTERM when the window was closed.
    end.signal = closed.signal;
    end.status = 128 + (closed.signal != 0 ? closed.signal : 15);
  }
  // Every end goes the same way: the last moment reaches the window (unless
  // it is being closed), the speaker falls silent, the window goes; and
  // whatever SDL does on the way, the process is gone within the deadline.
  front::window::setEndDeadline(front::window::kEndDeadline,
                                end.signal != 0 ? 128 + end.signal : end.status, end.signal);
  window.showEnded();
  machine.finish();
  const bool audioStuck = audio.close() == front::audio::AudioOut::Closed::deviceLeftBehind;
  display.close();
  signals.stop();
  // A log that could not be written is told once the window is gone; the
  // status says so.
  if (const std::optional<std::string> lost = log ? log->finish() : std::nullopt; lost) {
    printMessage("intro-window", *lost);
    if (end.status == 0 && end.signal == 0) end.status = kInputLogLost;
  }
  if (audioStuck) {
    // A sound library stuck in its device: the window is gone and the show
    // has ended, so the process ends now, without waiting on it in the exit
    // handlers.
    std::fflush(stdout);
    std::_Exit(end.signal != 0 ? 128 + end.signal : end.status);
  }
  return end;
}

}  // namespace programs
