// The window's pixels read back, on SDL's offscreen video driver: the show
// runs on the machine with the window attached, and at the animation's
// first frame, its last frame with the prompt and the credits page the
// window's capture is held against pixels::MonitorPicture's own picture of
// the same refresh at the window's size: at whole-number sizes, at sizes
// between them and in a window of another shape (black bars). Then the crt
// look: drawn where the window is tall enough for its lines, sharp below
// that, said once. Once with SDL's own software renderer, and once with
// each GL renderer the offscreen driver can give here (through EGL, with
// Mesa's software rasteriser); a renderer SDL cannot give is skipped.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "front/window/window_display.h"
#include "front/window/window_front.h"
#include "pixels/aspect_scaling.h"
#include "pixels/font.h"
#include "pixels/monitor_picture.h"
#include "pixels/text_painter.h"
#include "platform/machine/machine.h"
#include "program_frame/program_frame.h"

namespace front::window {
namespace {

// The sizes the window is held at, the largest first: the GL renderers on
// the offscreen driver keep the buffer the window was made with, which a
// resize can only shrink into. Whole-number multiples of 720 x 540, the
// sizes between (1067 x 800 is 1.48 times across and 2 down), and shapes
// wider and taller than 4:3.
struct WindowSize {
  int width, height;
};
constexpr WindowSize kSizes[] = {{2880, 2160}, {1440, 1080}, {720, 540},  {1067, 800},
                                 {1500, 1125}, {1366, 768},  {1000, 400}, {600, 700}};

// How two pictures of one size differ: the largest difference in any colour
// of any pixel, and the pixels that differ at all.
struct Difference {
  int largest = 0;
  long pixels = 0;
  friend bool operator==(const Difference&, const Difference&) = default;
};
Difference difference(const pixels::RgbImage& a, const pixels::RgbImage& b) {
  Difference d;
  if (a.width != b.width || a.height != b.height) return Difference{256, -1};
  for (std::size_t i = 0; i < a.rgb.size(); i += 3) {
    int most = 0;
    for (std::size_t c = i; c < i + 3; ++c) most = std::max(most, std::abs(a.rgb[c] - b.rgb[c]));
    d.largest = std::max(d.largest, most);
    if (most != 0) ++d.pixels;
  }
  return d;
}

// Whether any cell of the frame's row shows a character.
bool rowHasText(const pc::VideoFrame& frame, int row) {
  for (int column = 0; column < frame.columns; ++column) {
    const std::uint8_t c = frame.cell(row, column).character;
    if (c != 0x00 && c != 0x20 && c != 0xFF) return true;
  }
  return false;
}
bool hasText(const pc::VideoFrame& frame) {
  for (int row = 0; row < frame.rows; ++row) {
    if (rowHasText(frame, row)) return true;
  }
  return false;
}

// The pictures a viewer of the show would stop at. The refreshes come after
// the window's own, so the window has just drawn the refresh's frame.
class Moments final : public pc::RefreshListener {
 public:
  // The prompt, "Press a key...", is on row 23 (22 from 0): nothing else
  // the show draws before the credits page reaches that row.
  static constexpr int kPromptRow = 22;

  Moments(const pixels::Font& font,
          std::function<void(const char*, const pixels::IndexedImage&)> check)
      : font_(font), check_(std::move(check)) {}

  struct CreditsSeen {};

  void refresh(const pc::Refresh& r) override {
    if (!r.changed) return;
    const pc::VideoFrame& frame = *r.frame;
    const bool text = hasText(frame);
    const char* moment = nullptr;
    bool credits = false;
    // The animation's first frame is the first picture that is not blank;
    // each of its frames is on the screen for about seven refreshes, so
    // every one of them is seen.
    if (text && picturesWithText_ == 0) moment = "the first frame";
    if (text) ++picturesWithText_;
    // The last frame of the animation with the prompt under it: the picture
    // the show waits at for a key.
    if (!promptSeen_ && rowHasText(frame, kPromptRow)) {
      promptSeen_ = true;
      animationFrames_ = picturesWithText_ - 1;
      moment = "the last frame with the prompt";
    } else if (promptSeen_ && text && !rowHasText(frame, kPromptRow)) {
      moment = "the credits page";
      credits = true;
    }
    if (moment == nullptr) return;
    pixels::paintFrame(frame, font_, pixels::blinkPhaseAtRefresh(r.index), picture_);
    check_(moment, picture_);
    ++checked_;
    if (credits) throw CreditsSeen{};  // the rest of the show is not looked at
  }

  int checked() const { return checked_; }
  int animationFrames() const { return animationFrames_; }

 private:
  const pixels::Font& font_;
  std::function<void(const char*, const pixels::IndexedImage&)> check_;
  pixels::IndexedImage picture_;
  int picturesWithText_ = 0;
  int animationFrames_ = 0;
  bool promptSeen_ = false;
  int checked_ = 0;
};

class WindowPixelsTest : public ::testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() {
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    // The GL renderers' rasteriser takes a thread for each core unless
    // told: two are plenty, and leave the machine to the other tests.
    ::setenv("LP_NUM_THREADS", "2", 0);
    font_ = new pixels::Font(pixels::loadFont(pixels::defaultFontPath()));
  }
  static void TearDownTestSuite() { delete font_; }

  void SetUp() override { ::setenv("SDL_RENDER_DRIVER", GetParam(), 1); }
  void TearDown() override { display_.reset(); }

  // The window opened at `size` in `look`; false (the test skipped) where
  // SDL gives another renderer.
  bool open(pixels::Size size, WindowLook look = {}) {
    display_ = std::make_unique<WindowDisplay>("window pixels test", size, std::move(look));
    window_ = SDL_GetWindowFromID(display_->windowId());
    SDL_RendererInfo info{};
    EXPECT_EQ(SDL_GetRendererInfo(SDL_GetRenderer(window_), &info), 0) << SDL_GetError();
    return std::string(info.name) == GetParam();
  }

  // The window at width x height, the last picture presented again in it.
  void resize(int width, int height) {
    SDL_SetWindowSize(window_, width, height);
    display_->repaint();
  }

  // The window's capture at each size against the MonitorPicture's own of
  // that size: the texture is copied one to one, so every renderer shows
  // the software picture exactly.
  void checkEverySize(const char* moment, const pixels::IndexedImage& picture) {
    SCOPED_TRACE(moment);
    for (const WindowSize& s : kSizes) {
      SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
      const std::uint64_t drawn = display_->picturesDrawn();
      resize(s.width, s.height);
      ASSERT_EQ(display_->outputSize(), (pixels::Size{s.width, s.height}));
      EXPECT_EQ(display_->picturesDrawn(), drawn + 1) << "a new size draws the picture once";
      const std::uint64_t presented = display_->presentations();
      const pixels::RgbImage c = display_->capture();
      EXPECT_EQ(display_->presentations(), presented);  // the capture presents nothing
      EXPECT_EQ(display_->picturesDrawn(), drawn + 1) << "nor draws the picture again";
      EXPECT_EQ(difference(c, pixels::drawMonitorPicture(picture, pixels::Look::kSharp, s.width,
                                                         s.height)),
                Difference{});
    }
    resize(720, 540);
  }

  static inline pixels::Font* font_ = nullptr;
  std::unique_ptr<WindowDisplay> display_;
  SDL_Window* window_ = nullptr;
};

TEST_P(WindowPixelsTest, TheShowReadBackIsTheMonitorPicture) {
  if (!open({kSizes[0].width, kSizes[0].height})) GTEST_SKIP() << "SDL gives another renderer";
  // The show itself at the usual size: each refresh it draws costs less.
  resize(720, 540);
  WindowHandles handles;
  pc::MachineOptions options;
  options.startBiosMode = 3;
  pc::Machine machine(options, handles);
  WindowFront front(machine, *display_, *font_, nullptr);
  Moments moments(*font_, [this](const char* moment, const pixels::IndexedImage& picture) {
    checkEverySize(moment, picture);
  });
  machine.setKeySource(&front);
  machine.addRefreshListener(&front);
  machine.addRefreshListener(&moments);
  // Enter, half a second after the show first waits for a key.
  machine.scriptKeyAfterWait(pc::kTimerInputHz / 2, pc::Keystroke{0x1C, 0x0D});
  program_frame::ProgramFrame program(machine.pc());
  EXPECT_THROW(program.run(), Moments::CreditsSeen);
  EXPECT_EQ(moments.checked(), 3);
  EXPECT_EQ(moments.animationFrames(), 19);
}

// The mean brightness (R + G + B) of each row of the picture's rectangle.
std::vector<double> rowBrightness(const pixels::RgbImage& image, const pixels::Rect& r) {
  std::vector<double> rows;
  for (int y = r.y; y < r.y + r.height; ++y) {
    double sum = 0;
    for (int x = r.x; x < r.x + r.width; ++x) {
      const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                             static_cast<std::size_t>(x)) *
                            3;
      sum += image.rgb[i] + image.rgb[i + 1] + image.rgb[i + 2];
    }
    rows.push_back(sum / r.width);
  }
  return rows;
}

TEST_P(WindowPixelsTest, CrtWhereItsLinesFitSharpBelowSaidOnce) {
  std::vector<std::string> said;
  WindowLook look;
  look.look = pixels::Look::kCrt;
  look.fellBack = [&said](const std::string& line) { said.push_back(line); };
  if (!open({1600, 1200}, look)) GTEST_SKIP() << "SDL gives another renderer";
  // The text screen all white: a lit screen, for the lines to be seen on.
  pixels::IndexedImage white;
  white.width = 720;
  white.height = 400;
  white.pixels.assign(std::size_t{720} * 400, 0x3F);
  display_->show(white);
  // 1200 high: 3 pixels for each of the 400 lines.
  ASSERT_EQ(display_->lookDrawn(), pixels::Look::kCrt);
  const pixels::RgbImage crt = display_->capture();
  EXPECT_EQ(difference(crt, pixels::drawMonitorPicture(white, pixels::Look::kCrt, 1600, 1200)),
            Difference{});
  // Scanlines: in every line's 3 rows one row is darker than the brightest,
  // by a twentieth at least (a flat white screen drawn sharp is the same in
  // every row; how dark the gaps are is the look's own).
  const std::vector<double> rows = rowBrightness(crt, display_->destination());
  ASSERT_EQ(rows.size(), 1200u);
  int linesWithGap = 0;
  for (std::size_t line = 0; line < 400; ++line) {
    const auto first = rows.begin() + static_cast<std::ptrdiff_t>(line * 3);
    if (*std::min_element(first, first + 3) < 0.95 * *std::max_element(first, first + 3))
      ++linesWithGap;
  }
  EXPECT_EQ(linesWithGap, 400);
  EXPECT_TRUE(said.empty());
  // Below 3 pixels a line, sharp, and said once however often the window
  // is resized between the sizes.
  for (const WindowSize& s : {WindowSize{1067, 800}, WindowSize{1500, 1125}, WindowSize{1600, 1200},
                              WindowSize{1067, 800}}) {
    SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
    resize(s.width, s.height);
    const pixels::Look expected = s.height >= 1200 ? pixels::Look::kCrt : pixels::Look::kSharp;
    EXPECT_EQ(display_->lookDrawn(), expected);
    EXPECT_EQ(difference(display_->capture(),
                         pixels::drawMonitorPicture(white, expected, s.width, s.height)),
              Difference{});
  }
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0], pixels::crtFallbackMessage(400, 800));
}

INSTANTIATE_TEST_SUITE_P(Renderers, WindowPixelsTest,
                         ::testing::Values("software", "opengl", "opengles2"),
                         [](const auto& renderer) { return std::string(renderer.param); });

}  // namespace
}  // namespace front::window
