#include "front/window/window_display.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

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

WindowDisplay::WindowDisplay(const std::string& title, std::optional<pixels::Size> size) {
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

  // About two thirds of the screen's height, at 4:3.
  int height = 540;
  SDL_DisplayMode mode{};
  if (SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.h > 0)
    height = std::max(200, mode.h * 2 / 3);
  int width = (height * 4 + 1) / 3;
  if (size) {
    width = size->width;
    height = size->height;
  }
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

  // A black text screen (720 x 400 dots) drawn the whole way a picture
  // goes but not shown: the renderer makes its textures and sets up their
  // drawing now, some 20 ms of a software renderer's, rather than when the
  // show's first frame is due, which comes at once.
  last_.width = 720;
  last_.height = 400;
  last_.pixels.assign(std::size_t{720} * 400, 0);
  upload();
  draw();
  SDL_RenderFlush(renderer_);
}

WindowDisplay::~WindowDisplay() {
  close();
}

void WindowDisplay::close() {
  if (scaled_ != nullptr) SDL_DestroyTexture(scaled_);
  if (picture_ != nullptr) SDL_DestroyTexture(picture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  scaled_ = picture_ = nullptr;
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
  ++picturesShown_;
  upload();
  present();
}

void WindowDisplay::repaint() {
  present();
}

void WindowDisplay::restoreTextures() {
  if (scaled_ != nullptr) SDL_DestroyTexture(scaled_);
  if (picture_ != nullptr) SDL_DestroyTexture(picture_);
  scaled_ = picture_ = nullptr;
  pictureWidth_ = pictureHeight_ = scaledWidth_ = scaledHeight_ = 0;
  upload();
  present();
}

void WindowDisplay::toggleFullscreen() {
  if (window_ == nullptr) return;
  const bool to = !fullscreen_;
  if (SDL_SetWindowFullscreen(window_, to ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) return;
  fullscreen_ = to;
  SDL_ShowCursor(to ? SDL_DISABLE : SDL_ENABLE);
}

void WindowDisplay::upload() {
  if (renderer_ == nullptr || last_.width <= 0 || last_.height <= 0) return;
  if (picture_ == nullptr || pictureWidth_ != last_.width || pictureHeight_ != last_.height) {
    if (picture_ != nullptr) SDL_DestroyTexture(picture_);
    picture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                 last_.width, last_.height);
    if (picture_ == nullptr) return;
    SDL_SetTextureScaleMode(picture_, SDL_ScaleModeNearest);
    pictureWidth_ = last_.width;
    pictureHeight_ = last_.height;
  }
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(picture_, nullptr, &pixels, &pitch) != 0) return;
  const auto& table = pixels::colourTable();
  for (int y = 0; y < last_.height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(pixels) +
                                                 static_cast<std::ptrdiff_t>(y) * pitch);
    for (int x = 0; x < last_.width; ++x) {
      const pc::Rgb c = table[last_.at(x, y) & 0x3F];
      row[x] = 0xFF000000u | static_cast<std::uint32_t>(c.r) << 16 |
               static_cast<std::uint32_t>(c.g) << 8 | c.b;
    }
  }
  SDL_UnlockTexture(picture_);
}

void WindowDisplay::present() {
  if (renderer_ == nullptr) return;
  ++presentations_;
  draw();
  SDL_RenderPresent(renderer_);
}

void WindowDisplay::draw() {
  int width = 0, height = 0;
  if (SDL_GetRendererOutputSize(renderer_, &width, &height) != 0) return;
  plan_ = pixels::planScaling(pictureWidth_, pictureHeight_, width, height);
  const pixels::Rect& d = plan_.destination;
  const bool drawn = picture_ != nullptr && !d.empty();
  if (drawn && (scaled_ == nullptr || scaledWidth_ != plan_.scaledWidth ||
                scaledHeight_ != plan_.scaledHeight)) {
    if (scaled_ != nullptr) SDL_DestroyTexture(scaled_);
    scaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                plan_.scaledWidth, plan_.scaledHeight);
    scaledWidth_ = plan_.scaledWidth;
    scaledHeight_ = plan_.scaledHeight;
    if (scaled_ != nullptr) SDL_SetTextureScaleMode(scaled_, SDL_ScaleModeLinear);
  }
  // The whole-number step into the target texture, then the stretch to
  // 4:3 onto black.
  if (drawn && scaled_ != nullptr) {
    SDL_SetRenderTarget(renderer_, scaled_);
    SDL_RenderCopy(renderer_, picture_, nullptr, nullptr);
  }
  SDL_SetRenderTarget(renderer_, nullptr);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (drawn && scaled_ != nullptr) {
    const SDL_Rect to{d.x, d.y, d.width, d.height};
    SDL_RenderCopy(renderer_, scaled_, nullptr, &to);
  }
}

WindowDisplay::Capture WindowDisplay::capture() {
  Capture c;
  if (renderer_ == nullptr) return c;
  draw();
  // What the renderer's target holds now (its whole viewport), as RGB.
  const auto read = [this](int width, int height) {
    pixels::RgbImage image;
    if (width <= 0 || height <= 0) return image;
    image.rgb.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB24, image.rgb.data(),
                             width * 3) != 0) {
      image.rgb.clear();
      return image;
    }
    image.width = width;
    image.height = height;
    return image;
  };
  int width = 0, height = 0;
  if (SDL_GetRendererOutputSize(renderer_, &width, &height) == 0) c.output = read(width, height);
  if (scaled_ != nullptr && picture_ != nullptr && SDL_SetRenderTarget(renderer_, scaled_) == 0) {
    c.wholeNumberStage = read(scaledWidth_, scaledHeight_);
    SDL_SetRenderTarget(renderer_, nullptr);
  }
  return c;
}

}  // namespace front::window
