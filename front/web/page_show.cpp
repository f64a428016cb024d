/*
 * Builds the machine and its listeners on the stack, runs the program to its end and then closes
 * the parts in turn. The pacer, the handles and the machine are made before what refers to them,
 * and so outlive it. Everything is attached before the run starts, so the listeners see it from
 * its first moment.
 */
#include "front/web/page_show.h"

#include "front/web/page_mirror.h"
#include "front/web/web_pacer.h"
#include "front/web/web_sound.h"
#include "platform/machine/machine.h"
#include "run/show_run.h"

namespace front::web {

int runShowOnPage(Page& page, const pixels::Font& font, const PageShowOptions& options) {
  pc::MachineOptions machineOptions;
  machineOptions.startBiosMode = options.startBiosMode;
  machineOptions.dosVersion = pc::DosVersion{7, 10};
  machineOptions.startMicroseconds = options.startMicroseconds;

  WebPacer pacer(page);
  PageHandles handles;
  pc::Machine machine(machineOptions, handles);
  machine.setPacer(&pacer);
  WebFront front(machine, page, font, &pacer);
  machine.setKeySource(&front);
  machine.addRefreshListener(&front);
  machine.addKeyListener(&front);
  WebSound sound(page, [&pacer] { return pacer.wallNow(); });
  machine.addPortListener(&sound);
  machine.addRefreshListener(&sound);
  PageMirror mirror(page);
  machine.addRefreshListener(&mirror);
  machine.addPortListener(&mirror);
  // Enter as the BIOS gives it: scan code 1Ch, character 0Dh.
  if (options.keyAfterPrompt) machine.scriptKeyAfterWait(*options.keyAfterPrompt, {0x1C, 0x0D});
  if (options.frontChanged) options.frontChanged(&front);
  page.stateChanged(ShowState::kRunning, 0);

  const int status = run::runProgram(machine);
  // The last moment reaches the page, and the speaker's last step rings out.
  machine.finish();
  sound.finish(machine.now());
  mirror.finish(machine.now());
  front.showEnded();
  // The front is a local that dies on return, so the receiver must drop its pointer now.
  if (options.frontChanged) options.frontChanged(nullptr);
  return status;
}

}  // namespace front::web
