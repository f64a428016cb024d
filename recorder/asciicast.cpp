#include "recorder/asciicast.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "front/terminal/screen_renderer.h"
#include "platform/vga_blink.h"
#include "recorder/refresh_times.h"

namespace recorder {

namespace {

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

std::string asciicast(const Recording& recording) {
  const front::terminal::RenderSettings settings{front::terminal::ColourDepth::kTrueColour, 80, 25,
                                                 true};
  // The events carry 24-bit colours, so the header names a terminal that
  // takes them: the common TERM with COLORTERM=truecolor, the pair the show
  // itself reads as 24-bit colour.
  std::string cast =
      "{\"version\": 2, \"width\": 80, \"height\": 25, "
      "\"env\": {\"TERM\": \"xterm-256color\", \"COLORTERM\": \"truecolor\"}, "
      "\"title\": \"The show\"}\n";
  if (recording.shown.empty()) return cast;

  const std::vector<ShownFrame>& shown = recording.shown;
  const std::int64_t last = recording.lastRefresh;
  // The end: the pen back to the terminal's default, and the PC's cursor
  // shown where it stands, if the last frame shows it.
  const pc::VideoFrame& end = recording.frames[shown.back().frame];
  std::string tail = "\x1b[0m";
  if (end.cursorVisible) {
    tail += "\x1b[" + std::to_string(end.cursorRow + 1) + ";" +
            std::to_string(end.cursorColumn + 1) + "H\x1b[?25h";
  }

  // On the heap: the renderer is some 50 KB.
  const auto renderer = std::make_unique<front::terminal::ScreenRenderer>();
  std::string bytes;
  std::size_t next = 0;
  for (std::int64_t refresh = 0; refresh <= last; ++refresh) {
    while (next + 1 < shown.size() && shown[next + 1].first <= refresh) ++next;
    front::terminal::RenderSettings now = settings;
    now.blinkVisible = pc::blinkPhaseAtRefresh(refresh).textVisible;
    renderer->render(recording.frames[shown[next].frame], now, bytes);
    if (refresh == last) bytes += tail;
    if (!bytes.empty()) appendEvent(cast, refresh, bytes);
  }
  return cast;
}

}  // namespace recorder
