// The machine's window: its refreshes drawn, its keyboard typed on.
//
// At each of the VGA's 70 Hz refreshes (on the machine's own thread, the
// one SDL's video belongs to) the window looks at its events, then draws
// the frame with pixels/ if anything a person would see changed: a new
// frame, the blink or cursor phase where the frame blinks or shows a
// cursor, a resize or an uncovering. A refresh that changes nothing draws
// nothing. While the machine sleeps for a key, the window asks it for the
// refreshes it needs anyway (a repaint, the phases of blinking text and of
// the cursor).
//
// The window's events are looked at when the machine polls its key source
// (at each refresh, and at each read of the keyboard), and in its wait for
// a key, which sleeps in SDL's event wait. The keys found are posted to the
// machine's key inbox as arrived at the wall clock's machine time (unpaced:
// the machine's own), and enter the BIOS buffer by the inbox's rule, so
// type-ahead and the 15-key buffer behave as on the PC, and a key found in
// the wait is read at the machine time it entered, as a replay of the input
// log will have it.
//
// Closing the window (its close button, the window manager, a quit asked
// for) or an ending signal cuts the show short: WindowClosed is thrown out
// of the machine into whoever runs the show, which then ends it the way
// every end goes. Once the show has ended by itself, nothing more is thrown.
#pragma once

#include <cstdint>
#include <optional>

#include "front/window/ending_signals.h"
#include "front/window/window_display.h"
#include "pixels/font.h"
#include "pixels/picture_schedule.h"
#include "platform/machine/machine.h"

union SDL_Event;

namespace front::window {

// The show was cut short by the window's close (signal 0) or by a signal.
struct WindowClosed {
  int signal = 0;
};

class WindowFront final : public pc::RefreshListener, public pc::KeySource {
 public:
  // `signals` may be null (no signals watched).
  WindowFront(pc::Machine& machine, WindowDisplay& display, const pixels::Font& font,
              EndingSignals* signals);

  void refresh(const pc::Refresh& r) override;
  std::optional<std::int64_t> refreshWanted(std::int64_t from) override;

  void pollKeys(pc::KeyInbox& inbox) override;
  bool ended() override { return false; }
  void waitForKey(pc::KeyInbox& inbox, std::optional<std::int64_t> timeoutNs) override;
  void flush() override;

  // The show has ended: from here on a close or a signal ends nothing
  // more, and no more frames are drawn once one came.
  void showEnded() { showEnded_ = true; }
  // A close or a signal came (before or after the end).
  bool closing() const;

 private:
  enum class LastKey : std::uint8_t {
    kNone,       // no key since the last text (or none at all)
    kGave,       // the last key gave the show a keystroke: its text is the same
    kWantsText,  // the last key is no PC key: its text is what it typed
  };
  void pumpEvents();
  void handle(const SDL_Event& event);
  void deliver(pc::Keystroke key);
  void endIfClosing();

  pc::Machine& machine_;
  WindowDisplay& display_;
  const pixels::Font& font_;
  EndingSignals* signals_;

  pixels::IndexedImage image_;
  pixels::PictureSchedule schedule_;
  bool repaintWanted_ = false;

  // Where the keys found go, and the machine time they arrive at: none while
  // a flush drops them.
  pc::KeyInbox* inbox_ = nullptr;
  pc::Clocks arrival_ = 0;
  bool keyFound_ = false;  // in the current wait
  LastKey lastKey_ = LastKey::kNone;
  bool closeAsked_ = false;
  bool showEnded_ = false;
};

using WindowHandles = pc::ScreenConsoleHandles;

}  // namespace front::window
