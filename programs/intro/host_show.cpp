#include "programs/intro/host_show.h"

#include <cstdint>
#include <memory>
#include <string>

#include "front/tty/presenter.h"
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

}  // namespace

int runShowOnHost(const HostShowHooks& hooks) {
  using namespace pc;
  using namespace front::tty;

  run::HostRun host(hooks.program, hooks.inputLogPath, hooks.muted);
  TerminalSession session;
  TtyHandles handles(session);

  session.enter();
  // A terminal smaller than the PC's screen shows what fits; the user is
  // told once, on the normal screen, where it does not cover the show.
  const TerminalSize size = session.size();
  if (session.active() && !TerminalSession::plain() && (size.columns < 80 || size.rows < 25)) {
    const std::string notice = hooks.program + ": needs 80 x 25 characters; this terminal is " +
                               std::to_string(size.columns) + " x " + std::to_string(size.rows) +
                               ".\r\n";
    session.keepForNormalScreen(reinterpret_cast<const std::uint8_t*>(notice.data()),
                                notice.size());
  }
  // The PC is switched on with the terminal taken: its time of day and
  // machine time 0 are this moment. The machine (some 80 KB) and the
  // presenter (some 50 KB) live on the heap: the show plays in a stack of
  // 64 KB.
  const auto machineOnHeap = std::make_unique<Machine>(host.switchOn(), handles);
  Machine& machine = *machineOnHeap;
  TtyKeys keys(session);
  machine.setKeySource(&keys);
  const auto presenter = std::make_unique<Presenter>(session);
  machine.addRefreshListener(presenter.get());
  FrameHook frameHook(hooks);
  machine.addFrameListener(&frameHook);
  host.attach(machine);

  const int status = run::runProgram(machine);
  // The last moment of the show reaches the terminal before it is given
  // back; then the sound plays out.
  machine.finish();
  session.restore();
  return host.end(status);
}

}  // namespace programs
