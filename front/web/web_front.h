// The machine on a web page: its refreshes painted, the page's keys typed
// on its keyboard.
//
// At each of the VGA's 70 Hz refreshes the frame is painted by pixels/ into
// a 720 x 400 picture and handed to the page, if anything a person would see
// changed: a new frame, or the blink or cursor phase where the frame blinks
// or shows a cursor. A refresh that changes nothing paints nothing. While
// the machine sleeps for a key, the front asks it for the refreshes the
// phases need. The page draws the picture at its canvas's size itself
// (canvas_picture.h), and again when the canvas changes size.
//
// Keys come from the page's event handlers, which run only while the
// machine sleeps; they wait here, stamped with the page's clock, and are
// posted to the machine's key inbox when the machine next polls its key
// source (at each refresh and each read of the keyboard) or when its wait
// for a key ends, as arriving at the machine time of their stamp. So each
// enters the buffer at the first moment the machine reaches from then on,
// and type-ahead and the 15-key buffer behave as on the PC. Without a pacer
// (tests) they arrive at the poll that posts them. A click or a tap on the
// page is Enter while the show waits for a key (a touch screen has no
// keyboard), and nothing at other times.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "front/web/dom_keys.h"
#include "front/web/page.h"
#include "front/web/web_pacer.h"
#include "pixels/font.h"
#include "pixels/picture_schedule.h"
#include "pixels/text_painter.h"
#include "platform/machine/machine.h"

namespace front::web {

class WebFront final : public pc::RefreshListener, public pc::KeySource, public pc::KeyListener {
 public:
  // `pacer` (may be null) is told when a wait for a key ends at its deadline.
  WebFront(pc::Machine& machine, Page& page, const pixels::Font& font, WebPacer* pacer = nullptr);

  // --- The machine's side ---------------------------------------------------
  void refresh(const pc::Refresh& r) override;
  std::optional<std::int64_t> refreshWanted(std::int64_t from) override;

  void pollKeys(pc::KeyInbox& inbox) override;
  bool ended() override { return false; }
  void waitForKey(pc::KeyInbox& inbox, std::optional<std::int64_t> timeoutNs) override;
  void flush() override;

  void keyEntered(pc::Clocks at, pc::Keystroke key) override;

  // --- The page's event handlers --------------------------------------------
  // A key pressed (see dom_keys.h); says what the key was, so that the page
  // keeps the browser from acting on the show's keys and switches to the
  // whole screen on its own.
  KeyMeaning::Kind keyDown(std::string_view code, char32_t typed, std::uint8_t modifiers);
  // A click or a tap on the page.
  void tapped();

  // The show has ended: keys and taps are no longer taken, the state is
  // told to the page, and the screen the show left stays as the recorder's
  // last picture has it (blinking text and the cursor in their "on" half),
  // painted again if the last refresh caught it in the other half.
  void showEnded();
  ShowState state() const { return state_; }

  // The last picture painted, as the palette's values.
  const pixels::IndexedImage& picture() const { return image_; }

 private:
  struct Typed {
    pc::Keystroke key;
    double atMs;  // the page's clock
  };

  void paint(const pc::VideoFrame& frame, pixels::BlinkPhase phase, std::int64_t refresh);
  void postTyped(pc::KeyInbox& inbox);
  void setState(ShowState state, pc::Clocks at);

  pc::Machine& machine_;
  Page& page_;
  const pixels::Font& font_;
  WebPacer* pacer_;

  pixels::IndexedImage image_;
  std::vector<std::uint8_t> rgba_;
  pc::VideoFrame shown_;  // the frame of the last picture
  std::int64_t lastRefresh_ = 0;
  pixels::PictureSchedule schedule_;

  std::vector<Typed> typed_;  // waiting for the machine's next poll
  ShowState state_ = ShowState::kRunning;
};

using PageHandles = pc::ScreenConsoleHandles;

}  // namespace front::web
