#include "front/tty/presenter.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "platform/vga_blink.h"

namespace front::tty {

namespace {

// Writes everything; false when the terminal refuses (hung up, closed). A
// terminal that is not draining is waited for, a bounded time.
bool writeAll(int fd, const std::string& bytes) {
  const char* data = bytes.data();
  std::size_t size = bytes.size();
  int stalls = 0;
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN && stalls++ < 20) {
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

// While the terminal is given back and not for good, the show looks this
// often (about every 100 ms) whether it has the foreground again.
constexpr std::int64_t kForegroundLookRefreshes = 7;

bool blinkVisible(std::int64_t index) {
  return pc::blinkPhaseAtRefresh(index).textVisible;
}

}  // namespace

Presenter::Presenter(TerminalSession& session)
    : Presenter(session, terminal::colourDepthFor(std::getenv("TERM"), std::getenv("COLORTERM"))) {
  noColour_ = terminal::noColourAsked(std::getenv("NO_COLOR"));
}

Presenter::Presenter(TerminalSession& session, terminal::ColourDepth depth)
    : session_(session), depth_(depth), plain_(TerminalSession::plain()) {}

void Presenter::usePixels(PixelsChoice choice, pixels::Look look, std::string program) {
  pixelsChoice_ = choice;
  look_ = look;
  program_ = std::move(program);
}

void Presenter::decidePixels() {
  pixelsDecided_ = true;
  // NO_COLOR: the text show, unless a kind of picture was asked for by name.
  if (pixelsChoice_ == PixelsChoice::kOff || (pixelsChoice_ == PixelsChoice::kAuto && noColour_)) {
    return;
  }
  graphics_ = session_.graphics();
  const PixelProtocol protocol = choosePixels(pixelsChoice_, graphics_);
  if (protocol == PixelProtocol::kNone) return;
  // Without the cells' size in pixels there is no size for the picture: text.
  const PixelSize cell = cellSize(graphics_, session_.size(),
                                  PixelSize{session_.pixelWidth(), session_.pixelHeight()});
  if (cell.width <= 0 || cell.height <= 0) return;
  try {
    pixels_ = std::make_unique<PixelPresenter>(protocol,
                                               pixels::loadFont(pixels::defaultFontPath()), look_);
  } catch (const pixels::FontError&) {
    return;  // no font, no picture: the text show
  }
  session_.setPictureRemoval(pixels_->removal());
}

void Presenter::refresh(const pc::Refresh& r) {
  // A shell's `fg` of a job that is running sends it no SIGCONT: the show
  // finds out for itself that the terminal is its own again.
  if (session_.waitingForForeground()) session_.retakeIfForeground();
  draw(*r.frame, r.index, r.changed);
}

void Presenter::show(const pc::VideoFrame& frame, std::int64_t index) {
  draw(frame, index, true);
}

std::optional<std::int64_t> Presenter::refreshWanted(std::int64_t from) {
  if (session_.repaintPending()) return from;
  if (session_.waitingForForeground() && !plain_) return from + kForegroundLookRefreshes;
  if (!blinking_) return std::nullopt;
  // The next refresh at which the blink phase turns.
  return pc::nextBlinkTurn(from, pc::kTextBlinkHalfPeriod);
}

void Presenter::draw(const pc::VideoFrame& frame, std::int64_t index, bool changed) {
  if (broken_ || !session_.active() || session_.screenFd() < 0 || plain_) {
    fresh_ = false;
    return;
  }
  // The size is read again only when a resize or a resume asks for it.
  if (session_.takeRepaintRequest() || !sizeKnown_) {
    renderer_.invalidate();
    fresh_ = false;
    size_ = session_.size();
    sizeKnown_ = true;
    if (!pixelsDecided_) decidePixels();
    if (pixels_ != nullptr) {
      const PixelSize cell =
          cellSize(graphics_, size_, PixelSize{session_.pixelWidth(), session_.pixelHeight()});
      area_ = pictureArea(pixels_->protocol(), cell, size_, graphics_);
    }
  }
  const bool blink = blinkVisible(index);
  if (fresh_ && !changed && (!blinking_ || blink == lastBlink_)) return;
  if (changed || !fresh_) blinking_ = frame.hasBlinkingText();
  terminal::RenderSettings settings;
  settings.depth = depth_;
  settings.terminalColumns = size_.columns;
  settings.terminalRows = size_.rows;
  settings.blinkVisible = blink;
  settings.synchronizedOutput = session_.synchronizedOutput();
  settings.noColour = noColour_;
  if (pixels_ != nullptr) {
    pixels_->render(frame, blink, area_, !fresh_, settings.synchronizedOutput, out_);
    if (const auto fallback = pixels_->crtFallback(); fallback && !fallbackSaid_) {
      const std::string line = program_ + ": " + *fallback + "\r\n";
      session_.keepForNormalScreen(reinterpret_cast<const std::uint8_t*>(line.data()), line.size());
      fallbackSaid_ = true;
    }
  } else {
    renderer_.render(frame, settings, out_);
  }
  if (!out_.empty()) {
    // A signal may have given the terminal back since the look above: then
    // nothing is written, and all is drawn again when it is taken back.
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
    bytesWritten_ += out_.size();
  }
  lastBlink_ = blink;
  fresh_ = true;
}

}  // namespace front::tty
