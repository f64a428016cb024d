#include "recorder/asciicast.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "front/terminal/screen_renderer.h"
#include "platform/vga_blink.h"
#include "recorder/refresh_times.h"

namespace recorder {

namespace {

// Integer arithmetic keeps the time exact, and the padding keeps its place value: 14'286 becomes
// 0.014286. The time must not be negative, or the remainder would bring its own minus sign.
void appendSeconds(std::string& out, std::int64_t microseconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%06lld", static_cast<long long>(microseconds / 1'000'000),
                static_cast<long long>(microseconds % 1'000'000));
  out += text;
}

void appendEvent(std::string& out, std::int64_t refresh, std::string_view bytes) {
  out += '[';
  appendSeconds(out, refreshMicroseconds(refresh));
  out += ", \"o\", ";
  out += jsonString(bytes);
  out += "]\n";
}

}  // namespace

std::string jsonString(std::string_view bytes) {
  std::string out = "\"";
  for (const char ch : bytes) {
    // Unsigned, so that UTF-8 bytes from 0x80 up don't compare as below 0x20 where char is signed.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", c);
          out += escape;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

AsciicastWriter::AsciicastWriter(ByteSink& out)
    : out_(out), renderer_(std::make_unique<front::terminal::ScreenRenderer>()) {
  // The events carry 24-bit colours, so the header names a terminal that
  // takes them: the common TERM with COLORTERM=truecolor, the pair the show
  // itself reads as 24-bit colour.
  out_.write(
      "{\"version\": 2, \"width\": 80, \"height\": 25, "
      "\"env\": {\"TERM\": \"xterm-256color\", \"COLORTERM\": \"truecolor\"}, "
      "\"title\": \"The show\"}\n");
}

AsciicastWriter::~AsciicastWriter() = default;

void AsciicastWriter::frameShown(std::int64_t refresh, pc::Clocks, const pc::VideoFrame& frame) {
  renderTurnsBefore(refresh);
  if (frame_ == nullptr) frame_ = std::make_unique<pc::VideoFrame>();
  *frame_ = frame;
  blinking_ = frame.hasBlinkingText();
  render(refresh);
}

void AsciicastWriter::renderTurnsBefore(std::int64_t before) {
  // Without blinking text the turns change nothing. Between them the
  // terminal is sent nothing: it shows the frame already.
  if (frame_ == nullptr || !blinking_) return;
  for (std::int64_t turn = pc::nextBlinkTurn(rendered_ + 1, pc::kTextBlinkHalfPeriod);
       turn < before; turn += pc::kTextBlinkHalfPeriod) {
    render(turn);
  }
}

void AsciicastWriter::render(std::int64_t refresh) {
  writeHeld();
  front::terminal::RenderSettings settings{front::terminal::ColourDepth::kTrueColour, 80, 25, true};
  settings.blinkVisible = pc::blinkPhaseAtRefresh(refresh).textVisible;
  renderer_->render(*frame_, settings, bytes_);
  rendered_ = refresh;
  held_ = bytes_;
}

void AsciicastWriter::writeHeld() {
  if (held_.empty()) return;
  line_.clear();
  appendEvent(line_, rendered_, held_);
  out_.write(line_);
  held_.clear();
}

void AsciicastWriter::end(const ShowEnd& end) {
  if (frame_ == nullptr) return;
  if (rendered_ != end.lastRefresh) {
    renderTurnsBefore(end.lastRefresh);
    render(end.lastRefresh);
  }
  // The end: the pen back to the terminal's default, and the PC's cursor
  // shown where it stands, if the last frame shows it.
  held_ += "\x1b[0m";
  if (frame_->cursorVisible) {
    held_ += "\x1b[" + std::to_string(frame_->cursorRow + 1) + ";" +
             std::to_string(frame_->cursorColumn + 1) + "H\x1b[?25h";
  }
  writeHeld();
}

std::string asciicast(const Recording& recording) {
  StringSink out;
  AsciicastWriter writer(out);
  replayRecording(recording, writer);
  return std::move(out.bytes());
}

}  // namespace recorder
