#include "front/web/canvas_picture.h"

#include <memory>
#include <utility>

namespace front::web {

std::span<const std::uint8_t> CanvasPicture::draw(int width, int height) {
  if (!hasPicture() || width <= 0 || height <= 0) return {};
  if (!monitor_ || monitor_->outputWidth() != width || monitor_->outputHeight() != height ||
      monitor_->sourceWidth() != image_.width || monitor_->sourceHeight() != image_.height) {
    monitor_.emplace(look_, image_.width, image_.height, width, height);
    if (monitor_->fellBack() && !fallbackTold_ && !fallback_) {
      fallback_ = pixels::crtFallbackMessage(image_.height, monitor_->destination().height);
    }
  }
  // Drawn as RGB into the front of the buffer, then spread out to RGBA from
  // the last pixel back (each pixel moves to a place at or after its own).
  // The buffer is not cleared first: the drawing writes every byte of it
  // (the black around the picture too), and clearing megabytes costs the
  // page's first picture milliseconds.
  const std::size_t pixelCount = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (rgbaSize_ != pixelCount * 4) {
    rgba_.reset(new std::uint8_t[pixelCount * 4]);
    rgbaSize_ = pixelCount * 4;
  }
  monitor_->draw(image_, rgba_.get(), static_cast<std::size_t>(width) * 3);
  std::uint8_t* bytes = rgba_.get();
  for (std::size_t i = pixelCount; i-- > 0;) {
    const std::uint8_t r = bytes[i * 3];
    const std::uint8_t g = bytes[i * 3 + 1];
    const std::uint8_t b = bytes[i * 3 + 2];
    bytes[i * 4] = r;
    bytes[i * 4 + 1] = g;
    bytes[i * 4 + 2] = b;
    bytes[i * 4 + 3] = 0xFF;
  }
  return {rgba_.get(), rgbaSize_};
}

std::optional<std::string> CanvasPicture::takeFallbackNotice() {
  if (fallbackTold_ || !fallback_) return std::nullopt;
  fallbackTold_ = true;
  return std::move(fallback_);
}

}  // namespace front::web
