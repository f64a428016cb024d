#include "programs/intro-window/window_show.h"

#include <memory>
#include <string>

#include "front/window/end_deadline.h"
#include "front/window/ending_signals.h"
#include "front/window/window_display.h"
#include "front/window/window_front.h"
#include "pixels/font.h"
#include "platform/machine/machine.h"
#include "programs/common/printable_message.h"
#include "run/host_run.h"
#include "run/show_run.h"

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
  run::HostRun host(options.program, options.inputLogPath, options.muted);

  // Crt that the window is too small for is drawn sharp, and said once.
  front::window::WindowLook look;
  look.look = options.look;
  look.fellBack = [&options](const std::string& line) {
    printMessage(options.program.c_str(), line);
  };
  front::window::WindowDisplay display(kTitle, {}, look);
  // The PC is switched on once its window is open: its time of day and
  // machine time 0 are this moment. On the heap: the machine is some 80 KB.
  front::window::WindowHandles handles;
  const auto machineOnHeap = std::make_unique<Machine>(host.switchOn(), handles);
  Machine& machine = *machineOnHeap;
  front::window::WindowFront window(machine, display, font, &signals);
  machine.setKeySource(&window);
  machine.addRefreshListener(&window);
  host.attach(machine);

  WindowShowEnd end;
  try {
    end.status = run::runProgram(machine);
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
  host.closeAudio();
  display.close();
  signals.stop();
  end.status = host.end(end.status);
  return end;
}

}  // namespace programs
