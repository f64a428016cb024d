// The page itself: the Page of the machine's front-end realised through the
// JavaScript glue in web/ (library_intro.js for the calls from here,
// intro_page.js for the canvas, the keyboard, the audio context and the
// page's controls).
//
// Sleeping is Asyncify's: the program's call stack is put aside, the browser
// gets the thread, and the stack is taken up again where it was when the
// time has come (or an input event woke it), so the show's own loops run as
// they are written.
//
// The page's event handlers reach the front of the show that is running
// through the functions this file exports to JavaScript.
#pragma once

#include <cstdint>
#include <string>

#include "front/web/canvas_picture.h"
#include "front/web/page.h"
#include "front/web/web_front.h"

namespace front::web {

class BrowserPage final : public Page {
 public:
  // The page draws its canvas in `look` (its address's look=).
  explicit BrowserPage(pixels::Look look = pixels::Look::kSharp);
  ~BrowserPage() override;
  BrowserPage(const BrowserPage&) = delete;
  BrowserPage& operator=(const BrowserPage&) = delete;

  double nowMs() override;
  void sleep(double ms, bool untilInput) override;
  void showPicture(const pixels::IndexedImage& image, std::span<const std::uint8_t> rgba,
                   std::int64_t refresh) override;
  std::optional<double> audioTime() override;
  void playSamples(double when, std::span<const float> samples, std::int64_t firstSample) override;
  void stateChanged(ShowState state, pc::Clocks at) override;
  void keyEntered(pc::Clocks at, pc::Keystroke key) override;
  void speakerWrite(const pc::PortWrite& w) override;
  void announce(const text::Announcement& a) override;

  // Offers to play the show again, and sleeps until that is asked for.
  void waitForPlayAgain();
  // Tells the page how the run now starting was set: the time of day the PC
  // starts at and its text mode, for the address that plays it again.
  void runStarting(std::int64_t startMicroseconds, std::uint8_t startBiosMode);
  // The local time of day now, in microseconds since midnight.
  std::int64_t localMicrosecondsSinceMidnight();
  // A line about the page's settings, shown under the picture and on the
  // browser's console.
  void notice(const std::string& line);

  // Where the page's keys and taps go: the front of the show now running,
  // or none.
  static void setFront(WebFront* front);

  // The canvas the page draws (intro_draw): the last picture, in the look.
  CanvasPicture& canvas() { return canvas_; }

 private:
  CanvasPicture canvas_;
};

}  // namespace front::web
