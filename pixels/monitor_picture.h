// The VGA's picture as the monitor showed it, drawn into an output of any
// size in one of two looks:
//
// - sharp (the default): the picture at 4:3 by pixels::SharpScaler, each dot
//   its exact area, mixed only where a dot's edge crosses a pixel;
// - crt: the monitor itself: the 400 lines the text mode draws, each a
//   visible beam line with a dark gap below it, a slight glow, and the
//   colours as the tube's phosphors give them. A still look, the same at
//   every refresh: no rolling bars, no noise, no flicker.
//
// The crt look needs room for its lines: at least kCrtMinPixelsPerLine
// output pixels for each line of the source. Below that a MonitorPicture
// asked for crt draws sharp instead and says so (fellBack), so that a
// program can tell its user once.
//
// One MonitorPicture is made for one look, one source size and one output
// size; it keeps its tables. Pure: no graphics library, no threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pixels/aspect_scaling.h"
#include "pixels/sharp_scaler.h"
#include "pixels/text_painter.h"

namespace pixels {

enum class Look { kSharp, kCrt };

// "sharp" or "crt" (as the settings spell them), else nothing.
std::optional<Look> lookNamed(std::string_view name);
std::string_view lookName(Look look);

// Output pixels a source line needs in the crt look: a lit line of two
// pixels and a dark gap of one is the least in which a line can be seen.
inline constexpr int kCrtMinPixelsPerLine = 3;

// Whether the crt look fits a picture of sourceHeight lines drawn
// destinationHeight pixels high.
bool crtFits(int sourceHeight, int destinationHeight);

// The line a program says (once) when crt does not fit: why, and what is
// drawn instead.
std::string crtFallbackMessage(int sourceHeight, int destinationHeight);

class CrtLook;

class MonitorPicture {
 public:
  MonitorPicture(Look asked, int sourceWidth, int sourceHeight, int outputWidth, int outputHeight);
  ~MonitorPicture();
  MonitorPicture(MonitorPicture&&) noexcept;
  MonitorPicture& operator=(MonitorPicture&&) noexcept;

  Look asked() const { return asked_; }
  // The look drawn: crt only when it fits.
  Look drawn() const { return drawn_; }
  bool fellBack() const { return asked_ != drawn_; }

  int sourceWidth() const { return sharp_.sourceWidth(); }
  int sourceHeight() const { return sharp_.sourceHeight(); }
  int outputWidth() const { return sharp_.outputWidth(); }
  int outputHeight() const { return sharp_.outputHeight(); }
  // Where the picture goes in the output (the largest centred 4:3
  // rectangle); black around it in both looks.
  const Rect& destination() const { return sharp_.destination(); }

  // As SharpScaler::draw: outputHeight rows of outputWidth RGB triples,
  // `stride` bytes apart.
  void draw(const IndexedImage& image, std::uint8_t* out, std::size_t stride);
  void draw(const IndexedImage& image, RgbImage& out);

 private:
  Look asked_;
  Look drawn_;
  SharpScaler sharp_;
  std::unique_ptr<CrtLook> crt_;
};

// The picture in an output of outputWidth x outputHeight pixels in `look`
// (sharp where crt does not fit).
RgbImage drawMonitorPicture(const IndexedImage& image, Look look, int outputWidth,
                            int outputHeight);

}  // namespace pixels
