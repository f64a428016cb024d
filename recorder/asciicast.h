// The show as an asciicast (version 2): a JSON header line, then one JSON
// line per refresh at which the terminal is sent something, [seconds, "o",
// bytes]. The bytes are what the host's screen renderer writes for the frame
// the monitor shows at that refresh (24-bit colour, an 80 x 25 terminal), so
// the cast plays back as the show looked in the terminal; the header's env
// says so (TERM xterm-256color, COLORTERM truecolor). Times are those of the
// 70 Hz refreshes, from the first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "recorder/show_recording.h"
#include "recorder/writer.h"

namespace front::terminal {
class ScreenRenderer;
}

namespace recorder {

// Writes the cast as the show runs. Only the refreshes at which what the
// terminal shows can change are rendered: those that show a new frame, the
// turns of the blink cycle while it has blinking text, and the last. When the last frame shows the
// cursor (the show ended and the PC's cursor is back), the last line puts
// the terminal's cursor there and shows it.
class AsciicastWriter final : public ShowWriter {
 public:
  explicit AsciicastWriter(ByteSink& out);
  ~AsciicastWriter() override;
  AsciicastWriter(const AsciicastWriter&) = delete;
  AsciicastWriter& operator=(const AsciicastWriter&) = delete;

  void frameShown(std::int64_t refresh, pc::Clocks at, const pc::VideoFrame& frame) override;
  void end(const ShowEnd& end) override;

 private:
  // The current frame at the blink turns after the last refresh rendered
  // and before `before`.
  void renderTurnsBefore(std::int64_t before);
  void render(std::int64_t refresh);
  void writeHeld();

  ByteSink& out_;
  std::unique_ptr<front::terminal::ScreenRenderer> renderer_;  // some 50 KB
  std::unique_ptr<pc::VideoFrame> frame_;                      // the frame shown now
  bool blinking_ = false;                                      // it has blinking text
  std::int64_t rendered_ = -1;                                 // the last refresh rendered
  // The last refresh's bytes wait until it is known whether the show ends
  // there (its last line then carries the end).
  std::string held_;
  std::string bytes_, line_;
};

// The whole cast of a kept recording.
std::string asciicast(const Recording& recording);

// A JSON string literal of the bytes (UTF-8 passed through; quotes,
// backslashes and control codes escaped).
std::string jsonString(std::string_view bytes);

}  // namespace recorder
