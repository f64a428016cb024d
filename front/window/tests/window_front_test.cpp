// The window's side of the machine, on SDL's offscreen video driver: what
// a refresh draws, where keys go and when, the window's own keys, and the
// ends a close brings.
#include "front/window/window_front.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "pixels/font.h"

namespace front::window {
namespace {

using pc::Keystroke;

class KeyLog final : public pc::KeyListener {
 public:
  void keyEntered(pc::Clocks at, Keystroke key) override { keys.push_back({at, key}); }
  struct Entered {
    pc::Clocks at;
    Keystroke key;
  };
  std::vector<Entered> keys;
};

class WindowFrontTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    // SDL's own software renderer: no graphics library, no threads of its
    // own beside the other tests.
    ::setenv("SDL_RENDER_DRIVER", "software", 1);
    font_ = new pixels::Font(pixels::loadFont(pixels::defaultFontPath()));
  }
  static void TearDownTestSuite() { delete font_; }

  void SetUp() override {
    display_ = std::make_unique<WindowDisplay>("window front test");
    machine_ = std::make_unique<pc::Machine>(pc::MachineOptions{}, handles_);
    front_ = std::make_unique<WindowFront>(*machine_, *display_, *font_, nullptr);
    machine_->setKeySource(front_.get());
    machine_->addRefreshListener(front_.get());
    machine_->addKeyListener(&log_);
  }
  void TearDown() override {
    front_.reset();
    machine_.reset();
    display_.reset();
  }

  // Machine time runs to refresh k, which the window sees.
  void runToRefresh(std::int64_t k) { machine_->advanceTo(pc::refreshClock(k)); }

  static void press(SDL_Scancode scancode, std::uint16_t keymod = KMOD_NUM) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.scancode = scancode;
    event.key.keysym.mod = keymod;
    SDL_PushEvent(&event);
  }
  static void type(const char* utf8) {
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    SDL_strlcpy(event.text.text, utf8, sizeof event.text.text);
    SDL_PushEvent(&event);
  }
  static void quit() {
    SDL_Event event{};
    event.type = SDL_QUIT;
    SDL_PushEvent(&event);
  }

  static inline pixels::Font* font_ = nullptr;
  WindowHandles handles_;
  std::unique_ptr<WindowDisplay> display_;
  std::unique_ptr<pc::Machine> machine_;
  std::unique_ptr<WindowFront> front_;
  KeyLog log_;
};

TEST_F(WindowFrontTest, ARefreshThatChangesNothingDrawsNothing) {
  runToRefresh(0);
  ASSERT_EQ(display_->picturesShown(), 1u);
  const std::uint64_t presented = display_->presentations();
  // The power-on screen shows the BIOS's blinking cursor: its phase turns
  // every 8 refreshes, and only then is anything drawn.
  runToRefresh(7);
  EXPECT_EQ(display_->picturesShown(), 1u);
  runToRefresh(8);
  EXPECT_EQ(display_->picturesShown(), 2u);
  EXPECT_EQ(front_->refreshWanted(9), 16);
  // A picture of its own for a change; an uncovered window is presented
  // again without a new picture.
  machine_->video().setCursorShape(0x20, 0x00);  // no cursor
  machine_->publishScreen();
  runToRefresh(9);
  EXPECT_EQ(display_->picturesShown(), 3u);
  runToRefresh(40);
  EXPECT_EQ(display_->picturesShown(), 3u);
  EXPECT_EQ(front_->refreshWanted(41), std::nullopt);
  const std::uint64_t drawn = display_->picturesDrawn();
  SDL_Event exposed{};
  exposed.type = SDL_WINDOWEVENT;
  exposed.window.windowID = display_->windowId();
  exposed.window.event = SDL_WINDOWEVENT_EXPOSED;
  SDL_PushEvent(&exposed);
  runToRefresh(41);
  EXPECT_EQ(display_->picturesShown(), 3u);
  EXPECT_GT(display_->presentations(), presented + 2);
  // The same picture copied again to the output, not drawn again.
  EXPECT_EQ(display_->picturesDrawn(), drawn);
}

TEST_F(WindowFrontTest, KeysEnterTheBufferAtTheRefreshThatFindsThemAndFillIt) {
  runToRefresh(0);
  for (int i = 0; i < 17; ++i) press(SDL_SCANCODE_A);
  press(SDL_SCANCODE_F11);  // the window's, never the show's
  runToRefresh(3);          // refreshes 1 to 3: the first finds them
  // The BIOS buffer holds 15 keystrokes; the rest are dropped as on the PC.
  EXPECT_EQ(machine_->keysWaiting(), 15u);
  ASSERT_EQ(log_.keys.size(), 17u);
  EXPECT_EQ(log_.keys.front().at, pc::refreshClock(1));
  EXPECT_EQ(log_.keys.back().at, pc::refreshClock(1));
  EXPECT_EQ(log_.keys.back().key, (Keystroke{0x1E, 'a'}));
}

TEST_F(WindowFrontTest, TextGoesInOnlyForKeysThePcKeyboardHasNot) {
  runToRefresh(0);
  press(SDL_SCANCODE_SEMICOLON);  // ö where the layout says so: the US key's ';'
  type("\xC3\xB6");
  press(SDL_SCANCODE_NONUSBACKSLASH);  // a key the 101-key keyboard has not
  type("<");
  type("\xC3\xA9");  // an input method's character, with no key of its own
  runToRefresh(1);
  ASSERT_EQ(log_.keys.size(), 3u);
  EXPECT_EQ(log_.keys[0].key, (Keystroke{0x27, ';'}));
  EXPECT_EQ(log_.keys[1].key, (Keystroke{0x33, '<'}));
  EXPECT_EQ(log_.keys[2].key, (Keystroke{0x00, 0x82}));
}

TEST_F(WindowFrontTest, AKeyFoundInTheWaitIsPostedAndEntersAtTheNextRead) {
  runToRefresh(0);
  press(SDL_SCANCODE_RETURN);
  front_->waitForKey(machine_->keyInbox(), std::int64_t{1'000'000'000});
  // Posted as arriving at the wall clock (unpaced: the machine's time), not
  // in the buffer before the machine's next moment.
  EXPECT_EQ(machine_->keysWaiting(), 0u);
  EXPECT_EQ(machine_->keyInbox().waiting(), 1u);
  EXPECT_EQ(machine_->pc().keyboard.peekKeystroke(true), (Keystroke{0x1C, 0x0D}));
  ASSERT_EQ(log_.keys.size(), 1u);
  EXPECT_EQ(log_.keys[0].at, pc::refreshClock(0));
}

TEST_F(WindowFrontTest, TheWaitEndsAtItsTimeOutWithNoKey) {
  runToRefresh(0);  // the window's first events are seen
  const std::uint64_t start = SDL_GetTicks64();
  front_->waitForKey(machine_->keyInbox(), std::int64_t{30'000'000});
  const std::uint64_t waited = SDL_GetTicks64() - start;
  EXPECT_GE(waited, 29u);
  EXPECT_LT(waited, 1000u);
}

TEST_F(WindowFrontTest, FlushDropsWhatWasTyped) {
  runToRefresh(0);
  press(SDL_SCANCODE_B);
  front_->flush();
  runToRefresh(1);
  EXPECT_TRUE(log_.keys.empty());
}

TEST_F(WindowFrontTest, AQuitCutsTheShowShortOnceAndNotAfterItsEnd) {
  runToRefresh(0);
  quit();
  EXPECT_THROW(runToRefresh(1), WindowClosed);
  EXPECT_TRUE(front_->closing());
  // The end that follows sees no second throw, and draws nothing more.
  const std::uint64_t shown = display_->picturesShown();
  EXPECT_NO_THROW(machine_->finish());
  EXPECT_NO_THROW(runToRefresh(20));
  EXPECT_EQ(display_->picturesShown(), shown);
}

TEST_F(WindowFrontTest, AQuitInTheKeyWaitThrowsFromIt) {
  quit();
  EXPECT_THROW(front_->waitForKey(machine_->keyInbox(), std::nullopt), WindowClosed);
}

TEST_F(WindowFrontTest, AQuitAfterTheShowEndedEndsNothing) {
  runToRefresh(0);
  front_->showEnded();
  quit();
  EXPECT_NO_THROW(runToRefresh(1));
}

}  // namespace
}  // namespace front::window

namespace front::window {
namespace {

TEST(WindowOpeningSize, TheLargestMultipleOf720By540InNineTenthsOfTheScreen) {
  struct Case {
    int usableWidth, usableHeight;
    pixels::Size opens;
  };
  const Case cases[] = {
      {1600, 1200, {1440, 1080}},  // 90 %: 1440 x 1080 exactly
      {1080, 810, {720, 540}},
      {1920, 1040, {720, 540}},  // 1080 lines, less a panel
      {2560, 1400, {1440, 1080}},
      {3840, 2160, {2160, 1620}},
      {800, 600, {720, 540}},  // 90 %: 720 x 540 exactly
      // Not even 720 x 540: the largest 4:3 in nine tenths.
      {640, 480, {576, 432}},
      {1000, 500, {600, 450}},
      {100, 100, {160, 120}},  // never under the window's least size
      {0, 0, {720, 540}},      // no usable area known
  };
  for (const Case& c : cases) {
    EXPECT_EQ(openingSize(c.usableWidth, c.usableHeight), c.opens)
        << c.usableWidth << " x " << c.usableHeight;
  }
}

}  // namespace
}  // namespace front::window
