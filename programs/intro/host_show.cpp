#include "programs/intro/host_show.h"

#include "frame/program_frame.h"
#include "front/audio/audio_out.h"
#include "platform/host/host_cpu.h"
#include "platform/host/host_dos.h"
#include "platform/host/host_keyboard.h"
#include "platform/host/presenter.h"
#include "platform/host/terminal_session.h"

namespace programs {

int runShowOnHost(const HostShowHooks& hooks) {
  using namespace pc;
  using namespace pc::host;

  // The PC as the program finds it: 80 x 25 colour text (BIOS mode 3), an
  // enhanced keyboard.
  MachineMemory memory;
  VideoBoard video(memory);
  markEnhancedKeyboard(memory);

  const auto publish = [&video, &hooks](Clocks at) {
    if (video.publish(at) && hooks.onFrame) hooks.onFrame(video.latestFrame());
  };

  TerminalSession session;
  HostClock clock;
  AudioOut audio([&clock] { return clock.now(); });
  HostCpu cpu(
      memory, clock, [&audio](const PortWrite& w) { audio.portWrite(w); }, publish);
  Presenter presenter(video, session);
  HostKeyboard keyboard(session, [&] {
    // The screen is brought up to date before the wait for a key sleeps.
    publish(cpu.now());
    presenter.refreshNow();
  });
  HostDos dos(session, keyboard);
  dos.setConsoleScreen([&video](std::uint8_t c) { video.teletype(c); });

  session.enter();
  presenter.start();

  Pc pc{cpu, memory, video, keyboard, dos};
  int status = 0;
  {
    frame::ProgramFrame frame(pc);
    try {
      frame.run();
    } catch (const ProcessEnded& ended) {
      status = ended.status;
    }
  }
  // The last moment of the show reaches the terminal before it is given back.
  video.publish(cpu.now());
  presenter.refreshNow();
  presenter.stop();
  audio.close();
  session.restore();
  return status;
}

}  // namespace programs
