// Pictures of the show: the screen drawn with the PC's font, 720 x 400 for
// the 80 x 25 text screen. A PNG of the last frame, and an animated GIF with
// one frame per change of what the monitor shows, each with its true
// duration. Either one pixel a dot (the PNG says how the dots are shaped),
// or at the monitor's 4:3, 720 x 540, drawn as the window draws it (sharp,
// or in the crt look); either of them a whole number of times as big. And the program's icon, drawn
// from the show's first frame.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "pixels/aspect_scaling.h"
#include "pixels/font.h"
#include "pixels/monitor_picture.h"
#include "pixels/text_painter.h"
#include "recorder/show_recording.h"
#include "recorder/writer.h"

namespace recorder {

// The GIF holds the last frame this long before it starts again.
inline constexpr std::int64_t kFinalHoldRefreshes = 3 * 70;

// How a picture's pixels stand to what the monitor showed.
enum class PictureAspect : std::uint8_t {
  kDots,     // one pixel a dot of the VGA: 720 x 400
  kMonitor,  // square pixels at the monitor's 4:3: 720 x 540
};

// The largest whole-number size the pictures are drawn at.
inline constexpr int kLargestPictureScale = 4;

// The size of a picture of width x height dots at kMonitor, `scale` times
// as big: pixels::monitorSize times scale (1440 x 1080 for the text screen
// at 2). `scale` is 1 to kLargestPictureScale.
pixels::Size monitorPictureSize(int width, int height, int scale);
// What draws pictures of width x height dots at kMonitor, `scale` times as
// big, in `look`: a pixels::MonitorPicture of monitorPictureSize, exactly as
// the window draws them in an output of that size.
pixels::MonitorPicture monitorDrawing(int width, int height, int scale,
                                      pixels::Look look = pixels::Look::kSharp);
// One picture drawn so.
pixels::RgbImage monitorPicture(const pixels::IndexedImage& image, int scale = 1,
                                pixels::Look look = pixels::Look::kSharp);
// When the crt look does not fit the text screen (720 x 400) at `scale`:
// the line that says so (pixels::crtFallbackMessage); else nothing.
std::optional<std::string> lookFallback(pixels::Look look, int scale);
// Each dot `scale` x `scale` pixels of its colour (nearest).
pixels::IndexedImage enlargedDots(const pixels::IndexedImage& image, int scale);

// The last frame, with blinking text and the cursor in their "on" half.
pixels::IndexedImage lastPicture(const Recording& recording, const pixels::Font& font);
pixels::IndexedImage lastPicture(const pc::VideoFrame& frame, const pixels::Font& font);

// The image as an 8-bit palette PNG (the 64 colours of the VGA's colour
// table), one pixel a dot: its pHYs chunk says the pixels are 27:20 (1.35)
// times as many to the unit across as down, so that a viewer that heeds it
// shows the 720 x 400 text screen at 4:3. Throws std::runtime_error when
// the encoder fails.
std::string pngFile(const pixels::IndexedImage& image);
// A picture of square pixels as an 8-bit RGB PNG (pHYs 1:1).
std::string pngFile(const pixels::RgbImage& image);
// The image as a PNG at `aspect`, `scale` times as big: at kMonitor the
// monitorPicture in `look`, at kDots the enlargedDots (their pHYs still
// 27:20; the look is for kMonitor only).
std::string pngFile(const pixels::IndexedImage& image, PictureAspect aspect, int scale = 1,
                    pixels::Look look = pixels::Look::kSharp);

// The show as an animated GIF, looping. A frame starts at the refresh that
// first shows it; its delay runs to the next change, in hundredths of a
// second counted from the first refresh, so the delays add up to the show's
// length without drift. Blinking text and a visible cursor blink as on the
// VGA. A change that would last under 2 hundredths (which viewers stretch)
// is merged into the next. At kMonitor each frame is drawn as the window
// draws it in `look`, with a colour table of its own for the mixed colours
// where dots meet. Each frame `scale` times as big, as pngFile draws it.
// Throws std::runtime_error when the encoder fails.
// The colours of a frame at kMonitor are exact where there are at most 256
// of them (the sharp look's mixes where dots meet); the crt look's many
// shades are shared out among 256, each channel's lowest bits dropped until
// they fit, each colour kept shown as the mean of those it stands for.
class GifWriter final : public ShowWriter {
 public:
  GifWriter(ByteSink& out, const pixels::Font& font, PictureAspect aspect = PictureAspect::kDots,
            int scale = 1, pixels::Look look = pixels::Look::kSharp);
  ~GifWriter() override;
  GifWriter(const GifWriter&) = delete;
  GifWriter& operator=(const GifWriter&) = delete;

  void frameShown(std::int64_t refresh, pc::Clocks at, const pc::VideoFrame& frame) override;
  void end(const ShowEnd& end) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};
// The whole GIF of a kept recording.
std::string gifFile(const Recording& recording, const pixels::Font& font,
                    PictureAspect aspect = PictureAspect::kDots, int scale = 1,
                    pixels::Look look = pixels::Look::kSharp);

// The program's icon: the title lines of the show's first frame (the
// label's name, web and e-mail addresses, where the animation starts them),
// as the monitor showed them (at 4:3), as large as fits in a square of
// `size` pixels, on black. Throws std::runtime_error when the recording has
// no frame with text.
pixels::RgbImage iconPicture(const Recording& recording, const pixels::Font& font, int size = 256);
// The same from that frame.
pixels::RgbImage iconPicture(const pc::VideoFrame& first, const pixels::Font& font, int size = 256);

// Writes, at the end, the PNG of the last frame (lastPicture) at `aspect`,
// as pngFile draws it.
class LastPictureWriter final : public ShowWriter {
 public:
  LastPictureWriter(ByteSink& out, const pixels::Font& font,
                    PictureAspect aspect = PictureAspect::kDots, int scale = 1,
                    pixels::Look look = pixels::Look::kSharp);
  void end(const ShowEnd& end) override;

 private:
  ByteSink& out_;
  const pixels::Font& font_;
  PictureAspect aspect_;
  int scale_;
  pixels::Look look_;
};

// Writes, at the end, the icon's PNG (iconPicture), keeping only the first
// frame with text. Throws std::runtime_error at the end when none came.
class IconWriter final : public ShowWriter {
 public:
  IconWriter(ByteSink& out, const pixels::Font& font);
  void framePublished(const pc::VideoFrame& frame) override;
  void end(const ShowEnd& end) override;

 private:
  ByteSink& out_;
  const pixels::Font& font_;
  std::unique_ptr<pc::VideoFrame> first_;
};

}  // namespace recorder
