// Brings a terminal's screen up to date with a video frame.
//
// The renderer keeps a shadow of what the terminal shows and, for each new
// frame, writes only the cells that differ, with the fewest colour changes
// and cursor moves it finds. The output of one call is one update, bracketed
// as a synchronized update (DEC private mode 2026) where the terminal said
// it has the mode, so that it shows the update at once; it is empty when the
// terminal already shows the frame. Every update ends with the (hidden)
// cursor at the home position: a terminal that is made smaller keeps the
// rows above its cursor, and some (xterm, st) push the normal screen's lines
// away to keep a cursor low on the screen in view, so the shell's lines
// would be lost to a shrink at any other place.
//
// The 80 x 25 screen sits at the top left; everything else of the terminal
// is black. A smaller terminal shows the part that fits. The colours come
// from the frame's palette registers through the VGA's colour table, in one
// of three depths. Blinking (attribute bit 7 while blinking is enabled)
// hides the foreground in the "off" half of the blink cycle.
//
// The terminal is expected to erase in the current background colour (as
// xterm, VTE, kitty, tmux and the Linux console do) and to be in the state
// the session sets: autowrap off, cursor hidden.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/video_board.h"

namespace front::terminal {

enum class ColourDepth : std::uint8_t {
  kAnsi16,      // SGR 30-37, 90-97 and 40-47, 100-107
  kIndexed256,  // SGR 38;5 / 48;5 with the colour cube and grey ramp (16-255)
  kTrueColour,  // SGR 38;2 / 48;2 with the exact colour
};

// The depth a terminal takes, from its environment: COLORTERM "truecolor"
// or "24bit" (or a TERM ending in "-direct") gives 24-bit colour; a TERM
// that names 256 colours gives 256; anything else, the Linux console
// included, the 16 ANSI colours. Null pointers stand for unset variables.
ColourDepth colourDepthFor(const char* term, const char* colorterm);

// NO_COLOR set and not empty: the show is drawn with no colour (see
// RenderSettings::noColour). A null pointer stands for an unset variable.
bool noColourAsked(const char* noColor);

// The colour a terminal is asked for: for 24-bit colour 0xRRGGBB, else the
// palette index.
using TerminalColour = std::uint32_t;
TerminalColour terminalColour(pc::Rgb rgb, ColourDepth depth);

struct RenderSettings {
  ColourDepth depth = ColourDepth::kTrueColour;
  int terminalColumns = 80;
  int terminalRows = 25;
  bool blinkVisible = true;  // the "on" half of the blink cycle
  // The terminal said it has synchronized output (mode 2026).
  bool synchronizedOutput = false;
  // No colour at all (NO_COLOR), whatever the depth: a bright foreground
  // (attribute bit 3) as bold, SGR 1, the rest plain, SGR 22; every
  // background the terminal's own.
  bool noColour = false;
};

class ScreenRenderer {
 public:
  ScreenRenderer();

  // Forgets what the terminal shows: the next render clears the terminal and
  // paints the frame in full (after a resize, a resume, a first start).
  void invalidate() { valid_ = false; }

  // Replaces `out` with the bytes that make the terminal show `frame`.
  void render(const pc::VideoFrame& frame, const RenderSettings& settings, std::string& out);

 private:
  struct Shown {
    char32_t glyph = U' ';
    TerminalColour fg = 0;  // meaningless for a blank cell
    TerminalColour bg = 0;
  };

  void fullClear(const RenderSettings& settings);
  void moveTo(int row, int column);
  void setColours(bool needForeground, TerminalColour fg, TerminalColour bg);
  void putGlyph(int row, int column, const Shown& cell, int terminalColumns);
  bool drawableWithCurrentColours(const Shown& cell) const;
  void appendColour(bool foreground, TerminalColour colour);

  bool valid_ = false;
  ColourDepth depth_ = ColourDepth::kTrueColour;
  bool noColour_ = false;
  int frameColumns_ = 0, frameRows_ = 0;
  int terminalColumns_ = 0, terminalRows_ = 0;
  std::uint32_t modeSets_ = 0;
  TerminalColour black_ = 0;
  std::array<Shown, pc::VideoFrame::kMaxColumns * pc::VideoFrame::kMaxRows> shown_{};

  // What the terminal's cursor and pen are known to be.
  bool cursorKnown_ = false;
  int cursorRow_ = 0, cursorColumn_ = 0;
  bool fgKnown_ = false, bgKnown_ = false;
  TerminalColour fg_ = 0, bg_ = 0;

  std::string* out_ = nullptr;
};

}  // namespace front::terminal
