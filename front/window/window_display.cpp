#include "front/window/window_display.h"

#include <SDL.h>
#include <SDL_syswm.h>
#if defined(SHOW_WINDOW_X11)
#include <X11/Xutil.h>
#endif

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "front/audio/session_bus.h"

namespace front::window {

namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + SDL_GetError());
}

#if defined(SHOW_WINDOW_X11)
// The one window X errors are watched for, and whether one said it is gone.
// Xlib's own handler would end the process at the first error on it.
std::atomic<unsigned long> watchedWindow{0};
std::atomic<bool> windowLost{false};
XErrorHandler previousHandler = nullptr;

int onXError(Display* display, XErrorEvent* error) {
  const unsigned long window = watchedWindow.load(std::memory_order_acquire);
  const bool aboutIt = window != 0 && error->resourceid == window &&
                       (error->error_code == BadWindow || error->error_code == BadDrawable ||
                        error->error_code >= 128);  // an extension's (GLX) on the same drawable
  if (aboutIt || windowLost.load(std::memory_order_acquire)) {
    windowLost.store(true, std::memory_order_release);
    return 0;
  }
  return previousHandler != nullptr ? previousHandler(display, error) : 0;
}

// The connection to the X server lost (the server gone, or the window's
// client killed, as xkill does). Xlib calls the IO error handler, then the
// display's exit handler, and both of its own end the process at once
// (exit(1), with a line of its own). For SDL's display, once the window is
// watched, the loss is noted, the event wait woken (SDL's wait on a broken
// display goes round without end and without an event), and both return:
// Xlib then marks the display broken, every later call on it returns at
// once, and the window is seen as closed at the next look at it. Any other
// display (SDL's before the window is made, another library's own) keeps
// Xlib's handling.
std::atomic<Display*> watchedDisplay{nullptr};
XIOErrorHandler previousIOHandler = nullptr;

int onXIOError(Display* display) {
  if (display == nullptr || display != watchedDisplay.load(std::memory_order_acquire)) {
    return previousIOHandler != nullptr ? previousIOHandler(display) : 0;
  }
  windowLost.store(true, std::memory_order_release);
  // Nothing of Xlib's is locked but the display's user lock, this thread's
  // own, and the wake-up's request on the broken display returns at once.
  WindowDisplay::wake();
#if !defined(SHOW_WINDOW_X11_IO_EXIT)
  // An Xlib without a display's exit handler ends the process when this
  // returns: it ends now, as a close ends it (the sound device goes with
  // the process).
  std::_Exit(128 + SIGTERM);
#endif
  return 0;
}

#if defined(SHOW_WINDOW_X11_IO_EXIT)
// Xlib takes the display's user lock before it calls the handlers and
// leaves it to whoever goes on: given back here.
void onXIOExit(Display* display, void*) {
  XUnlockDisplay(display);
}
#endif

// Whether the X display named by DISPLAY can be reached at all.
bool xDisplayReachable() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  XCloseDisplay(display);
  return true;
}
#endif

}  // namespace

pixels::Size openingSize(int usableWidth, int usableHeight) {
  if (usableWidth <= 0 || usableHeight <= 0) return {720, 540};
  const int fitWidth = static_cast<int>(std::int64_t{usableWidth} * 9 / 10);
  const int fitHeight = static_cast<int>(std::int64_t{usableHeight} * 9 / 10);
  const int n = std::min(fitWidth / 720, fitHeight / 540);
  if (n >= 1) return {720 * n, 540 * n};
  // The largest 4:3 within the share, whole pixels.
  int width = fitWidth, height = fitWidth * 3 / 4;
  if (height > fitHeight) {
    height = fitHeight;
    width = fitHeight * 4 / 3;
  }
  return {std::max(width, 160), std::max(height, 120)};
}

WindowDisplay::WindowDisplay(const std::string& title, std::optional<pixels::Size> size,
                             WindowLook look)
    : look_(std::move(look)) {
  // SDL's start would autolaunch a session bus where there is none, and
  // leave its daemon behind.
  front::audio::keepOffAutolaunchedBus();
  // The program watches its own signals; SDL would turn SIGINT and SIGTERM
  // into a quit event that comes only at the next look at the queue.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // A window, not a game: the desktop's compositor stays on.
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  SDL_SetHint(SDL_HINT_APP_NAME, title.c_str());
  // With no display SDL falls back on drivers that show nothing to anyone;
  // only a test asks for those by name.
  const auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != 0;
  };
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if (!set("DISPLAY") && !set("WAYLAND_DISPLAY") && !set("SDL_VIDEODRIVER")) {
    throw std::runtime_error("no display to open (neither DISPLAY nor WAYLAND_DISPLAY is set)");
  }
  // With DISPLAY alone, the X server is the one display there is: SDL is
  // given no other to try. (Left to itself it goes on from an X server that
  // cannot be reached to its Wayland driver, whose library prints a line of
  // its own about XDG_RUNTIME_DIR, and on to the offscreen driver.)
  const bool xOnly = !set("SDL_VIDEODRIVER") && !set("WAYLAND_DISPLAY") && !set("WAYLAND_SOCKET");
  if (xOnly) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
#if defined(SHOW_WINDOW_X11)
  // In place before SDL's own, so that SDL chains to it, and puts it back
  // before it closes its connections (where the last errors come).
  windowLost.store(false);
  watchedDisplay.store(nullptr);
  previousHandler = XSetErrorHandler(onXError);
  previousIOHandler = XSetIOErrorHandler(onXIOError);
  x11Handler_ = true;
#endif
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    const std::string error = SDL_GetError();
    close();
#if defined(SHOW_WINDOW_X11)
    if (xOnly && !xDisplayReachable()) {
      throw std::runtime_error("cannot reach the X display \"" +
                               std::string(std::getenv("DISPLAY")) + "\"");
    }
#endif
    throw std::runtime_error("cannot open the display: " + error);
  }
  videoStarted_ = true;
  const std::string driver = SDL_GetCurrentVideoDriver();
  if ((driver == "offscreen" || driver == "dummy" || driver == "evdev") &&
      (asked == nullptr || driver != asked)) {
    close();
    throw std::runtime_error("no display to open: SDL found only its " + driver + " driver");
  }

  // The largest whole-number multiple of the monitor's 720 x 540 that fits
  // the screen comfortably (the window opens in the middle of display 0).
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = SDL_Rect{};
  const pixels::Size opening = size ? *size : openingSize(usable.w, usable.h);
  const int width = opening.width, height = opening.height;
  window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                             height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (window_ == nullptr) {
    close();
    fail("cannot open the window");
  }
  SDL_SetWindowMinimumSize(window_, 160, 120);
  windowId_ = SDL_GetWindowID(window_);
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_TARGETTEXTURE);
  if (renderer_ == nullptr) {
    close();
    fail("cannot draw in the window");
  }
  // The pointer moving over the window is nothing to the show.
  SDL_EventState(SDL_MOUSEMOTION, SDL_IGNORE);

#if defined(SHOW_WINDOW_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window_, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
    x11Window_ = info.info.x11.window;
    watchedWindow.store(x11Window_, std::memory_order_release);
#if defined(SHOW_WINDOW_X11_IO_EXIT)
    XSetIOErrorExitHandler(info.info.x11.display, onXIOExit, nullptr);
#endif
    watchedDisplay.store(info.info.x11.display, std::memory_order_release);
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  }
#endif
  keepAspect();

  // A black text screen (720 x 400 dots) drawn the whole way a picture
  // goes but not shown: the renderer makes its textures and sets up their
  // drawing now, some 20 ms of a software renderer's, rather than when the
  // show's first frame is due, which comes at once.
  last_.width = 720;
  last_.height = 400;
  last_.pixels.assign(std::size_t{720} * 400, 0);
  draw();
  SDL_RenderFlush(renderer_);
}

WindowDisplay::~WindowDisplay() {
  close();
}

void WindowDisplay::close() {
  destroyTextures();
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  renderer_ = nullptr;
  window_ = nullptr;
  if (videoStarted_) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    videoStarted_ = false;
  }
#if defined(SHOW_WINDOW_X11)
  // SDL's connections are closed, and with them whatever errors destroying
  // a window destroyed already brought.
  if (x11Handler_) {
    watchedWindow.store(0, std::memory_order_release);
    watchedDisplay.store(nullptr, std::memory_order_release);
    XSetErrorHandler(previousHandler);
    XSetIOErrorHandler(previousIOHandler);
    x11Handler_ = false;
  }
  x11Window_ = 0;
#endif
}

void WindowDisplay::wake() {
  // Any event ends SDL_WaitEventTimeout; a user event means nothing else.
  SDL_Event event{};
  event.type = SDL_USEREVENT;
  SDL_PushEvent(&event);
}

bool WindowDisplay::destroyedBy(const SDL_Event& event) const {
#if defined(SHOW_WINDOW_X11)
  if (event.type != SDL_SYSWMEVENT || event.syswm.msg == nullptr ||
      event.syswm.msg->subsystem != SDL_SYSWM_X11) {
    return false;
  }
  const XEvent& x = event.syswm.msg->msg.x11.event;
  return x.type == DestroyNotify && x.xdestroywindow.window == x11Window_ && x11Window_ != 0;
#else
  (void)event;
  return false;
#endif
}

bool WindowDisplay::lost() const {
#if defined(SHOW_WINDOW_X11)
  return x11Window_ != 0 && windowLost.load(std::memory_order_acquire);
#else
  return false;
#endif
}

void WindowDisplay::show(const pixels::IndexedImage& image) {
  last_ = image;
  pictureDrawn_ = false;
  ++picturesShown_;
  present();
}

void WindowDisplay::repaint() {
  present();
}

void WindowDisplay::restoreTextures() {
  destroyTextures();
  present();
}

void WindowDisplay::toggleFullscreen() {
  if (window_ == nullptr) return;
  const bool to = !fullscreen_;
  if (SDL_SetWindowFullscreen(window_, to ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) return;
  fullscreen_ = to;
  SDL_ShowCursor(to ? SDL_DISABLE : SDL_ENABLE);
}

void WindowDisplay::keepAspect() {
#if defined(SHOW_WINDOW_X11)
  // Added to the hints SDL set (its minimum size among them), which it
  // reads back itself before it changes any.
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window_ == nullptr || SDL_GetWindowWMInfo(window_, &info) != SDL_TRUE ||
      info.subsystem != SDL_SYSWM_X11) {
    return;
  }
  XSizeHints* hints = XAllocSizeHints();
  if (hints == nullptr) return;
  long supplied = 0;
  if (XGetWMNormalHints(info.info.x11.display, info.info.x11.window, hints, &supplied) == 0) {
    hints->flags = 0;
  }
  hints->flags |= PAspect;
  hints->min_aspect.x = hints->max_aspect.x = 4;
  hints->min_aspect.y = hints->max_aspect.y = 3;
  XSetWMNormalHints(info.info.x11.display, info.info.x11.window, hints);
  XFree(hints);
  XFlush(info.info.x11.display);
#endif
}

void WindowDisplay::present() {
  if (renderer_ == nullptr) return;
  ++presentations_;
  draw();
  SDL_RenderPresent(renderer_);
}

void WindowDisplay::drawPicture() {
  if (!monitor_ || output_ == nullptr || last_.width <= 0 || last_.height <= 0) return;
  monitor_->draw(last_, drawn_);
  ++picturesDrawn_;
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(output_, nullptr, &pixels, &pitch) != 0) return;
  const std::uint8_t* from = drawn_.rgb.data();
  for (int y = 0; y < outputHeight_; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(pixels) +
                                                 static_cast<std::ptrdiff_t>(y) * pitch);
    for (int x = 0; x < outputWidth_; ++x, from += 3) {
      row[x] = 0xFF000000u | static_cast<std::uint32_t>(from[0]) << 16 |
               static_cast<std::uint32_t>(from[1]) << 8 | from[2];
    }
  }
  SDL_UnlockTexture(output_);
  pictureDrawn_ = true;
}

void WindowDisplay::draw() {
  int width = 0, height = 0;
  if (SDL_GetRendererOutputSize(renderer_, &width, &height) != 0) return;
  if (width > 0 && height > 0 && last_.width > 0 && last_.height > 0) {
    if (!monitor_ || monitor_->outputWidth() != width || monitor_->outputHeight() != height ||
        monitor_->sourceWidth() != last_.width || monitor_->sourceHeight() != last_.height) {
      monitor_.emplace(look_.look, last_.width, last_.height, width, height);
      pictureDrawn_ = false;
    }
    // Told at the first picture of the show's drawn sharp (not for the
    // black screen drawn ahead at the size the window opened at, which the
    // desktop may change before the first picture comes).
    if (monitor_->fellBack() && !fallbackSaid_ && picturesShown_ > 0) {
      fallbackSaid_ = true;
      if (look_.fellBack)
        look_.fellBack(pixels::crtFallbackMessage(last_.height, monitor_->destination().height));
    }
    if (output_ == nullptr || outputWidth_ != width || outputHeight_ != height) {
      destroyTextures();
      output_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                  width, height);
      picture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                   width, height);
      if (output_ == nullptr || picture_ == nullptr) destroyTextures();
      if (output_ != nullptr) {
        outputWidth_ = width;
        outputHeight_ = height;
        // Copied one to one: nearest sampling keeps it so should a renderer
        // ever round a coordinate.
        SDL_SetTextureScaleMode(output_, SDL_ScaleModeNearest);
        SDL_SetTextureScaleMode(picture_, SDL_ScaleModeNearest);
      }
    }
    if (!pictureDrawn_ && output_ != nullptr) {
      drawPicture();
      // Into the target texture, which the output is then drawn from. (A
      // streaming texture copied straight to a GL window can bring down
      // Mesa's software rasteriser when another program destroys the window
      // meanwhile, as seen under Xvfb: its threads write on into the
      // window's freed buffer. Through a target texture, as the window has
      // always drawn, they do not.)
      SDL_SetRenderTarget(renderer_, picture_);
      SDL_RenderCopy(renderer_, output_, nullptr, nullptr);
      SDL_SetRenderTarget(renderer_, nullptr);
    }
  }
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (picture_ != nullptr && pictureDrawn_) SDL_RenderCopy(renderer_, picture_, nullptr, nullptr);
}

void WindowDisplay::destroyTextures() {
  if (output_ != nullptr) SDL_DestroyTexture(output_);
  if (picture_ != nullptr) SDL_DestroyTexture(picture_);
  output_ = picture_ = nullptr;
  outputWidth_ = outputHeight_ = 0;
  pictureDrawn_ = false;
}

pixels::Rect WindowDisplay::destination() const {
  return monitor_ ? monitor_->destination() : pixels::Rect{};
}

pixels::Look WindowDisplay::lookDrawn() const {
  return monitor_ ? monitor_->drawn() : look_.look;
}

pixels::RgbImage WindowDisplay::capture() {
  pixels::RgbImage image;
  if (renderer_ == nullptr) return image;
  draw();
  // What the renderer's target holds now (its whole viewport), as RGB.
  int width = 0, height = 0;
  if (SDL_GetRendererOutputSize(renderer_, &width, &height) != 0 || width <= 0 || height <= 0) {
    return image;
  }
  image.rgb.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB24, image.rgb.data(),
                           width * 3) != 0) {
    image.rgb.clear();
    return image;
  }
  image.width = width;
  image.height = height;
  return image;
}

}  // namespace front::window
