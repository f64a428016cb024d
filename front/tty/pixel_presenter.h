// The show's frames as the VGA's own picture, in a terminal that draws
// pictures: each frame painted as the VGA paints it (9-dot cells, the 8 x 16
// font, the palette), scaled to the terminal's cells by the monitor picture
// (4:3 within them when they allow, centred on black) and sent as one
// kitty graphics image, replaced in place, or as a sixel picture in the 16
// colours. A frame that looks as the one shown (blink phase included) gives
// no bytes at all. The cursor is not drawn, as the text show does not draw
// it: the terminal's own is hidden.
//
// Bytes out only: the Presenter writes them, on the refreshes' timeline.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "front/terminal/kitty_image.h"
#include "front/terminal/sixel_image.h"
#include "front/tty/terminal_graphics.h"
#include "pixels/font.h"
#include "pixels/monitor_picture.h"
#include "platform/video_board.h"

namespace front::tty {

class PixelPresenter {
 public:
  PixelPresenter(PixelProtocol protocol, pixels::Font font,
                 pixels::Look look = pixels::Look::kSharp);

  PixelProtocol protocol() const { return protocol_; }

  // Replaces `out` with what brings the terminal up to date with `frame`
  // in `area` (empty when it shows that already). `full`: the terminal
  // shows nothing of ours (a start, a resize, a resume): it is cleared and
  // the picture drawn whole.
  void render(const pc::VideoFrame& frame, bool textVisible, const PictureArea& area, bool full,
              bool synchronizedOutput, std::string& out);

  // What takes the picture off the terminal again.
  std::string removal() const;

  // The crt look asked for did not fit the last picture and it was drawn
  // sharp: what to say about it, else nothing.
  std::optional<std::string> crtFallback() const;

 private:
  PixelProtocol protocol_;
  pixels::Font font_;
  pixels::Look look_;
  std::unique_ptr<pixels::MonitorPicture> picture_;
  PictureArea pictureArea_;
  pixels::IndexedImage painted_;
  pixels::IndexedImage shown_;
  bool valid_ = false;
  pixels::RgbImage rgb_;
  terminal::KittyImage kitty_;
  terminal::SixelImage sixel_;
};

}  // namespace front::tty
