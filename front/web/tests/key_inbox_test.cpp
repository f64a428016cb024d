// The machine's key inbox with each front as the machine's key source: a
// second source posts keys while the show busy-waits in its animation,
// waits at its prompt and plays its tones, and each key enters the BIOS
// buffer at the machine time the inbox's rule says, whichever front polls
// and sleeps for the machine. The terminal's keys over a pty, the window
// on SDL's offscreen driver, the page on the fake page; the terminal and
// the window paced by the steady clock, the page by its own clock.
#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "front/tty/tty_keys.h"
#include "front/web/tests/fake_page.h"
#include "front/web/web_front.h"
#include "front/web/web_pacer.h"
#include "front/window/window_display.h"
#include "front/window/window_front.h"
#include "intro/texts.h"
#include "pixels/font.h"
#include "platform/machine/machine.h"
#include "platform/machine/steady_pacer.h"
#include "platform/sim/screen_text.h"
#include "program_frame/program_frame.h"

namespace {

using pc::Clocks;
using pc::Keystroke;

constexpr Clocks kSecond = pc::kTimerInputHz;
constexpr Keystroke kAltEnter{0x1C, 0x00};  // both dropped by the show's read
constexpr Keystroke kAltEsc{0x01, 0x00};
constexpr Keystroke kY{0x15, 'y'};
constexpr Keystroke kZ{0x2C, 'z'};

const pixels::Font& font() {
  static const pixels::Font kFont = pixels::loadFont(pixels::defaultFontPath());
  return kFont;
}

// One front with a fake of its outside, as the machine's key source and
// refresh listener, and the wall clock its machine keeps to.
class Rig {
 public:
  virtual ~Rig() = default;
  virtual pc::Machine& machine() = 0;
  // The machine time the wall clock stands at, read without side effects.
  virtual Clocks wall() = 0;
};

class TerminalRig final : public Rig {
 public:
  TerminalRig() {
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
      throw std::runtime_error("openpty");
    }
    keys_ = std::make_unique<front::tty::TtyKeys>(slave_, -1);
    machine_ = std::make_unique<pc::Machine>(pc::MachineOptions{}, handles_);
    machine_->setPacer(&pacer_);
    machine_->setKeySource(keys_.get());
  }
  ~TerminalRig() override {
    machine_.reset();
    keys_.reset();
    ::close(master_);
    ::close(slave_);
  }
  pc::Machine& machine() override { return *machine_; }
  Clocks wall() override { return pacer_.wallNow(); }

 private:
  int master_ = -1;
  int slave_ = -1;
  pc::ScreenConsoleHandles handles_;
  pc::SteadyPacer pacer_;
  std::unique_ptr<front::tty::TtyKeys> keys_;
  std::unique_ptr<pc::Machine> machine_;
};

class WindowRig final : public Rig {
 public:
  WindowRig() {
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ::setenv("SDL_RENDER_DRIVER", "software", 1);
    display_ = std::make_unique<front::window::WindowDisplay>("key inbox test");
    machine_ = std::make_unique<pc::Machine>(pc::MachineOptions{}, handles_);
    front_ = std::make_unique<front::window::WindowFront>(*machine_, *display_, font(), nullptr);
    machine_->setPacer(&pacer_);
    machine_->setKeySource(front_.get());
    machine_->addRefreshListener(front_.get());
  }
  ~WindowRig() override {
    front_.reset();
    machine_.reset();
    display_.reset();
  }
  pc::Machine& machine() override { return *machine_; }
  Clocks wall() override { return pacer_.wallNow(); }

 private:
  front::window::WindowHandles handles_;
  pc::SteadyPacer pacer_;
  std::unique_ptr<front::window::WindowDisplay> display_;
  std::unique_ptr<pc::Machine> machine_;
  std::unique_ptr<front::window::WindowFront> front_;
};

class PageRig final : public Rig {
 public:
  PageRig() {
    page_.timerLatenessMs = 1.3;  // as a browser's timers are
    machine_.setPacer(&pacer_);
    machine_.setKeySource(&front_);
    machine_.addRefreshListener(&front_);
    machine_.addKeyListener(&front_);
  }
  pc::Machine& machine() override { return machine_; }
  Clocks wall() override { return pacer_.machineTimeAt(page_.nowMs()); }

 private:
  front::web::FakePage page_;
  front::web::WebPacer pacer_{page_};
  front::web::PageHandles handles_;
  pc::Machine machine_{pc::MachineOptions{}, handles_};
  front::web::WebFront front_{machine_, page_, font(), &pacer_};
};

struct FrontCase {
  const char* name;
  std::function<std::unique_ptr<Rig>()> make;
};

// The second source: keys posted ahead of their time, and one posted after
// it from the third frame of the animation. What the show put on the screen
// and when, and each key as it entered, with the wall clock then.
class Poster final : public pc::FrameListener, public pc::KeyListener {
 public:
  struct Entered {
    Clocks at;
    Keystroke key;
    friend bool operator==(const Entered&, const Entered&) = default;
  };

  explicit Poster(Rig& rig) : rig_(rig) {
    pc::Machine& m = rig.machine();
    m.addFrameListener(this);
    m.addKeyListener(this);
    m.postKey(kSecond / 2, kAltEnter);         // the animation's busy-wait
    m.postKey(3 * kSecond, kY);                // the prompt's wait
    m.postKey(3 * kSecond + kSecond / 2, kZ);  // the credits, as the tones play
  }

  void framePublished(const pc::VideoFrame& frame) override {
    const std::string text = pc::sim::screenCharacters(frame);
    const Clocks now = rig_.machine().now();
    const bool prompt = text.find(intro::texts::promptText) != std::string::npos;
    if (!prompt && text.find(intro::texts::titleLabel) != std::string::npos &&
        ++animationFrames == 3) {
      // Arrived long before: it enters at the machine's next moment, which
      // is now.
      rig_.machine().postKey(0, kAltEsc);
      expected.push_back({now, kAltEsc});
    }
    if (!promptAt && prompt) promptAt = now;
    if (!creditsAt && text.find(intro::texts::authorCredit) != std::string::npos) creditsAt = now;
  }
  void keyEntered(Clocks at, Keystroke key) override {
    entered.push_back({at, key});
    wallAtEntry.push_back(rig_.wall());
  }

  std::vector<Entered> expected{
      {kSecond / 2, kAltEnter}, {3 * kSecond, kY}, {3 * kSecond + kSecond / 2, kZ}};
  std::vector<Entered> entered;
  std::vector<Clocks> wallAtEntry;
  int animationFrames = 0;
  std::optional<Clocks> promptAt;
  std::optional<Clocks> creditsAt;

 private:
  Rig& rig_;
};

class KeyInboxAcrossFronts : public ::testing::TestWithParam<FrontCase> {};

TEST_P(KeyInboxAcrossFronts, EachPostedKeyEntersWhenTheRuleSaysAndTheShowSeesItThen) {
  ::alarm(60);  // a wait that never ends fails the test, not hangs it
  const std::unique_ptr<Rig> rig = GetParam().make();
  pc::Machine& machine = rig->machine();
  Poster poster(*rig);
  {
    program_frame::ProgramFrame frame(machine.pc());
    try {
      frame.run();
    } catch (const pc::ProcessEnded& ended) {
      EXPECT_EQ(ended.status, 0);
    }
  }
  machine.finish();
  ::alarm(0);

  // In order of arrival, each at its arrival or, posted late, at once.
  std::vector<Poster::Entered> expected = poster.expected;
  std::stable_sort(expected.begin(), expected.end(),
                   [](const auto& a, const auto& b) { return a.at < b.at; });
  EXPECT_EQ(poster.entered, expected);
  ASSERT_EQ(poster.animationFrames, 19);
  // The two keys typed ahead were dropped by the read, so the prompt waited
  // until the key of its wait came; that key was read at its machine time,
  // once the wall clock had reached it, and the credits came at once.
  ASSERT_TRUE(poster.promptAt && poster.creditsAt);
  EXPECT_LT(*poster.promptAt, 3 * kSecond);
  EXPECT_GE(*poster.creditsAt, 3 * kSecond);
  EXPECT_LT(*poster.creditsAt, 3 * kSecond + pc::kTimerInputHz / pc::kRefreshHz);
  const auto y =
      std::find(poster.entered.begin(), poster.entered.end(), Poster::Entered{3 * kSecond, kY});
  ASSERT_NE(y, poster.entered.end());
  const Clocks wallAtY = poster.wallAtEntry[static_cast<std::size_t>(y - poster.entered.begin())];
  EXPECT_GE(wallAtY, 3 * kSecond);
  EXPECT_LT(wallAtY, 3 * kSecond + kSecond / 2);  // only a wait that overslept by far
  // The key typed during the tones is still in the buffer, for DOS.
  EXPECT_EQ(machine.keysWaiting(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Fronts, KeyInboxAcrossFronts,
    ::testing::Values(FrontCase{"Terminal", [] { return std::make_unique<TerminalRig>(); }},
                      FrontCase{"Window", [] { return std::make_unique<WindowRig>(); }},
                      FrontCase{"Page", [] { return std::make_unique<PageRig>(); }}),
    [](const auto& c) { return std::string(c.param.name); });

}  // namespace
