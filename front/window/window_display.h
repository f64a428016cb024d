// The desktop window the VGA's picture is shown in.
//
// Each picture (the text screen drawn by pixels/) goes into a streaming
// texture of its own size, and is shown at the monitor's 4:3 by the plan of
// pixels/aspect_scaling.h: drawn into a target texture the whole-number
// scale bigger with nearest sampling, then that texture stretched to the
// 4:3 rectangle with linear sampling, black around it. Nothing waits for
// the monitor's vertical retrace, so drawing never holds up the machine.
//
// The window opens at about two thirds of the screen's height, at 4:3, in
// the middle of the screen; it can be resized, and switched to the whole
// screen (the desktop's own mode, no mode change) and back.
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
#include <optional>
#include <string>

#include "pixels/aspect_scaling.h"
#include "pixels/text_painter.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

namespace front::window {

class WindowDisplay {
 public:
  // Opens SDL's video and the window. Throws std::runtime_error (one line:
  // what failed and SDL's word for it) when there is no display to open;
  // with DISPLAY alone set (SDL is then given its X11 driver only), one
  // that names it when its X server cannot be reached.
  // `size` opens the window at that size instead of the screen's share (a
  // test's: on the offscreen driver a GL renderer draws into a buffer of
  // the size the window opened at, which a resize can only shrink into).
  explicit WindowDisplay(const std::string& title, std::optional<pixels::Size> size = {});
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

  // The plan of the last picture drawn, in the renderer's pixels.
  const pixels::ScalePlan& plan() const { return plan_; }

  // A screenshot of the window: its whole output as it presents the last
  // picture, and the picture at the whole-number scale (the target texture)
  // before the stretch to 4:3. A GL window's output is undefined once it is
  // presented, so the capture draws the picture again as the window does,
  // reads it back and presents nothing: what is shown stays as it was.
  // Before the first picture both show the window's black text screen;
  // with the window closed, both are empty.
  struct Capture {
    pixels::RgbImage output;
    pixels::RgbImage wholeNumberStage;
  };
  Capture capture();

  // Closes the window and SDL's video (also done when destroyed).
  void close();

 private:
  void upload();
  void present();
  // Draws the last picture into the output, not yet presented.
  void draw();

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* picture_ = nullptr;  // the dots, nearest sampling
  SDL_Texture* scaled_ = nullptr;   // the whole-number scale, linear sampling
  int pictureWidth_ = 0, pictureHeight_ = 0;
  int scaledWidth_ = 0, scaledHeight_ = 0;
  pixels::IndexedImage last_;
  pixels::ScalePlan plan_;
  std::uint32_t windowId_ = 0;
  unsigned long x11Window_ = 0;
  bool x11Handler_ = false;  // the X error handler is in place
  std::uint64_t picturesShown_ = 0;
  std::uint64_t presentations_ = 0;
  bool fullscreen_ = false;
  bool videoStarted_ = false;
};

}  // namespace front::window
