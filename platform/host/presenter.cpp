#include "platform/host/presenter.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>

namespace pc::host {

namespace {

using SteadyClock = std::chrono::steady_clock;

std::int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now().time_since_epoch())
      .count();
}

constexpr std::int64_t kRefreshNs = 1'000'000'000 / kRefreshHz;

// Writes everything; false when the terminal refuses (hung up, closed).
bool writeAll(int fd, const std::string& bytes) {
  const char* data = bytes.data();
  std::size_t size = bytes.size();
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 100);
        continue;
      }
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

Presenter::Presenter(const VideoBoard& board, TerminalSession& session)
    : Presenter(board, session, colourDepthFor(std::getenv("TERM"), std::getenv("COLORTERM"))) {}

Presenter::Presenter(const VideoBoard& board, TerminalSession& session, ColourDepth depth)
    : board_(board), session_(session), depth_(depth), epochNs_(nowNs()) {}

Presenter::~Presenter() {
  stop();
}

void Presenter::start() {
  if (thread_.joinable() || !session_.hasTerminal() || session_.screenFd() < 0) return;
  stopping_.store(false);
  // The thread leaves the process's signals to the other threads, so that
  // the session's handlers never interrupt a refresh half-way.
  sigset_t blocked, previous;
  sigemptyset(&blocked);
  for (const int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGTSTP, SIGCONT, SIGWINCH, SIGPIPE}) {
    sigaddset(&blocked, sig);
  }
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  thread_ = std::thread([this] { run(); });
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void Presenter::stop() {
  if (!thread_.joinable()) return;
  stopping_.store(true);
  session_.wake();
  thread_.join();
}

void Presenter::refreshNow() {
  refresh();
}

void Presenter::refresh() {
  std::lock_guard lock(mutex_);
  if (broken_ || !session_.active() || session_.screenFd() < 0) {
    fresh_ = false;
    return;
  }
  // The size is read again only when a resize or a resume asks for it.
  if (session_.takeRepaintRequest() || !sizeKnown_) {
    renderer_.invalidate();
    fresh_ = false;
    size_ = session_.size();
    sizeKnown_ = true;
  }
  const TerminalSize size = size_;
  board_.latestFrame(frame_);
  const std::int64_t refreshes = (nowNs() - epochNs_) / kRefreshNs;
  const bool blink = (refreshes / kBlinkHalfPeriodRefreshes) % 2 == 0;
  if (fresh_ && frame_.serial == lastSerial_ && blink == lastBlink_ && size == lastSize_) return;
  RenderSettings settings;
  settings.depth = depth_;
  settings.terminalColumns = size.columns;
  settings.terminalRows = size.rows;
  settings.blinkVisible = blink;
  renderer_.render(frame_, settings, out_);
  if (!out_.empty()) {
    // The terminal may have been given back since the look above (a signal
    // on another thread): then nothing is written, and all is drawn again
    // when it is taken back.
    if (!session_.beginScreenWrite()) {
      renderer_.invalidate();
      fresh_ = false;
      return;
    }
    const bool written = writeAll(session_.screenFd(), out_);
    session_.endScreenWrite();
    if (!written) {
      broken_ = true;
      return;
    }
    bytesWritten_.fetch_add(out_.size());
  }
  lastSerial_ = frame_.serial;
  lastBlink_ = blink;
  lastSize_ = size;
  fresh_ = true;
}

void Presenter::run() {
  std::int64_t next = nowNs();
  while (!stopping_.load()) {
    refresh();
    next += kRefreshNs;
    std::int64_t now = nowNs();
    if (next <= now) next = now + kRefreshNs;  // late: skip the missed refreshes
    while (!stopping_.load() && (now = nowNs()) < next) {
      const std::int64_t wait = next - now;
      const timespec timeout{static_cast<time_t>(wait / 1'000'000'000),
                             static_cast<long>(wait % 1'000'000'000)};
      pollfd p{session_.wakeFd(), POLLIN, 0};
      const int ready = ::ppoll(&p, p.fd >= 0 ? 1 : 0, &timeout, nullptr);
      if (ready > 0 && (p.revents & POLLIN) != 0) {
        std::uint64_t count;
        [[maybe_unused]] const ssize_t n = ::read(p.fd, &count, sizeof count);
        break;  // a resize, a resume or stop(): look at once
      }
    }
  }
}

}  // namespace pc::host
