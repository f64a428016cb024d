/*
 * Turns a text-mode video frame into pixels in two stages: paintFrame draws character cells as
 * 6-bit palette values, and toRgb looks those values up in the colour table to give three bytes a
 * pixel. The cursor's scan lines are worked out once per frame, before the cell loop. Blinking
 * comes in through the caller's phase, so the only state kept between calls is the constant colour
 * table.
 */
#include "pixels/text_painter.h"

#include <algorithm>

namespace pixels {

// Built on the first call and then shared, so the returned reference stays valid for later
// callers.
const std::array<pc::Rgb, kPaletteValues>& colourTable() {
  static const std::array<pc::Rgb, kPaletteValues> table = [] {
    std::array<pc::Rgb, kPaletteValues> t{};
    for (std::size_t i = 0; i < t.size(); ++i) {
      t[i] = pc::rgbForPaletteValue(static_cast<std::uint8_t>(i));
    }
    return t;
  }();
  return table;
}

CursorLines cursorLines(std::uint8_t startLine, std::uint8_t endLine, int height) {
  int first = startLine & 0x1F;
  int last = endLine & 0x1F;
  // Bit 5 of the start line switches the cursor off. The default CursorLines ends before it
  // starts, so no scan line matches it.
  if ((startLine & 0x20) != 0 || first > last) return CursorLines{};
  if (height > 8 && last < 8) {
    const int shift = height - 9;  // line 7 of 8 becomes the line above the bottom
    // A start in the upper half stays put, so a block grows instead of moving: with height 16 the
    // shift is 7, and 0-7 becomes 0-14 while 6-7 becomes 13-14.
    if (first >= 4) first += shift;
    last += shift;
  }
  return CursorLines{std::min(first, height - 1), std::min(last, height - 1)};
}

void paintFrame(const pc::VideoFrame& frame, const Font& font, BlinkPhase phase,
                IndexedImage& out) {
  const int columns = std::clamp(frame.columns, 0, pc::VideoFrame::kMaxColumns);
  const int rows = std::clamp(frame.rows, 0, pc::VideoFrame::kMaxRows);
  const int height = font.height();
  out.width = columns * kCellWidth;
  out.height = rows * height;
  // Old contents need no clearing, since the loops below write all nine dots of every cell line.
  out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));

  const CursorLines cursor = frame.cursorVisible && phase.cursorVisible
                                 ? cursorLines(frame.cursorStartLine, frame.cursorEndLine, height)
                                 : CursorLines{};

  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      const pc::Cell& cell = frame.cells[static_cast<std::size_t>(row * columns + column)];
      const std::uint8_t a = cell.attribute;
      const bool blinking = frame.blinkEnabled && (a & 0x80) != 0;
      const std::uint8_t fg = frame.palette[a & 15u] & 0x3F;
      // With blinking enabled, bit 7 is the blink flag and leaves three bits of background;
      // otherwise it selects backgrounds 8 to 15.
      const std::uint8_t bg =
          frame.palette[frame.blinkEnabled ? (a >> 4 & 7u) : (a >> 4 & 15u)] & 0x3F;
      const bool glyphShown = !blinking || phase.textVisible;
      const bool lineGraphics = cell.character >= 0xC0 && cell.character <= 0xDF;
      const bool cursorHere = row == frame.cursorRow && column == frame.cursorColumn;
      for (int y = 0; y < height; ++y) {
        std::uint8_t* p = &out.pixels[static_cast<std::size_t>(row * height + y) *
                                          static_cast<std::size_t>(out.width) +
                                      static_cast<std::size_t>(column * kCellWidth)];
        // Tested before the glyph, so the cursor shows even while blinking text is hidden.
        if (cursorHere && y >= cursor.first && y <= cursor.last) {
          std::fill(p, p + kCellWidth, fg);
          continue;
        }
        const unsigned dots = glyphShown ? font.line(cell.character, y) : 0u;
        for (int x = 0; x < 8; ++x) p[x] = (dots >> (7 - x) & 1u) != 0 ? fg : bg;
        // Codes C0h to DFh repeat the eighth dot, so horizontal lines join the next cell; others
        // get background here.
        p[8] = lineGraphics && (dots & 1u) != 0 ? fg : bg;
      }
    }
  }
}

std::vector<std::uint8_t> toRgb(const IndexedImage& image) {
  const auto& table = colourTable();
  std::vector<std::uint8_t> rgb(image.pixels.size() * 3);
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    // The mask keeps the index within the table: 47h gives the same colour as 07h.
    const pc::Rgb c = table[image.pixels[i] & 0x3F];
    rgb[3 * i] = c.r;
    rgb[3 * i + 1] = c.g;
    rgb[3 * i + 2] = c.b;
  }
  return rgb;
}

}  // namespace pixels
