// The desktop window the VGA's picture is shown in.
//
// Each picture (the text screen drawn by pixels/) is drawn by a
// pixels::MonitorPicture at the renderer's real output size (the
// drawable's own pixels on a HiDPI screen), in the look asked for, into a
// streaming texture of that size, which is copied one to one into a target
// texture of the same size, and that to the output: the graphics card
// scales nothing, so what the window shows is exactly the software picture,
// every dot its exact area. The picture is drawn only when a new one comes
// or the output's size changes (the MonitorPicture is kept for its size); a
// repaint of the same picture copies the target texture again. Nothing
// waits for the monitor's vertical retrace, so drawing never holds up the
// machine.
//
// (The usual way on a graphics card, a whole-number enlargement with
// nearest sampling and then a linear step to the size, does not give the
// same picture: the linear step mixes two neighbouring pixels with the
// bilinear weights of its sample point, which differ from the exact areas
// the dots cover by up to a quarter of the mix, far beyond the one level a
// renderer's rounding may differ by. Drawn in software at the output's
// size, the picture is exact on every renderer.)
//
// The window opens at the largest whole-number multiple of 720 x 540 that
// fits in 90 % of the screen's usable area (smaller screens: the largest
// 4:3 that fits there), in the middle of the screen, so that it opens
// sharp. It can be resized freely and keeps 4:3 where the desktop lets it
// (under X11 the window manager is asked to, with aspect hints; elsewhere,
// and in any other shape, the picture is at 4:3 with black bars), and
// switched to the whole screen (the desktop's own mode, no mode change) and
// back.
//
// A window that some other program destroys outright (not a close asked
// for, which SDL reports) is seen as closed too: the X errors that SDL's
// next calls on it meet are taken instead of ending the process. So is a
// connection to the X server that is lost (the server gone, or the window's
// program cut off from it, as xkill does): Xlib is kept from ending the
// process, the event wait is woken, and the broken display answers every
// later call at once.
//
// SDL's start launches no session bus where there is none (see
// front/audio/session_bus.h).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "pixels/aspect_scaling.h"
#include "pixels/monitor_picture.h"
#include "pixels/text_painter.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

namespace front::window {

// The size the window opens at on a screen whose usable area (the desktop
// less its panels) is usableWidth x usableHeight: the largest whole-number
// multiple of 720 x 540 within 90 % of it, or when not even 720 x 540 fits,
// the largest 4:3 there (never under 160 x 120). No usable area known:
// 720 x 540.
pixels::Size openingSize(int usableWidth, int usableHeight);

// How the window draws its picture: the look, and what to tell (once, the
// first time the window is too small for it) when crt is drawn sharp.
struct WindowLook {
  pixels::Look look = pixels::Look::kSharp;
  std::function<void(const std::string& line)> fellBack;
};

class WindowDisplay {
 public:
  // Opens SDL's video and the window. Throws std::runtime_error (one line:
  // what failed and SDL's word for it) when there is no display to open;
  // with DISPLAY alone set (SDL is then given its X11 driver only), one
  // that names it when its X server cannot be reached.
  // `size` opens the window at that size instead of the screen's share (a
  // test's: on the offscreen driver a GL renderer draws into a buffer of
  // the size the window opened at, which a resize can only shrink into).
  explicit WindowDisplay(const std::string& title, std::optional<pixels::Size> size = {},
                         WindowLook look = {});
  ~WindowDisplay();
  WindowDisplay(const WindowDisplay&) = delete;
  WindowDisplay& operator=(const WindowDisplay&) = delete;

  // Shows a new picture.
  void show(const pixels::IndexedImage& image);
  // Shows the last picture again (the window was resized or uncovered).
  void repaint();
  // After the graphics device lost its textures: made again, and repainted.
  void restoreTextures();
  void toggleFullscreen();
  bool fullscreen() const { return fullscreen_; }

  // Wakes the event wait from any thread (a signal's watcher).
  static void wake();

  // The window's id, to tell its events.
  std::uint32_t windowId() const { return windowId_; }
  // Whether the event (an SDL_SYSWMEVENT) says the window was destroyed.
  bool destroyedBy(const SDL_Event& event) const;
  // The window was destroyed by someone else (seen in an X error), or the
  // connection to the X server was lost.
  bool lost() const;

  // Pictures uploaded, and presentations (each upload and each repaint).
  std::uint64_t picturesShown() const { return picturesShown_; }
  std::uint64_t presentations() const { return presentations_; }

  // Pictures drawn by the MonitorPicture (a new picture, or a new size).
  std::uint64_t picturesDrawn() const { return picturesDrawn_; }

  // The last picture drawn: the output's size, where the picture is in it,
  // and the look drawn (sharp where crt does not fit). Before the first
  // draw, an empty output.
  pixels::Size outputSize() const { return {outputWidth_, outputHeight_}; }
  pixels::Rect destination() const;
  pixels::Look lookDrawn() const;

  // A screenshot of the window: its whole output as it presents the last
  // picture. A GL window's output is undefined once it is presented, so the
  // capture draws the picture again as the window does, reads it back and
  // presents nothing: what is shown stays as it was. Before the first
  // picture it shows the window's black text screen; with the window
  // closed, it is empty.
  pixels::RgbImage capture();

  // Closes the window and SDL's video (also done when destroyed).
  void close();

 private:
  void present();
  // Draws the last picture into the output, not yet presented: into the
  // texture first where it is new or the output's size changed.
  void draw();
  // The MonitorPicture's drawing of the last picture into the texture.
  void drawPicture();
  // Asks the window manager to keep the window at 4:3 (X11 only).
  void keepAspect();
  void destroyTextures();

  WindowLook look_;
  bool fallbackSaid_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* output_ = nullptr;   // the picture at the output's size, streamed
  SDL_Texture* picture_ = nullptr;  // the same, the target it is drawn into
  int outputWidth_ = 0, outputHeight_ = 0;
  pixels::IndexedImage last_;
  bool pictureDrawn_ = false;  // the last picture is in the target texture
  std::optional<pixels::MonitorPicture> monitor_;
  pixels::RgbImage drawn_;  // the MonitorPicture's output, as RGB
  std::uint32_t windowId_ = 0;
  unsigned long x11Window_ = 0;
  bool x11Handler_ = false;  // the X error handler is in place
  std::uint64_t picturesShown_ = 0;
  std::uint64_t presentations_ = 0;
  std::uint64_t picturesDrawn_ = 0;
  bool fullscreen_ = false;
  bool videoStarted_ = false;
};

}  // namespace front::window
