// The text screen as pixels: cells, the ninth dot, colours, blinking, the
// cursor.
#include "pixels/text_painter.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/video_board.h"

namespace {

using pixels::BlinkPhase;
using pixels::Font;
using pixels::IndexedImage;

// A font whose glyph k has line y = k + y (mod 256): every glyph differs,
// and the rightmost dot alternates from line to line.
Font patternFont() {
  std::vector<std::uint8_t> bytes = {0x36, 0x04, 0x00, 16};
  for (int k = 0; k < 256; ++k) {
    for (int y = 0; y < 16; ++y) bytes.push_back(static_cast<std::uint8_t>(k + y));
  }
  return Font::fromPsf1(bytes);
}

// A VGA in BIOS mode 3 with cells put straight into video memory.
struct Screen {
  Screen() : board(memory) { board.powerOn(3); }
  void put(int row, int column, std::uint8_t character, std::uint8_t attribute) {
    const auto offset = static_cast<std::uint16_t>((row * 80 + column) * 2);
    memory.write(pc::seg::kColourText, offset, character);
    memory.write(pc::seg::kColourText, static_cast<std::uint16_t>(offset + 1), attribute);
  }
  pc::VideoFrame frame() const { return board.currentFrame(0); }
  pc::MachineMemory memory;
  pc::VideoBoard board;
};

// The palette value the default colour palette gives colour n.
std::uint8_t colour(int n) {
  static constexpr std::uint8_t kValues[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                               0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
  return kValues[n];
}

// The 9 x 16 dots of the cell at (row, column).
std::vector<std::uint8_t> cellPixels(const IndexedImage& image, int row, int column) {
  std::vector<std::uint8_t> dots;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 9; ++x) dots.push_back(image.at(column * 9 + x, row * 16 + y));
  }
  return dots;
}

// What a cell should look like: the glyph's dots in fg on bg, the ninth dot
// as given.
std::vector<std::uint8_t> expectedCell(const Font& font, std::uint8_t code, std::uint8_t fg,
                                       std::uint8_t bg, bool ninthRepeats) {
  std::vector<std::uint8_t> dots;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 8; ++x) dots.push_back(font.dot(code, y, x) ? fg : bg);
    dots.push_back(ninthRepeats && font.dot(code, y, 7) ? fg : bg);
  }
  return dots;
}

TEST(TextPainter, DrawsEachCellAsItsGlyphInNineDotsWithTheLineDrawingCodesJoined) {
  const Font font = patternFont();
  Screen screen;
  const struct {
    std::uint8_t code;
    bool ninthRepeats;
  } cases[] = {{0x41, false}, {0xB3, false}, {0xBF, false}, {0xC0, true},
               {0xC4, true},  {0xDF, true},  {0xE0, false}, {0xFF, false}};
  int column = 3;
  for (const auto& c : cases) screen.put(7, column++, c.code, 0x1E);  // yellow on blue
  IndexedImage image;
  pixels::paintFrame(screen.frame(), font, BlinkPhase{}, image);
  ASSERT_EQ(image.width, 720);
  ASSERT_EQ(image.height, 400);
  column = 3;
  for (const auto& c : cases) {
    EXPECT_EQ(cellPixels(image, 7, column++),
              expectedCell(font, c.code, colour(14), colour(1), c.ninthRepeats))
        << std::hex << int{c.code};
  }
  // The cells around are blanks in light grey on black: the pattern font's
  // space (20h + y) has dots, drawn in grey.
  EXPECT_EQ(cellPixels(image, 7, 2), expectedCell(font, 0x20, colour(7), colour(0), false));
  EXPECT_EQ(cellPixels(image, 24, 79), expectedCell(font, 0x20, colour(7), colour(0), false));
}

TEST(TextPainter, ColoursComeFromThePaletteRegisters) {
  const Font font = patternFont();
  Screen screen;
  screen.put(3, 5, 0xDB, 0x4F);
  const std::uint8_t table[17] = {0x07, 0x01, 0x02, 0x03, 0x2A, 0x05, 0x06, 0x07, 0x08,
                                  0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x15, 0x00};
  screen.board.setAllPaletteRegisters(table);
  IndexedImage image;
  pixels::paintFrame(screen.frame(), font, BlinkPhase{}, image);
  EXPECT_EQ(cellPixels(image, 3, 5), expectedCell(font, 0xDB, 0x15, 0x2A, true));
  // Colour 0 now shows palette value 07h everywhere it is used.
  EXPECT_EQ(image.at(719, 399), 0x07);
  const std::vector<std::uint8_t> rgb = pixels::toRgb(image);
  ASSERT_EQ(rgb.size(), 720u * 400u * 3u);
  const pc::Rgb grey = pc::rgbForPaletteValue(0x07);
  EXPECT_EQ(rgb[rgb.size() - 3], grey.r);
  EXPECT_EQ(rgb[rgb.size() - 2], grey.g);
  EXPECT_EQ(rgb[rgb.size() - 1], grey.b);
}

TEST(TextPainter, BlinkingHidesTheForegroundInTheOffHalfOrGivesBrightBackgrounds) {
  const Font font = patternFont();
  Screen screen;
  screen.put(2, 5, 0x41, 0xCE);  // blinking yellow on red (or yellow on light red)
  screen.put(2, 6, 0x41, 0x4E);  // steady yellow on red
  pc::VideoFrame frame = screen.frame();
  const std::vector<std::uint8_t> blank(9 * 16, colour(4));
  const struct {
    const char* what;
    bool blinkEnabled;
    bool textVisible;
    std::vector<std::uint8_t> blinkingCell;
  } cases[] = {
      {"on half", true, true, expectedCell(font, 0x41, colour(14), colour(4), false)},
      {"off half", true, false, blank},
      {"blinking disabled", false, false, expectedCell(font, 0x41, colour(14), colour(12), false)},
  };
  for (const auto& c : cases) {
    frame.blinkEnabled = c.blinkEnabled;
    IndexedImage image;
    pixels::paintFrame(frame, font, BlinkPhase{c.textVisible, true}, image);
    EXPECT_EQ(cellPixels(image, 2, 5), c.blinkingCell) << c.what;
    EXPECT_EQ(cellPixels(image, 2, 6), expectedCell(font, 0x41, colour(14), colour(4), false))
        << c.what;
  }
}

TEST(TextPainter, TheCursorCoversItsScanLinesInTheCellsForeground) {
  const Font font = patternFont();
  Screen screen;
  screen.put(16, 0, 0x00, 0x1F);  // the cursor's cell: white on blue
  screen.board.setCursorPosition(0, 16, 0);
  pc::VideoFrame frame = screen.frame();
  ASSERT_TRUE(frame.cursorVisible);  // the power-on shape, lines 6 to 7
  std::vector<std::uint8_t> withCursor = expectedCell(font, 0x00, colour(15), colour(1), false);
  for (int y = 13; y <= 14; ++y) {
    for (int x = 0; x < 9; ++x) withCursor[static_cast<std::size_t>(y * 9 + x)] = colour(15);
  }
  IndexedImage image;
  pixels::paintFrame(frame, font, BlinkPhase{true, true}, image);
  EXPECT_EQ(cellPixels(image, 16, 0), withCursor);
  pixels::paintFrame(frame, font, BlinkPhase{true, false}, image);
  EXPECT_EQ(cellPixels(image, 16, 0), expectedCell(font, 0x00, colour(15), colour(1), false));
  frame.cursorVisible = false;
  pixels::paintFrame(frame, font, BlinkPhase{true, true}, image);
  EXPECT_EQ(cellPixels(image, 16, 0), expectedCell(font, 0x00, colour(15), colour(1), false));
}

TEST(TextPainter, CursorShapesOfAnEightLineCellMoveDownInASixteenLineCell) {
  const struct {
    std::uint8_t start, end;
    int height, first, last;
  } cases[] = {
      {6, 7, 16, 13, 14},    // the colour modes' underline
      {7, 7, 16, 14, 14},    //
      {0, 7, 16, 0, 14},     // a block
      {11, 12, 16, 11, 12},  // a shape made for 16 lines stays
      {6, 7, 8, 6, 7},       // an 8-line font takes it as it is
      {0x27, 7, 16, 0, -1},  // bit 5: off
      {9, 3, 16, 0, -1},     // start below the end: nothing
  };
  for (const auto& c : cases) {
    const pixels::CursorLines lines = pixels::cursorLines(c.start, c.end, c.height);
    EXPECT_EQ(lines.first, c.first) << int{c.start} << "-" << int{c.end};
    EXPECT_EQ(lines.last, c.last) << int{c.start} << "-" << int{c.end};
  }
}

TEST(TextPainter, BlinkCyclesFollowTheRefreshCount) {
  const struct {
    std::int64_t refresh;
    bool text, cursor;
  } cases[] = {{0, true, true},   {7, true, true},    {8, true, false},   {15, true, false},
               {16, false, true}, {24, false, false}, {31, false, false}, {32, true, true}};
  for (const auto& c : cases) {
    EXPECT_EQ(pixels::blinkPhaseAtRefresh(c.refresh), (BlinkPhase{c.text, c.cursor})) << c.refresh;
  }
}

}  // namespace
