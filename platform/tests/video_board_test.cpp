/*
 * Checks the text screen by storing cells or calling the board, then reading back a frame.
 * VideoBoard keeps its cells and cursor positions in a MachineMemory that the tests also write
 * directly, so both ways must show in the same frame. Further tests cover the memory's block fill,
 * the palette's colours and the text dump of a frame.
 */
#include "platform/video_board.h"

#include <gtest/gtest.h>

#include "platform/sim/screen_text.h"

namespace pc {
namespace {

class VideoBoardTest : public ::testing::Test {
 protected:
  void put(int row, int column, char c, std::uint8_t attribute) {
    // A cell takes two bytes, the character first and the attribute after it, in rows of 80 from
    // the start of text memory: row 3, column 4 is cell 244, at offset 488.
    const auto offset = static_cast<std::uint16_t>((row * 80 + column) * 2);
    memory.write(seg::kColourText, offset, static_cast<std::uint8_t>(c));
    memory.write(seg::kColourText, static_cast<std::uint16_t>(offset + 1), attribute);
  }
  // Must stand before the board: members are built in this order, and the board's constructor
  // already writes blanks and BIOS data into the memory.
  MachineMemory memory;
  VideoBoard board{memory};
};

TEST_F(VideoBoardTest, ModeSetBlanksAndHomesTheCursor) {
  put(3, 4, 'X', 0x1F);
  board.setCursorPosition(0, 10, 10);
  board.setVideoMode(2);
  const VideoFrame frame = board.currentFrame(0);
  EXPECT_EQ(frame.cell(3, 4), (Cell{0x20, 0x07}));
  EXPECT_EQ(frame.cursorRow, 0);
  EXPECT_EQ(frame.cursorColumn, 0);
  EXPECT_EQ(board.readVideoMode().biosMode, 2);
  EXPECT_EQ(board.readVideoMode().columns, 80);
}

TEST_F(VideoBoardTest, ScrollMovesTheWindowUpAndFillsTheBottomRow) {
  // Rows 0 to 24 hold 'A' to 'Y', so a letter tells which row it came from: 'X' in row 22 was in
  // row 23.
  for (int row = 0; row < 25; ++row) put(row, 0, static_cast<char>('A' + row), 0x07);
  board.scrollUp(1, 0x1E, 0, 0, 23, 79);
  const VideoFrame frame = board.currentFrame(0);
  EXPECT_EQ(frame.cell(0, 0).character, 'B');
  EXPECT_EQ(frame.cell(22, 0).character, 'X');
  EXPECT_EQ(frame.cell(23, 0), (Cell{0x20, 0x1E}));
  EXPECT_EQ(frame.cell(24, 0).character, 'Y');  // below the window: untouched
  board.scrollUp(0, 0x0E, 0, 0, 23, 79);        // 0 lines clears the window
  EXPECT_EQ(board.currentFrame(0).cell(0, 0), (Cell{0x20, 0x0E}));
}

TEST_F(VideoBoardTest, WriteCharAndAttributeStoresAtThePageCursorWithoutMovingIt) {
  board.setCursorPosition(0, 24, 0);
  board.writeCharAndAttribute(0x20, 0x0F, 0, 80);
  const VideoFrame frame = board.currentFrame(0);
  for (int column = 0; column < 80; ++column) EXPECT_EQ(frame.cell(24, column).attribute, 0x0F);
  EXPECT_EQ(frame.cell(23, 79).attribute, 0x07);
  EXPECT_EQ(board.readCursor(0).row, 24);
  EXPECT_EQ(board.readCursor(0).column, 0);
}

TEST_F(VideoBoardTest, PublishMakesAFrameOnlyWhenSomethingChanged) {
  // The first call makes a frame in any case, as none has been published yet; it also takes the
  // change flags, so the second call finds nothing new.
  EXPECT_TRUE(board.publish(1));
  EXPECT_FALSE(board.publish(2));
  put(0, 0, 'Z', 0x09);
  EXPECT_TRUE(board.publish(3));
  EXPECT_EQ(board.latestFrame().cell(0, 0), (Cell{'Z', 0x09}));
  EXPECT_EQ(board.latestFrame().at, 3);
}

TEST_F(VideoBoardTest, CursorHiddenByBitFiveOfTheStartLine) {
  board.setCursorShape(0x27, 0x07);
  EXPECT_FALSE(board.currentFrame(0).cursorVisible);
  board.setCursorShape(0x06, 0x07);
  EXPECT_TRUE(board.currentFrame(0).cursorVisible);
}

TEST_F(VideoBoardTest, TeletypeWritesMovesAndScrollsAtTheBottom) {
  board.setCursorPosition(0, 24, 78);
  // This attribute is needed later: after 'b' the cursor wraps to column 0 past the last row, and
  // the new bottom row is filled with the attribute found in this cell. Teletype stores characters
  // only, so 'c' shows in 0x1E.
  put(24, 0, 'Q', 0x1E);
  for (const std::uint8_t c : {std::uint8_t{'a'}, std::uint8_t{'b'}, std::uint8_t{'c'}})
    board.teletype(c);
  VideoFrame frame = board.currentFrame(0);
  // 'a' and 'b' filled the last row; 'c' went to a new row after the scroll.
  EXPECT_EQ(frame.cell(23, 78).character, 'a');
  EXPECT_EQ(frame.cell(23, 79).character, 'b');
  EXPECT_EQ(frame.cell(23, 0).character, 'Q');
  EXPECT_EQ(frame.cell(24, 0), (Cell{'c', 0x1E}));
  board.teletype('\r');
  board.teletype('\n');
  frame = board.currentFrame(0);
  EXPECT_EQ(frame.cursorRow, 24);
  EXPECT_EQ(frame.cursorColumn, 0);
  EXPECT_EQ(frame.cell(23, 0).character, 'c');
}

// The block fill stores what a word at a time through writeWord stores,
// also where it runs past the end of text memory or wraps at 64 KB.
TEST(MachineMemoryFill, StoresWhatWordWritesStore) {
  struct Case {
    std::uint16_t segment;
    std::uint16_t offset;
    std::size_t count;
  };
  const Case cases[] = {
      {seg::kColourText, 0, 2000},      // a screen
      {seg::kColourText, 161, 7},       // an odd offset: the attribute first in each word
      {seg::kColourText, 0x7FF0, 100},  // past the end of text memory
      {seg::kMonoText, 0xFFFB, 20},     // wraps at 64 KB onto the start
      {seg::kColourText, 3, 0x8000},    // 64 KB: every byte, odd offset
      {seg::kColourText, 10, 0x9000},   // more than 64 KB: the same bytes again
      {seg::kColourText, 8, 0},         // nothing
      {seg::kBiosData, 0xF0, 20},       // not video memory: the BIOS data area's rules
      {seg::kBiosRom, 0xFFF0, 16},      // nothing decodes stores
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << std::hex << c.segment << ":" << c.offset << " x" << c.count);
    MachineMemory filled, written;
    filled.takeVideoDirty();
    written.takeVideoDirty();
    // The two bytes differ so that a swap shows: 0x31 belongs at even distances from the offset,
    // 0x4E at odd ones, also after the wrap.
    filled.fillWords(c.segment, c.offset, c.count, 0x4E31);
    for (std::size_t i = 0; i < c.count; ++i) {
      written.writeWord(c.segment, static_cast<std::uint16_t>(c.offset + 2 * i), 0x4E31);
    }
    // All three segments are compared whatever the case fills, so a store that lands in the wrong
    // memory is found too.
    for (const std::uint16_t segment : {seg::kColourText, seg::kMonoText, seg::kBiosData}) {
      for (std::uint32_t offset = 0; offset < MachineMemory::kTextMemoryBytes; ++offset) {
        const auto at = static_cast<std::uint16_t>(offset);
        ASSERT_EQ(filled.read(segment, at), written.read(segment, at))
            << std::hex << segment << ":" << offset;
      }
    }
    EXPECT_EQ(filled.takeVideoDirty(), written.takeVideoDirty());
    EXPECT_EQ(filled.takeBiosDataWritten(), written.takeBiosDataWritten());
  }
}

// Bits 0 to 2 give blue, green and red 0xAA each, and bits 3 to 5 add 0x55 to the same three: 0x14
// has bits 2 and 4, so red is 0xAA and green 0x55.
TEST(PaletteColours, FollowTheStandardTextColours) {
  EXPECT_EQ(rgbForPaletteValue(0x00), (Rgb{0x00, 0x00, 0x00}));
  EXPECT_EQ(rgbForPaletteValue(0x01), (Rgb{0x00, 0x00, 0xAA}));
  EXPECT_EQ(rgbForPaletteValue(0x14), (Rgb{0xAA, 0x55, 0x00}));  // brown
  EXPECT_EQ(rgbForPaletteValue(0x39), (Rgb{0x55, 0x55, 0xFF}));  // light blue
  EXPECT_EQ(rgbForPaletteValue(0x3E), (Rgb{0xFF, 0xFF, 0x55}));  // yellow
  EXPECT_EQ(rgbForPaletteValue(0x3F), (Rgb{0xFF, 0xFF, 0xFF}));
}

TEST(ScreenText, DumpsCharactersAndAttributeRuns) {
  MachineMemory memory;
  VideoBoard board(memory);
  memory.write(seg::kColourText, 0, 'H');
  memory.write(seg::kColourText, 1, 0x09);
  const std::string dump = sim::screenDump(board.currentFrame(0));
  // The row is counted from 1, and the runs give a hex attribute and its number of cells: 1 + 79
  // make the 80 columns.
  EXPECT_EQ(dump.substr(0, dump.find('\n')), " 1 |H| 09*1 07*79");
}

}  // namespace
}  // namespace pc
