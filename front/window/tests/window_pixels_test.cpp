// The window's pixels read back, on SDL's offscreen video driver: the show
// runs on the machine with the window attached, and at the animation's
// first frame, its last frame with the prompt and the credits page the
// window's capture is held against what pixels/ draws of the same refresh,
// at each whole-number scale from 1 to 4 and in a window of an odd shape.
// Once with SDL's own software renderer, and once with each GL renderer
// the offscreen driver can give here (through EGL, with Mesa's software
// rasteriser); a renderer SDL cannot give is skipped.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "front/window/window_display.h"
#include "front/window/window_front.h"
#include "pixels/aspect_scaling.h"
#include "pixels/font.h"
#include "pixels/text_painter.h"
#include "platform/machine/machine.h"
#include "program_frame/program_frame.h"

namespace front::window {
namespace {

constexpr int kLargestScale = 4;

// The picture with each dot n x n pixels, as RGB.
pixels::RgbImage dotsAtScale(const pixels::IndexedImage& picture, int n) {
  pixels::RgbImage out;
  out.width = picture.width * n;
  out.height = picture.height * n;
  out.rgb.reserve(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 3);
  const auto& table = pixels::colourTable();
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      const pc::Rgb c = table[picture.at(x / n, y / n) & 0x3F];
      out.rgb.insert(out.rgb.end(), {c.r, c.g, c.b});
    }
  }
  return out;
}

// A part of a picture, as RGB.
pixels::RgbImage cut(const pixels::RgbImage& image, const pixels::Rect& r) {
  pixels::RgbImage out;
  out.width = r.width;
  out.height = r.height;
  for (int y = r.y; y < r.y + r.height; ++y) {
    const auto row = image.rgb.begin() + (static_cast<std::ptrdiff_t>(y) * image.width + r.x) * 3;
    out.rgb.insert(out.rgb.end(), row, row + static_cast<std::ptrdiff_t>(r.width) * 3);
  }
  return out;
}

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

// Whether the picture is black everywhere outside the rectangle.
bool blackAround(const pixels::RgbImage& image, const pixels::Rect& r) {
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) continue;
      const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                             static_cast<std::size_t>(x)) *
                            3;
      if (image.rgb[i] != 0 || image.rgb[i + 1] != 0 || image.rgb[i + 2] != 0) return false;
    }
  }
  return true;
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

  void SetUp() override {
    ::setenv("SDL_RENDER_DRIVER", GetParam(), 1);
    // Opened at the largest size the test asks for: a GL renderer on the
    // offscreen driver keeps the buffer it was made with.
    display_ = std::make_unique<WindowDisplay>(
        "window pixels test", pixels::Size{720 * kLargestScale, 540 * kLargestScale});
    window_ = SDL_GetWindowFromID(display_->windowId());
    SDL_RendererInfo info{};
    ASSERT_EQ(SDL_GetRendererInfo(SDL_GetRenderer(window_), &info), 0) << SDL_GetError();
    if (std::string(info.name) != GetParam()) {
      GTEST_SKIP() << "SDL gives the " << info.name << " renderer, not " << GetParam();
    }
    // The show itself at the usual size: each refresh it draws costs less.
    resize(720, 540);
  }
  void TearDown() override { display_.reset(); }

  // The window at width x height, the last picture presented again in it.
  void resize(int width, int height) {
    SDL_SetWindowSize(window_, width, height);
    display_->repaint();
  }

  // The most a pixel of the stretched output may differ from
  // scaleSharpBilinear's, in any colour. The GL renderers sample as a
  // graphics card does, as scaleSharpBilinear does: Mesa's comes out the
  // same but for mixes near a half, which the two round apart by 1.
  // SDL's software renderer stretches by its own arithmetic: positions in
  // 16.16 fixed point moved on by a truncated step, weights in 128ths
  // truncated, the mix truncated. With one direction unstretched (as in
  // every window here) that is within 255 x (1/128 + the step's drift, under
  // 1/128 for every size here) + 1 of the exact mix, and scaleSharpBilinear
  // is within 1 of that: under 6 in all.
  int outputLimit() const { return std::string(GetParam()) == "software" ? 5 : 1; }

  // The window's capture of the picture at each whole-number scale, and in
  // a window wider than 4:3.
  void checkEveryScale(const char* moment, const pixels::IndexedImage& picture) {
    SCOPED_TRACE(moment);
    std::string figures;
    const auto note = [&figures](const std::string& where, const Difference& d) {
      figures += "  " + where + ": " + std::to_string(d.largest) + " at most, in " +
                 std::to_string(d.pixels) + " pixels\n";
    };
    for (int n = 1; n <= kLargestScale; ++n) {
      SCOPED_TRACE("scale " + std::to_string(n));
      resize(720 * n, 540 * n);
      ASSERT_EQ(display_->plan().integerScale, n);
      const std::uint64_t presented = display_->presentations();
      const WindowDisplay::Capture c = display_->capture();
      EXPECT_EQ(display_->presentations(), presented);  // the capture presents nothing
      EXPECT_EQ(difference(c.wholeNumberStage, dotsAtScale(picture, n)), Difference{})
          << "the whole-number stage is the picture's dots, each " << n << " x " << n;
      const Difference d =
          difference(c.output, pixels::scaleSharpBilinear(picture, n, 720 * n, 540 * n));
      EXPECT_LE(d.largest, outputLimit()) << d.pixels << " pixels differ";
      note("scale " + std::to_string(n), d);
      if (n == 1) {
        // What the recorder writes at 4:3 is the window at this size.
        EXPECT_EQ(pixels::scaleToAspect(picture), pixels::scaleSharpBilinear(picture, 1, 720, 540));
        const Difference r = difference(c.output, pixels::scaleToAspect(picture));
        EXPECT_LE(r.largest, outputLimit()) << r.pixels << " pixels differ";
      }
    }
    // Black bars left and right, the picture shrunk across into the middle
    // (533 x 400 is the 4:3 of 400 lines; the odd pixel of the margins goes
    // right).
    resize(1000, 400);
    const pixels::Rect middle{233, 0, 533, 400};
    ASSERT_EQ(display_->plan().destination, middle);
    ASSERT_EQ(display_->plan().integerScale, 1);
    const WindowDisplay::Capture c = display_->capture();
    EXPECT_EQ(difference(c.wholeNumberStage, dotsAtScale(picture, 1)), Difference{});
    EXPECT_TRUE(blackAround(c.output, middle));
    const Difference d =
        difference(cut(c.output, middle), pixels::scaleSharpBilinear(picture, 1, 533, 400));
    EXPECT_LE(d.largest, outputLimit()) << d.pixels << " pixels differ";
    note("1000 x 400", d);
    resize(720, 540);
    // The differences seen, for the record.
    std::printf("%s renderer, %s:\n%s", GetParam(), moment, figures.c_str());
  }

  static inline pixels::Font* font_ = nullptr;
  std::unique_ptr<WindowDisplay> display_;
  SDL_Window* window_ = nullptr;
};

TEST_P(WindowPixelsTest, TheShowReadBackIsWhatPixelsDraws) {
  WindowHandles handles;
  pc::MachineOptions options;
  options.startBiosMode = 3;
  pc::Machine machine(options, handles);
  WindowFront front(machine, *display_, *font_, nullptr);
  Moments moments(*font_, [this](const char* moment, const pixels::IndexedImage& picture) {
    checkEveryScale(moment, picture);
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

INSTANTIATE_TEST_SUITE_P(Renderers, WindowPixelsTest,
                         ::testing::Values("software", "opengl", "opengles2"),
                         [](const auto& renderer) { return std::string(renderer.param); });

}  // namespace
}  // namespace front::window
