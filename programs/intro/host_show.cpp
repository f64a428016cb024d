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

// The run's input log, written as it goes: its lines are formatInputLog's,
// each written as it happens (a run that is killed keeps what it had). The
// first write that fails is kept for the report at the end, and nothing is
// written after it, so that the file holds the start of a log, never a log
// with a line missing.
class InputLogFile final : public pc::KeyListener {
 public:
  // Makes the file, before anything else of the run is set up. Throws
  // std::runtime_error when it cannot be made.
  explicit InputLogFile(const std::string& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) throw std::runtime_error(path + ": " + std::strerror(errno));
  }
  ~InputLogFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  InputLogFile(const InputLogFile&) = delete;
  InputLogFile& operator=(const InputLogFile&) = delete;

  // The time of day and mode of the PC as it is switched on, before any
  // key.
  void start(std::int64_t startMicroseconds, std::uint8_t startBiosMode) {
    head_.startMicroseconds = startMicroseconds;
    head_.startBiosMode = startBiosMode;
    const std::string text = front::formatInputLog(head_);
    headBytes_ = text.size();
    put(text);
  }

  void keyEntered(pc::Clocks at, pc::Keystroke key) override {
    front::InputLog withKey = head_;
    withKey.keys.push_back(front::LoggedKey{at, key});
    put(std::string_view(front::formatInputLog(withKey)).substr(headBytes_));
  }

  // Closes the file. Returns what went wrong, or nothing when the whole
  // log was written.
  std::optional<std::string> finish() {
    if (fd_ >= 0 && ::close(fd_) != 0 && error_ == 0) error_ = errno;
    fd_ = -1;
    if (error_ == 0) return std::nullopt;
    return "the input log " + path_ + " was not written in full: " + std::strerror(error_);
  }

 private:
  void put(std::string_view text) {
    while (!text.empty() && error_ == 0) {
      const ssize_t n = ::write(fd_, text.data(), text.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error_ = n < 0 ? errno : EIO;
      } else {
        text.remove_prefix(static_cast<std::size_t>(n));
      }
    }
  }

  std::string path_;
  int fd_ = -1;
  int error_ = 0;
  front::InputLog head_;
  std::size_t headBytes_ = 0;
};

}  // namespace

int runShowOnHost(const HostShowHooks& hooks) {
  using namespace pc;
  using namespace pc::host;

  const SpeakerOutput speakerOutput = front::audio::speakerOutputFromEnvironment();
  TerminalSession session;
  TtyHandles handles(session);

  std::optional<InputLogFile> log;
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
