/*
 * Turns each frame into the bytes that bring a pixel-capable terminal up to date. A frame is
 * painted into an indexed image and compared with the last one shown; only a difference, or a lost
 * screen, leads on to scaling and to encoding as kitty or sixel. The remembered image, its area
 * and a validity flag carry over between calls, so the caller must send every non-empty result.
 */
#include "front/tty/pixel_presenter.h"

#include <array>

#include "pixels/text_painter.h"

namespace front::tty {

namespace {

constexpr std::string_view kBeginUpdate = "\x1b[?2026h";
constexpr std::string_view kEndUpdate = "\x1b[?2026l";
// Everything erased in black (the exact black, which a terminal of 256
// colours rounds to its own), the cursor home.
constexpr std::string_view kClear = "\x1b[0m\x1b[48;2;0;0;0m\x1b[2J\x1b[0m\x1b[H";
// The picture goes, and the screen is blank.
constexpr std::string_view kErase = "\x1b[0m\x1b[H\x1b[2J";

}  // namespace

PixelPresenter::PixelPresenter(PixelProtocol protocol, pixels::Font font, pixels::Look look)
    : protocol_(protocol), font_(std::move(font)), look_(look) {}

// A kitty image is deleted by its id before the erase; for any other protocol the erase alone is
// sent.
std::string PixelPresenter::removal() const {
  std::string bytes;
  if (protocol_ == PixelProtocol::kKitty) {
    bytes = terminal::KittyImage::deletion(terminal::KittyImage::kShowImageId);
  }
  bytes += kErase;
  return bytes;
}

// Speaks of the last picture built, so it gives nothing until a render has had room for one.
std::optional<std::string> PixelPresenter::crtFallback() const {
  if (picture_ == nullptr || !picture_->fellBack()) return std::nullopt;
  return pixels::crtFallbackMessage(picture_->sourceHeight(), picture_->destination().height);
}

void PixelPresenter::render(const pc::VideoFrame& frame, bool textVisible, const PictureArea& area,
                            bool full, bool synchronizedOutput, std::string& out) {
  out.clear();
  if (protocol_ == PixelProtocol::kNone) return;
  // The blink phase is painted in, so a blink turn counts as a change only when it alters pixels.
  pixels::paintFrame(frame, font_, pixels::BlinkPhase{textVisible, false}, painted_);
  if (full || area != pictureArea_) valid_ = false;
  if (valid_ && painted_ == shown_) return;
  if (synchronizedOutput) out += kBeginUpdate;
  if (!valid_) out += kClear;
  if (area.empty() || painted_.width <= 0 || painted_.height <= 0) {
    // No room for a picture: the terminal is left blank.
    if (synchronizedOutput) out += kEndUpdate;
    // Remembered even though nothing was drawn, so the same frame in the same empty area gives no
    // bytes next time.
    shown_ = painted_;
    valid_ = true;
    pictureArea_ = area;
    return;
  }
  if (picture_ == nullptr || picture_->sourceWidth() != painted_.width ||
      picture_->sourceHeight() != painted_.height || area != pictureArea_) {
    picture_ = std::make_unique<pixels::MonitorPicture>(look_, painted_.width, painted_.height,
                                                        area.pixels.width, area.pixels.height);
  }
  picture_->draw(painted_, rgb_);
  out += "\x1b[H";
  if (protocol_ == PixelProtocol::kKitty) {
    kitty_.append(rgb_.rgb.data(), rgb_.width, rgb_.height, terminal::KittyImage::kShowImageId,
                  out);
  } else {
    std::array<pc::Rgb, 16> palette{};
    const auto& table = pixels::colourTable();
    // The mask keeps the index within 0 to 63: a palette value of 65 reads entry 1.
    for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = table[frame.palette[i] & 63];
    sixel_.append(rgb_.rgb.data(), rgb_.width, rgb_.height, palette, out);
  }
  // The cursor ends at home, as the text show leaves it (see ScreenRenderer).
  out += "\x1b[H";
  if (synchronizedOutput) out += kEndUpdate;
  // Swapping avoids a copy; the old image left in painted_ is scratch for the next paint.
  std::swap(shown_, painted_);
  valid_ = true;
  pictureArea_ = area;
}

}  // namespace front::tty
