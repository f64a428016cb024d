// Turns the text screen's cells into pixels, as a VGA draws them.
//
// Each character cell is 9 dots wide and as tall as the font: the glyph's 8
// dots, then a ninth that repeats the eighth for the line-drawing codes C0h
// to DFh (so boxes and bars join up) and is background for all others. An 80
// x 25 screen with the 8 x 16 font is 720 x 400 pixels.
//
// A pixel holds what the attribute controller sends to the colour table: the
// 6-bit value of the palette register that the cell's colour selects. So an
// image needs only 64 colours (a GIF's colour table), and the RGB comes from
// the VGA's default colour table.
//
// Blinking: with blinking enabled, bit 7 of the attribute makes the
// foreground blink (shown only in the "on" half of the cycle) and the
// background has 8 colours; with blinking disabled bit 7 gives 16
// backgrounds. The cursor, when visible and in the "on" half of its own
// cycle, covers its scan lines of the cell in the cell's foreground colour.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "pixels/font.h"
#include "platform/vga_blink.h"
#include "platform/video_board.h"

namespace pixels {

inline constexpr int kCellWidth = 9;
inline constexpr int kPaletteValues = 64;

// The VGA's blink phase (platform/vga_blink.h).
using pc::BlinkPhase;
using pc::blinkPhaseAtRefresh;
using pc::kCursorBlinkHalfPeriod;
using pc::kTextBlinkHalfPeriod;

struct IndexedImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // row-major palette values 0..63

  std::uint8_t at(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
  friend bool operator==(const IndexedImage&, const IndexedImage&) = default;
};

// The colour of each palette value through the VGA's default colour table.
const std::array<pc::Rgb, kPaletteValues>& colourTable();

// The cursor's first and last scan line in a cell of `height` lines, from
// the shape the BIOS was given. Shapes in an 8-line cell (both lines below
// 8) are moved down as the VGA's cursor emulation does for the usual
// shapes: one in the lower half of the cell keeps its distance from the
// bottom (lines 6-7 become 13-14 of 16), one that starts higher keeps its
// start and stretches to the same bottom line.
struct CursorLines {
  int first = 0;
  int last = -1;  // last < first: nothing drawn
};
CursorLines cursorLines(std::uint8_t startLine, std::uint8_t endLine, int height);

// Paints the frame's cells. The image is columns * 9 by rows * font height
// pixels; `out` is reused when it already has that size.
void paintFrame(const pc::VideoFrame& frame, const Font& font, BlinkPhase phase, IndexedImage& out);

// The image as 8-bit RGB triples, row by row.
std::vector<std::uint8_t> toRgb(const IndexedImage& image);

}  // namespace pixels
