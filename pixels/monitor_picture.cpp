/*
 * Chooses between two renderers at construction and sends each draw to the one chosen. The sharp
 * scaler is built in either case, because it works out the destination rectangle and holds the
 * sizes that both looks use. The crt renderer exists only when that rectangle passes the height
 * test, and its presence, not the look asked for, steers draw().
 */
#include "pixels/monitor_picture.h"

#include <stdexcept>

#include "pixels/crt_look.h"

namespace pixels {

std::optional<Look> lookNamed(std::string_view name) {
  if (name == "sharp") return Look::kSharp;
  if (name == "crt") return Look::kCrt;
  return std::nullopt;
}

std::string_view lookName(Look look) {
  return look == Look::kCrt ? "crt" : "sharp";
}

bool crtFits(int sourceHeight, int destinationHeight) {
  // Multiplied in 64 bits so that a large height cannot overflow: 400 lines need 1200 pixels, and
  // 1199 are refused.
  return sourceHeight > 0 && static_cast<long long>(destinationHeight) >=
                                 static_cast<long long>(sourceHeight) * kCrtMinPixelsPerLine;
}

std::string crtFallbackMessage(int sourceHeight, int destinationHeight) {
  return "the crt look needs at least " +
         std::to_string(static_cast<long long>(sourceHeight) * kCrtMinPixelsPerLine) +
         " pixels of height for the " + std::to_string(sourceHeight) + " lines (" +
         std::to_string(kCrtMinPixelsPerLine) + " a line); the picture is " +
         std::to_string(destinationHeight) + " high, so it is drawn sharp";
}

MonitorPicture::MonitorPicture(Look asked, int sourceWidth, int sourceHeight, int outputWidth,
                               int outputHeight)
    : asked_(asked),
      drawn_(Look::kSharp),
      sharp_(sourceWidth, sourceHeight, outputWidth, outputHeight) {
  // An empty destination also keeps the look sharp, so a crt request then counts as fallen back.
  if (asked == Look::kCrt && !sharp_.destination().empty() &&
      crtFits(sourceHeight, sharp_.destination().height)) {
    drawn_ = Look::kCrt;
    crt_ = std::make_unique<CrtLook>(sourceWidth, sourceHeight, outputWidth, outputHeight,
                                     sharp_.destination());
  }
}

// Defined here, where CrtLook is a complete type, because unique_ptr must be able to delete it;
// the header only declares it.
MonitorPicture::~MonitorPicture() = default;
MonitorPicture::MonitorPicture(MonitorPicture&&) noexcept = default;
MonitorPicture& MonitorPicture::operator=(MonitorPicture&&) noexcept = default;

void MonitorPicture::draw(const IndexedImage& image, std::uint8_t* out, std::size_t stride) {
  if (crt_ == nullptr) {
    sharp_.draw(image, out, stride);
    return;
  }
  // The sharp path makes its checks in SharpScaler; for crt they must come before CrtLook is given
  // the image.
  if (image.width != sourceWidth() || image.height != sourceHeight() ||
      image.pixels.size() !=
          static_cast<std::size_t>(sourceWidth()) * static_cast<std::size_t>(sourceHeight())) {
    throw std::invalid_argument("MonitorPicture: the picture is not of its source size");
  }
  if (stride < static_cast<std::size_t>(outputWidth()) * 3) {
    throw std::invalid_argument("MonitorPicture: rows overlap (stride too small)");
  }
  crt_->draw(image, out, stride);
}

void MonitorPicture::draw(const IndexedImage& image, RgbImage& out) {
  // Sized first, so that the rows lie packed and the stride passed on is exactly one row.
  out.width = outputWidth();
  out.height = outputHeight();
  out.rgb.resize(static_cast<std::size_t>(outputWidth()) *
                 static_cast<std::size_t>(outputHeight()) * 3);
  draw(image, out.rgb.data(), static_cast<std::size_t>(outputWidth()) * 3);
}

RgbImage drawMonitorPicture(const IndexedImage& image, Look look, int outputWidth,
                            int outputHeight) {
  MonitorPicture picture(look, image.width, image.height, outputWidth, outputHeight);
  RgbImage out;
  picture.draw(image, out);
  return out;
}

}  // namespace pixels
