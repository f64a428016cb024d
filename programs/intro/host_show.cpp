#include "programs/intro/host_show.h"

#include <cstdint>
#include <memory>
#include <string>

#include "front/tty/plain_presenter.h"
#include "front/tty/presenter.h"
#include "front/tty/room_wait.h"
#include "front/tty/terminal_session.h"
#include "front/tty/tty_handles.h"
#include "front/tty/tty_keys.h"
#include "platform/machine/machine.h"
#include "run/host_run.h"
#include "run/show_run.h"

namespace programs {

namespace {

class FrameHook final : public pc::FrameListener {
 public:
  explicit FrameHook(const HostShowHooks& hooks) : hooks_(hooks) {}
  void framePublished(const pc::VideoFrame& frame) override {
    if (hooks_.onFrame) hooks_.onFrame(frame);
  }

 private:
  const HostShowHooks& hooks_;
};

front::tty::PixelsChoice pixelsChoice(run::PixelsChoice choice) {
  switch (choice) {
    case run::PixelsChoice::kAuto:
      return front::tty::PixelsChoice::kAuto;
    case run::PixelsChoice::kKitty:
      return front::tty::PixelsChoice::kKitty;
    case run::PixelsChoice::kSixel:
      return front::tty::PixelsChoice::kSixel;
    case run::PixelsChoice::kOff:
      break;
  }
  return front::tty::PixelsChoice::kOff;
}

}  // namespace

int runShowOnHost(const HostShowHooks& hooks) {
  using namespace pc;
  using namespace front::tty;

  run::HostRun host(hooks.program, hooks.inputLogPath, hooks.muted);
  if (hooks.plain) TerminalSession::setPlain(true);
  TerminalSession session;
  TtyHandles handles(session);
  if (hooks.plain) handles.tellScreenInWords();

  // A terminal smaller than the PC's screen: the user is told before the
  // show, on the normal screen, and the show waits for room, a key or Ctrl-C.
  if (session.hasTerminal() && !TerminalSession::plain()) {
    const TerminalSize size = session.size();
    std::string notice = hooks.program + ": needs 80 x 25 characters; this terminal is " +
                         std::to_string(size.columns) + " x " + std::to_string(size.rows) +
                         ".\r\nMake it larger and the show starts; press a key to play it now "
                         "as it fits, or Ctrl-C to leave.\r\n";
    if (hooks.windowFits) {
      notice += "With the display here, " + hooks.program +
                " --window plays it in a window of its own.\r\n";
    }
    if (waitForRoom(session, TerminalSize{80, 25}, notice) == RoomWait::interrupted) {
      return kInterrupted;
    }
  }

  const PixelsChoice pixels = pixelsChoice(hooks.pixels);
  if (pixels != PixelsChoice::kOff && !hooks.plain) session.askForGraphics();
  session.enter();
  // The PC is switched on with the terminal taken: its time of day and
  // machine time 0 are this moment. The machine (some 80 KB) and the
  // presenter (some 50 KB) live on the heap: the show plays in a stack of
  // 64 KB.
  const auto machineOnHeap = std::make_unique<Machine>(host.switchOn(), handles);
  Machine& machine = *machineOnHeap;
  TtyKeys keys(session);
  machine.setKeySource(&keys);
  const auto presenter = std::make_unique<Presenter>(session);
  presenter->usePixels(pixels, hooks.look, hooks.program);
  machine.addRefreshListener(presenter.get());
  std::unique_ptr<PlainPresenter> plain;
  if (hooks.plain) {
    plain = std::make_unique<PlainPresenter>(session, machine.video());
    machine.addRefreshListener(plain.get());
    machine.addPortListener(plain.get());
  }
  FrameHook frameHook(hooks);
  machine.addFrameListener(&frameHook);
  host.attach(machine);

  const int status = run::runProgram(machine);
  // The last moment of the show reaches the terminal before it is given
  // back; then the sound plays out.
  machine.finish();
  if (plain) plain->finish(machine.now());
  session.restore();
  return host.end(status);
}

}  // namespace programs
