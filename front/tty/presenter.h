// Shows the machine's refreshes on the session's terminal.
//
// At each of the VGA's 70 Hz refreshes (on the machine's own thread) the
// frame goes to the ScreenRenderer, which writes only what changed, in one
// write() per refresh; a refresh that changes nothing writes nothing and
// costs nothing. A resize or a resume repaints at the next refresh; the
// blink phase follows the refresh count (16 refreshes on, 16 off). While the
// machine sleeps for a key, the presenter asks it for the refreshes it needs
// anyway: a repaint asked for, and the blink phase's changes while blinking
// text is on the screen. Nothing is written while the session does not hold
// the terminal (before enter, while suspended, after restore), and nothing
// at all without a terminal.
//
// With pixels asked for (usePixels), the first refresh drawn decides, from
// what the terminal said, whether the frames are drawn as the VGA's own
// picture (see PixelPresenter) or as text; the picture is taken off the
// terminal by every restore.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "front/terminal/screen_renderer.h"
#include "front/tty/pixel_presenter.h"
#include "front/tty/terminal_graphics.h"
#include "front/tty/terminal_session.h"
#include "platform/machine/machine.h"

namespace front::tty {

class Presenter final : public pc::RefreshListener {
 public:
  // The colour depth from the environment (TERM, COLORTERM, NO_COLOR).
  explicit Presenter(TerminalSession& session);
  Presenter(TerminalSession& session, terminal::ColourDepth depth);

  void refresh(const pc::Refresh& r) override;
  std::optional<std::int64_t> refreshWanted(std::int64_t from) override;

  // Draws `frame` now as refresh `index` shows it (tests, and a demo that
  // has no machine).
  void show(const pc::VideoFrame& frame, std::int64_t index = 0);

  // Before the first refresh: draw in pixels where the terminal can (the
  // session asks it, askForGraphics, before it is entered), in `look`. A crt
  // look that the picture is too small for is drawn sharp, and said once on
  // the normal screen, as `program` says things.
  void usePixels(PixelsChoice choice, pixels::Look look = pixels::Look::kSharp,
                 std::string program = "intro");
  // What the frames are drawn with; kNone (text) until decided.
  PixelProtocol pixelProtocol() const {
    return pixels_ != nullptr ? pixels_->protocol() : PixelProtocol::kNone;
  }

  terminal::ColourDepth depth() const { return depth_; }
  // Bytes written to the terminal so far.
  std::uint64_t bytesWritten() const { return bytesWritten_; }

 private:
  void draw(const pc::VideoFrame& frame, std::int64_t index, bool changed);
  void decidePixels();

  TerminalSession& session_;
  terminal::ColourDepth depth_;
  bool noColour_ = false;  // NO_COLOR: no colour sequences
  bool plain_;             // the terminal takes no escape sequence: nothing is drawn
  terminal::ScreenRenderer renderer_;
  std::string out_;
  bool lastBlink_ = true;
  bool blinking_ = false;  // the frame shown has blinking cells
  TerminalSize size_{};
  bool sizeKnown_ = false;
  bool fresh_ = false;   // the terminal shows the last frame drawn
  bool broken_ = false;  // the terminal refused a write
  std::uint64_t bytesWritten_ = 0;
  PixelsChoice pixelsChoice_ = PixelsChoice::kOff;
  pixels::Look look_ = pixels::Look::kSharp;
  bool pixelsDecided_ = false;
  std::string program_ = "intro";
  bool fallbackSaid_ = false;
  std::unique_ptr<PixelPresenter> pixels_;
  terminal::TerminalReplies::Graphics graphics_;
  PictureArea area_;
};

}  // namespace front::tty
