#include "front/tty/plain_presenter.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace front::tty {

namespace {

// Frames read from video memory between refreshes are numbered apart from
// the published ones, so the mirror takes each as a new look.
constexpr std::uint64_t kPeekSerials = std::uint64_t{1} << 62;

}  // namespace

PlainPresenter::PlainPresenter(TerminalSession& session, const pc::VideoBoard& video)
    : session_(session), video_(video) {}

std::string PlainPresenter::linesOf(const std::vector<text::Announcement>& told) {
  std::string out;
  for (const text::Announcement& a : told) {
    for (const std::string& line : a.lines) out += line + "\r\n";
  }
  return out;
}

void PlainPresenter::refresh(const pc::Refresh& r) {
  std::vector<text::Announcement> told = mirror_.refresh(*r.frame);
  told.insert(told.end(), heard_.begin(), heard_.end());
  heard_.clear();
  write(told);
}

void PlainPresenter::portWrite(const pc::PortWrite& w) {
  std::vector<text::Announcement> told = mirror_.portWrite(w);
  heard_.insert(heard_.end(), told.begin(), told.end());
  const pc::SpeakerEvent e = ports_.decode(w);
  if (e.kind != pc::SpeakerEvent::Kind::gateWritten) return;
  const bool wasSounding = sounding_;
  sounding_ = e.gate.sounds();
  if (wasSounding && !sounding_) {
    pc::VideoFrame now = video_.currentFrame(w.at);
    now.serial = kPeekSerials + ++peeks_;
    write(mirror_.refresh(now));
  }
}

void PlainPresenter::finish(pc::Clocks at) {
  std::vector<text::Announcement> told = std::move(heard_);
  heard_.clear();
  const std::vector<text::Announcement> rest = mirror_.finish(at);
  told.insert(told.end(), rest.begin(), rest.end());
  write(told);
}

void PlainPresenter::write(const std::vector<text::Announcement>& told) {
  if (broken_ || session_.screenFd() < 0) return;
  unsent_ += linesOf(told);
  if (unsent_.empty()) return;
  // Out of the foreground (the show put in the background, or given back
  // to the shell): the lines wait, and come in order when it is back.
  if (!session_.beginScreenWrite()) return;
  const std::string bytes = std::move(unsent_);
  unsent_.clear();
  const char* data = bytes.data();
  std::size_t size = bytes.size();
  int stalls = 0;
  while (size > 0) {
    const ssize_t n = ::write(session_.screenFd(), data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN && stalls++ < 20) {
        pollfd p{session_.screenFd(), POLLOUT, 0};
        ::poll(&p, 1, 100);
        continue;
      }
      broken_ = true;
      break;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  session_.endScreenWrite();
}

}  // namespace front::tty
