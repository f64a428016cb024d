// The page's canvas as the program draws it: the last picture of the screen
// at the canvas's own device pixels, drawn by pixels::MonitorPicture in the
// page's look (sharp unless the address asks for crt), 4 bytes a pixel, for
// the page to put on the canvas as it is (no scaling by the browser).
//
// The MonitorPicture is made again only when the canvas's size changes, so
// a new picture at the same size costs one draw. Where crt does not fit the
// canvas it is drawn sharp, and the line that says so is given once, the
// first time it happens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "pixels/monitor_picture.h"
#include "pixels/text_painter.h"

namespace front::web {

class CanvasPicture {
 public:
  explicit CanvasPicture(pixels::Look look = pixels::Look::kSharp) : look_(look) {}

  pixels::Look look() const { return look_; }

  // The picture to draw from now on (copied).
  void setPicture(const pixels::IndexedImage& image) { image_ = image; }
  bool hasPicture() const { return !image_.pixels.empty(); }

  // The picture in a canvas of width x height pixels: height rows of width
  // pixels (R, G, B, 255), black around the 4:3. Empty before the first
  // picture and for a canvas without pixels.
  std::span<const std::uint8_t> draw(int width, int height);

  // The line about crt drawn sharp, once: the first call after the first
  // fallback gives it, the others nothing.
  std::optional<std::string> takeFallbackNotice();

 private:
  pixels::Look look_;
  pixels::IndexedImage image_;
  std::optional<pixels::MonitorPicture> monitor_;
  std::unique_ptr<std::uint8_t[]> rgba_;
  std::size_t rgbaSize_ = 0;
  std::optional<std::string> fallback_;
  bool fallbackTold_ = false;
};

}  // namespace front::web
