/*
 * Turns a text-mode frame into the escape sequences that bring a terminal from what it shows now
 * to that frame. render() works out the glyph and colours wanted in each cell, compares them with
 * shown_, its record of the terminal's cells, and writes where the two differ. The helpers append
 * through out_, which is set only while render() runs, and track the cursor and the current
 * colours so that moves and colour changes already in effect are not sent again. This holds only
 * while nothing else writes to the terminal; fullClear() brings record and terminal back into step
 * when the settings, geometry or mode change.
 */
#include "front/terminal/screen_renderer.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

#include "front/keys/cp437.h"

namespace front::terminal {

using front::keys::appendUtf8;
using front::keys::cp437ToUnicode;

namespace {

constexpr std::string_view kBeginUpdate = "\x1b[?2026h";
constexpr std::string_view kEndUpdate = "\x1b[?2026l";

// The squared distance is enough because results are only compared with each other. The channels
// promote to int, so differences may be negative, and the largest sum, 3 * 255 * 255, fits easily.
int distance(pc::Rgb a, pc::Rgb b) {
  const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return dr * dr + dg * dg + db * db;
}

// The 16 ANSI colours as a VGA shows them, in ANSI order (red is 1, blue 4).
constexpr std::array<pc::Rgb, 16> kAnsiColours = {{
    {0x00, 0x00, 0x00},
    {0xAA, 0x00, 0x00},
    {0x00, 0xAA, 0x00},
    {0xAA, 0x55, 0x00},
    {0x00, 0x00, 0xAA},
    {0xAA, 0x00, 0xAA},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0xFF, 0x55, 0x55},
    {0x55, 0xFF, 0x55},
    {0xFF, 0xFF, 0x55},
    {0x55, 0x55, 0xFF},
    {0xFF, 0x55, 0xFF},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0xFF, 0xFF},
}};

TerminalColour nearestAnsi(pc::Rgb rgb) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < kAnsiColours.size(); ++i) {
    if (distance(rgb, kAnsiColours[i]) < distance(rgb, kAnsiColours[best])) best = i;
  }
  return static_cast<TerminalColour>(best);
}

// The 256-colour palette's cube (16-231) and grey ramp (232-255); the first
// 16 entries follow the terminal's theme and are left out.
constexpr std::array<int, 6> kCubeLevels = {0, 95, 135, 175, 215, 255};

// Picking the nearest level per channel gives the nearest cube colour, since the squared distance
// is a sum over channels. For (170, 85, 0) the levels are 3, 1 and 0, giving (175, 95, 0) and
// index 16 + 108 + 6 = 130.
TerminalColour nearest256(pc::Rgb rgb) {
  auto level = [](int v) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < kCubeLevels.size(); ++i) {
      if (std::abs(v - kCubeLevels[i]) < std::abs(v - kCubeLevels[best])) best = i;
    }
    return best;
  };
  const std::size_t r = level(rgb.r), g = level(rgb.g), b = level(rgb.b);
  const pc::Rgb cube{static_cast<std::uint8_t>(kCubeLevels[r]),
                     static_cast<std::uint8_t>(kCubeLevels[g]),
                     static_cast<std::uint8_t>(kCubeLevels[b])};
  const int grey = (rgb.r + rgb.g + rgb.b) / 3;
  // The ramp runs from 8 to 238 in steps of 10, and the 5 rounds to the nearest step: grey 170
  // gives 167 / 10 = 16, level 168. The clamp keeps near-white, where 255 would give step 25,
  // inside the ramp.
  const int step = std::clamp((grey - 8 + 5) / 10, 0, 23);
  const auto greyLevel = static_cast<std::uint8_t>(8 + 10 * step);
  const pc::Rgb greyRgb{greyLevel, greyLevel, greyLevel};
  // On a tie the cube wins. (170, 170, 170) lies 12 from grey 168 but 75 from the cube's 175, so
  // it becomes 232 + 16 = 248.
  if (distance(rgb, greyRgb) < distance(rgb, cube)) return static_cast<TerminalColour>(232 + step);
  return static_cast<TerminalColour>(16 + 36 * r + 6 * g + b);
}

void appendNumber(std::string& out, unsigned value) {
  char buffer[12];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

int digits(int value) {
  return value >= 100 ? 3 : value >= 10 ? 2 : 1;
}

}  // namespace

// COLORTERM's exact values win over anything TERM says. Either pointer may be null, and with no
// match the answer falls back to 16 colours.
ColourDepth colourDepthFor(const char* term, const char* colorterm) {
  if (colorterm != nullptr &&
      (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0)) {
    return ColourDepth::kTrueColour;
  }
  if (term != nullptr) {
    const std::string_view t(term);
    if (t.ends_with("-direct")) return ColourDepth::kTrueColour;
    if (t.find("256col") != std::string_view::npos) return ColourDepth::kIndexed256;
  }
  return ColourDepth::kAnsi16;
}

bool noColourAsked(const char* noColor) {
  return noColor != nullptr && *noColor != '\0';
}

// The result's meaning depends on the depth: 0xRRGGBB, a palette index or an ANSI number. Values
// made at different depths must not be compared, which is why a change of depth leads to
// fullClear().
TerminalColour terminalColour(pc::Rgb rgb, ColourDepth depth) {
  switch (depth) {
    case ColourDepth::kTrueColour:
      return static_cast<TerminalColour>(rgb.r << 16 | rgb.g << 8 | rgb.b);
    case ColourDepth::kIndexed256:
      return nearest256(rgb);
    case ColourDepth::kAnsi16:
      break;
  }
  return nearestAnsi(rgb);
}

ScreenRenderer::ScreenRenderer() = default;

// Appends only the parameters, without the leading ESC [ or the final m, so that callers can join
// several in one sequence.
void ScreenRenderer::appendColour(bool foreground, TerminalColour colour) {
  std::string& out = *out_;
  if (noColour_) {
    // Only the foreground's brightness; the background is never set.
    if (foreground) out += colour != 0 ? "1" : "22";
    return;
  }
  switch (depth_) {
    case ColourDepth::kTrueColour:
      out += foreground ? "38;2;" : "48;2;";
      appendNumber(out, colour >> 16 & 0xFF);
      out += ';';
      appendNumber(out, colour >> 8 & 0xFF);
      out += ';';
      appendNumber(out, colour & 0xFF);
      return;
    case ColourDepth::kIndexed256:
      out += foreground ? "38;5;" : "48;5;";
      appendNumber(out, colour);
      return;
    case ColourDepth::kAnsi16:
      // Colours 0-7 use 30-37 and 40-47, the bright ones 90-97 and 100-107: colour 12 gives 82 +
      // 12 = 94 as foreground and 104 as background.
      appendNumber(out, (colour < 8 ? (foreground ? 30 : 40) : (foreground ? 82 : 92)) + colour);
      return;
  }
}

// A blank shows no foreground, so callers pass needForeground as false for it; fg_ then still
// names the colour last sent and can save a change later.
void ScreenRenderer::setColours(bool needForeground, TerminalColour fg, TerminalColour bg) {
  const bool changeFg = needForeground && (!fgKnown_ || fg_ != fg);
  const bool changeBg = !bgKnown_ || bg_ != bg;
  if (!changeFg && !changeBg) return;
  *out_ += "\x1b[";
  if (changeFg) appendColour(true, fg);
  if (changeFg && changeBg) *out_ += ';';
  if (changeBg) appendColour(false, bg);
  *out_ += 'm';
  if (changeFg) fgKnown_ = true, fg_ = fg;
  if (changeBg) bgKnown_ = true, bg_ = bg;
}

bool ScreenRenderer::drawableWithCurrentColours(const Shown& cell) const {
  return bgKnown_ && cell.bg == bg_ && (cell.glyph == U' ' || (fgKnown_ && cell.fg == fg_));
}

// Takes zero-based positions and picks a short way there. The rewriting path relies on shown_
// matching the terminal for the cells it passes over.
void ScreenRenderer::moveTo(int row, int column) {
  std::string& out = *out_;
  if (cursorKnown_ && row == cursorRow_ && column == cursorColumn_) return;
  if (cursorKnown_ && row == cursorRow_ && column > cursorColumn_) {
    // Forward on the same row: cursor forward, or the cells in between
    // written again when that is shorter and needs no colour change.
    const int gap = column - cursorColumn_;
    // ESC [ C takes 3 bytes, a count adds its digits. A gap of 3 costs 4 as a move and 3 as ASCII
    // cells, so the cells are rewritten; a gap of 5 ASCII cells is moved over.
    const int forwardCost = gap == 1 ? 3 : 3 + digits(gap);
    int rewriteCost = 0;
    bool rewritable = true;
    for (int c = cursorColumn_; c < column && rewritable; ++c) {
      const Shown& cell = shown_[static_cast<std::size_t>(row * pc::VideoFrame::kMaxColumns + c)];
      rewritable = drawableWithCurrentColours(cell);
      rewriteCost += static_cast<int>(cell.glyph < 0x80 ? 1 : cell.glyph < 0x800 ? 2 : 3);
    }
    if (rewritable && rewriteCost <= forwardCost) {
      for (int c = cursorColumn_; c < column; ++c) {
        appendUtf8(shown_[static_cast<std::size_t>(row * pc::VideoFrame::kMaxColumns + c)].glyph,
                   out);
      }
    } else {
      out += "\x1b[";
      if (gap > 1) appendNumber(out, static_cast<unsigned>(gap));
      out += 'C';
    }
  } else {
    out += "\x1b[";
    // Positions are one-based on the wire and a missing parameter means 1, so the top left is just
    // ESC [ H and row 2, column 0 is ESC [ 3 H.
    if (row != 0 || column != 0) appendNumber(out, static_cast<unsigned>(row + 1));
    if (column != 0) {
      out += ';';
      appendNumber(out, static_cast<unsigned>(column + 1));
    }
    out += 'H';
  }
  cursorKnown_ = true;
  cursorRow_ = row;
  cursorColumn_ = column;
}

void ScreenRenderer::putGlyph(int row, int column, const Shown& cell, int terminalColumns) {
  moveTo(row, column);
  // Colours are set after the move, so that moveTo() can still rewrite a gap in the colours in
  // effect before this cell.
  setColours(cell.glyph != U' ', cell.fg, cell.bg);
  appendUtf8(cell.glyph, *out_);
  shown_[static_cast<std::size_t>(row * pc::VideoFrame::kMaxColumns + column)] = cell;
  // At the last column the cursor stays put on some terminals and moves on
  // (pending wrap) on others: it is placed again before the next write.
  if (++cursorColumn_ >= terminalColumns) cursorKnown_ = false;
}

void ScreenRenderer::fullClear(const RenderSettings& settings) {
  // Depth and noColour_ must be stored first: terminalColour() and appendColour() below depend on
  // them.
  depth_ = settings.depth;
  noColour_ = settings.noColour;
  black_ = noColour_ ? 0 : terminalColour(pc::Rgb{0, 0, 0}, depth_);
  std::string& out = *out_;
  out += "\x1b[?25l\x1b[0";
  if (!noColour_) {
    out += ';';
    appendColour(false, black_);
  }
  out += "m\x1b[2J";
  // The 0 parameter resets the foreground to the terminal's own default, which matches none of our
  // values, so the next visible glyph must send its colour.
  fgKnown_ = false;
  bgKnown_ = true;
  bg_ = black_;
  cursorKnown_ = false;
  shown_.fill(Shown{U' ', 0, black_});
  terminalColumns_ = settings.terminalColumns;
  terminalRows_ = settings.terminalRows;
  valid_ = true;
}

void ScreenRenderer::render(const pc::VideoFrame& frame, const RenderSettings& settings,
                            std::string& out) {
  out.clear();
  out_ = &out;
  if (settings.synchronizedOutput) out += kBeginUpdate;
  // Marks where real output starts, so that the end can tell whether any cell needed writing.
  const std::size_t opened = out.size();

  const int frameColumns = std::clamp(frame.columns, 0, pc::VideoFrame::kMaxColumns);
  const int frameRows = std::clamp(frame.rows, 0, pc::VideoFrame::kMaxRows);
  if (!valid_ || settings.depth != depth_ || settings.noColour != noColour_ ||
      settings.terminalColumns != terminalColumns_ || settings.terminalRows != terminalRows_ ||
      frameColumns != frameColumns_ || frameRows != frameRows_ || frame.modeSets != modeSets_) {
    // A mode set blanks the display, as does a new geometry.
    fullClear(settings);
    frameColumns_ = frameColumns;
    frameRows_ = frameRows;
    modeSets_ = frame.modeSets;
  }

  // Worked out anew for each frame, so a palette change shows up as cells whose colours differ and
  // needs no clear.
  std::array<TerminalColour, 16> colours{};
  for (std::size_t i = 0; i < 16; ++i) {
    // With no colour, the attribute's bright bit is all that is shown.
    colours[i] = noColour_ ? ((i & 8u) != 0 ? 1 : 0)
                           : terminalColour(pc::rgbForPaletteValue(frame.palette[i]), depth_);
  }

  const int columns = std::min(frameColumns, std::max(settings.terminalColumns, 0));
  const int rows = std::min(frameRows, std::max(settings.terminalRows, 0));
  std::array<Shown, pc::VideoFrame::kMaxColumns> want{};
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      // The frame's cells are packed by its own column count, while shown_ has a fixed stride of
      // kMaxColumns.
      const pc::Cell& cell = frame.cells[static_cast<std::size_t>(row * frameColumns + column)];
      const std::uint8_t a = cell.attribute;
      const bool blinking = frame.blinkEnabled && (a & 0x80) != 0;
      // With blinking enabled bit 7 is the blink flag and only three bits are left for the
      // background: attribute 9Eh is blinking on background 1, or steady on background 9 when
      // blinking is off.
      const std::size_t background = frame.blinkEnabled ? (a >> 4 & 7u) : (a >> 4 & 15u);
      Shown& w = want[static_cast<std::size_t>(column)];
      w.glyph = blinking && !settings.blinkVisible ? U' ' : cp437ToUnicode(cell.character);
      w.fg = colours[a & 15u];
      // Keeping the background equal to bg_ here stops setColours() from sending an empty
      // parameter, which a terminal reads as a reset.
      w.bg = noColour_ ? black_ : colours[background];
    }
    const auto shownAt = [&](int column) -> Shown& {
      return shown_[static_cast<std::size_t>(row * pc::VideoFrame::kMaxColumns + column)];
    };
    for (int column = 0; column < columns; ++column) {
      const Shown& w = want[static_cast<std::size_t>(column)];
      const Shown& s = shownAt(column);
      if (w.glyph == s.glyph && w.bg == s.bg && (w.glyph == U' ' || w.fg == s.fg)) continue;
      if (w.glyph == U' ') {
        // A run of blanks in one background: erase it in one go when that
        // is shorter than writing spaces.
        int n = 1;
        while (column + n < columns && want[static_cast<std::size_t>(column + n)].glyph == U' ' &&
               want[static_cast<std::size_t>(column + n)].bg == w.bg) {
          ++n;
        }
        // Erasing to the line's end also reaches terminal columns beyond the frame. That is
        // allowed only if there are none or the colour is the black they already have.
        const bool toRightEdge =
            column + n == columns && (columns == settings.terminalColumns || w.bg == black_);
        const bool eraseLine = toRightEdge && n >= 3;
        // ESC [ K is 3 bytes, no longer than three spaces; ESC [ 5 X is 4 bytes against five
        // spaces. Shorter runs go out as spaces through putGlyph().
        if (eraseLine || n >= 5) {
          moveTo(row, column);
          // The background has to be set before erasing, as the erased cells take the current one.
          setColours(false, 0, w.bg);
          out += "\x1b[";
          if (!eraseLine) {
            appendNumber(out, static_cast<unsigned>(n));
            out += 'X';
          } else {
            out += 'K';
          }
          // Erasing leaves the cursor where it was, so only the cell record is updated, not
          // cursorColumn_.
          for (int k = 0; k < n; ++k) shownAt(column + k) = Shown{U' ', 0, w.bg};
          column += n - 1;
          continue;
        }
      }
      putGlyph(row, column, w, settings.terminalColumns);
    }
  }

  // An unchanged frame yields an empty string, without even the opening of a synchronized update.
  if (out.size() == opened) {
    out.clear();
  } else {
    // Comes after the size test, since the move may itself add bytes, and before the update is
    // closed.
    moveTo(0, 0);
    if (settings.synchronizedOutput) out += kEndUpdate;
  }
  out_ = nullptr;
}

}  // namespace front::terminal
