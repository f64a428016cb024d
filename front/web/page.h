// The web page as the machine's front-end sees it: the browser's clock and
// event loop, the canvas, the audio context, and what the page shows about
// the show. BrowserPage (browser_page.h) is the page itself, through the
// JavaScript glue in web/; the tests have one of their own.
//
// Everything here runs on the browser's one thread. The machine never
// blocks it: it sleeps by giving the event loop its turn (sleep), and the
// page's event handlers (keys, clicks, the page's size) run only then.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "front/text/text_mirror.h"
#include "pixels/text_painter.h"
#include "platform/pc.h"

namespace front::web {

enum class ShowState : std::uint8_t {
  kRunning,        // the animation, the credits, the tones
  kWaitingForKey,  // the prompt: the show waits for a key
  kEnded,          // the DOS screen as the show left it
};

class Page {
 public:
  virtual ~Page() = default;

  // --- The event loop -------------------------------------------------------
  // The page's monotonic clock (performance.now()), in milliseconds.
  virtual double nowMs() = 0;
  // Gives the browser the thread for `ms` milliseconds (rounded up; at least
  // one turn of the event loop for 0). With `untilInput`, wakes as soon as
  // an input event was handled; a negative `ms` then waits for one only.
  virtual void sleep(double ms, bool untilInput) = 0;

  // --- The screen -------------------------------------------------------------
  // A new picture of the screen as refresh number `refresh` shows it: the
  // palette's values, and the same as 4 bytes a pixel (R, G, B, 255), row by
  // row.
  virtual void showPicture(const pixels::IndexedImage& image, std::span<const std::uint8_t> rgba,
                           std::int64_t refresh) = 0;

  // --- The sound --------------------------------------------------------------
  // The audio context's clock in seconds, once it runs (after the first key
  // press or tap); nothing before.
  virtual std::optional<double> audioTime() = 0;
  // Plays mono samples at 48 kHz from audio time `when`; `firstSample` is the
  // first one's number on the renderer's grid.
  virtual void playSamples(double when, std::span<const float> samples,
                           std::int64_t firstSample) = 0;

  // --- What the page shows about the show ----------------------------------
  virtual void stateChanged(ShowState state, pc::Clocks at) = 0;
  // A keystroke entered the BIOS buffer, and a write to one of the speaker's
  // ports (42h, 43h, 61h): for a run to be played again.
  virtual void keyEntered(pc::Clocks at, pc::Keystroke key) = 0;
  virtual void speakerWrite(const pc::PortWrite& w) = 0;
  // What a person notices change, in words (front/text): a text as it
  // appears, the speaker starting and stopping a burst of beeps.
  virtual void announce(const text::Announcement& a) = 0;
};

}  // namespace front::web
