#include "programs/intro/host_show.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "frame/program_frame.h"
#include "front/audio/audio_out.h"
#include "front/replay/input_log.h"
#include "front/tty/presenter.h"
#include "front/tty/terminal_session.h"
#include "front/tty/tty_handles.h"
#include "front/tty/tty_keys.h"
#include "platform/machine/machine.h"
#include "platform/machine/steady_pacer.h"
#include "programs/common/machine_switched_on_now.h"
#include "programs/common/printable_message.h"
#include "speaker/speaker_model.h"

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
  using namespace pc::host;

  const SpeakerOutput speakerOutput = front::audio::speakerOutputFromEnvironment();
  TerminalSession session;
  TtyHandles handles(session);

  std::optional<front::InputLogWriter> log;
  if (!hooks.inputLogPath.empty()) log.emplace(hooks.inputLogPath);

  session.enter();
  // A terminal smaller than the PC's screen shows what fits; the user is
  // told once, on the normal screen, where it does not cover the show.
  const TerminalSize size = session.size();
  if (session.active() && !TerminalSession::plain() && (size.columns < 80 || size.rows < 25)) {
    const std::string notice = "intro: needs 80 x 25 characters; this terminal is " +
                               std::to_string(size.columns) + " x " + std::to_string(size.rows) +
                               ".\r\n";
    session.keepForNormalScreen(reinterpret_cast<const std::uint8_t*>(notice.data()),
                                notice.size());
  }
  // The PC is switched on with the terminal taken: its time of day and
  // machine time 0 are this moment.
  const MachineOptions options = machineSwitchedOnNow();
  SteadyPacer pacer;
  if (log) log->start(options.startMicroseconds, options.startBiosMode);
  // The machine (some 80 KB) and the presenter (some 50 KB) live on the
  // heap: the show plays in a stack of 64 KB.
  const auto machineOnHeap = std::make_unique<Machine>(options, handles);
  Machine& machine = *machineOnHeap;
  machine.setPacer(&pacer);
  if (log) machine.addKeyListener(&*log);
  TtyKeys keys(session);
  machine.setKeySource(&keys);
  const auto presenter = std::make_unique<Presenter>(session);
  machine.addRefreshListener(presenter.get());
  FrameHook frameHook(hooks);
  machine.addFrameListener(&frameHook);
  front::audio::AudioOut audio([&pacer] { return pacer.wallNow(); },
                               front::audio::AudioOut::Options{.output = speakerOutput});
  front::audio::SpeakerTap speaker(audio);
  machine.addPortListener(&speaker);

  int status = 0;
  {
    frame::ProgramFrame frame(machine.pc());
    try {
      frame.run();
    } catch (const ProcessEnded& ended) {
      status = ended.status;
    }
  }
  // The last moment of the show reaches the terminal before it is given
  // back; then the sound plays out.
  machine.finish();
  session.restore();
  // A log that could not be written is told once the terminal is back; the
  // status says so.
  if (const std::optional<std::string> lost = log ? log->finish() : std::nullopt; lost) {
    printMessage("intro", *lost);
    if (status == 0) status = kInputLogLost;
  }
  if (audio.close() == front::audio::AudioOut::Closed::deviceLeftBehind) {
    // A sound library stuck in its device: the terminal is back and the
    // show has ended, so the process ends now, without waiting on it in
    // the exit handlers (they could flush SDL's own files).
    std::fflush(stdout);
    std::_Exit(status);
  }
  return status;
}

}  // namespace programs
