#include "platform/video_board.h"

#include <algorithm>
#include <cstring>

namespace pc {

namespace {

// The VGA BIOS's palette registers for mode 7.
constexpr std::array<std::uint8_t, 16> kMonoPalette = {
    0x00, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x10, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18};

// Keeps the low 16 bits, so an offset past FFFFh wraps to the start of its segment, as real-mode
// addresses do.
std::uint16_t u16(int v) {
  return static_cast<std::uint16_t>(v);
}
std::uint8_t u8(int v) {
  return static_cast<std::uint8_t>(v);
}

// Fills `size` bytes with first, second, first, second, ...: the two bytes,
// then the filled part copied onto what follows it, doubling each time.
void fillAlternating(std::uint8_t* to, std::size_t size, std::uint8_t first, std::uint8_t second) {
  if (size == 0) return;
  to[0] = first;
  if (size > 1) to[1] = second;
  for (std::size_t done = 2; done < size; done *= 2) {
    std::memcpy(to + done, to, std::min(done, size - done));
  }
}

}  // namespace

// --- MachineMemory ---------------------------------------------------------

MachineMemory::MachineMemory() {
  fillAlternating(colourText_.data(), kTextMemoryBytes, 0x20, 0x07);
  fillAlternating(monoText_.data(), kTextMemoryBytes, 0x20, 0x07);
}

// Reads outside the modelled ranges give FFh, as from an empty bus, but 0 in the BIOS data area.
// The ROM answers at one address alone, the model byte.
std::uint8_t MachineMemory::read(std::uint16_t segment, std::uint16_t offset) const {
  switch (segment) {
    case seg::kBiosData:
      return offset < biosData_.size() ? biosData_[offset] : 0;
    case seg::kColourText:
      return offset < kTextMemoryBytes ? colourText_[offset] : 0xFF;
    case seg::kMonoText:
      return offset < kTextMemoryBytes ? monoText_[offset] : 0xFF;
    case seg::kBiosRom:
      return offset == 0xFFFE ? modelByte_ : 0xFF;
    default:
      return 0xFF;  // nothing decodes the address
  }
}

// The marks are set by a store inside the range even if the value is the same as before, so
// publish() may make a frame with unchanged cells.
void MachineMemory::write(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) {
  switch (segment) {
    case seg::kBiosData:
      if (offset < biosData_.size()) {
        biosData_[offset] = value;
        biosDataWritten_ = true;
      }
      return;
    case seg::kColourText:
      if (offset < kTextMemoryBytes) {
        colourText_[offset] = value;
        videoDirty_ = true;
      }
      return;
    case seg::kMonoText:
      if (offset < kTextMemoryBytes) {
        monoText_[offset] = value;
        videoDirty_ = true;
      }
      return;
    default:
      return;  // ROM and undecoded addresses ignore stores
  }
}

void MachineMemory::fillWords(std::uint16_t segment, std::uint16_t offset, std::size_t count,
                              std::uint16_t word) {
  std::uint8_t* text = segment == seg::kColourText ? colourText_.data()
                       : segment == seg::kMonoText ? monoText_.data()
                                                   : nullptr;
  const auto low = u8(word & 0xFF);
  const auto high = u8(word >> 8);
  // Past 64 KB the stores only go over the same bytes again, with the same
  // values (64 KB is a whole number of words).
  constexpr std::size_t kSpace = 0x10000;
  const std::size_t bytes = count >= kSpace / 2 ? kSpace : count * 2;
  if (text == nullptr) {
    for (std::size_t i = 0; i < bytes; ++i) {
      write(segment, u16(static_cast<int>(offset + i)), i % 2 == 0 ? low : high);
    }
    return;
  }
  // The stores run from the offset up to 64 KB and on from 0; those beyond
  // the text memory reach nothing. A byte gets the low byte of the word
  // where it is an even distance from the offset.
  const auto fillRange = [&](std::size_t from, std::size_t to) {
    const std::size_t end = std::min(to, kTextMemoryBytes);
    if (from >= end) return;
    const bool even = (from - offset) % 2 == 0;
    fillAlternating(text + from, end - from, even ? low : high, even ? high : low);
    videoDirty_ = true;
  };
  const std::size_t last = std::size_t{offset} + bytes;
  fillRange(offset, std::min(last, kSpace));
  if (last > kSpace) fillRange(0, last - kSpace);
}

Rgb rgbForPaletteValue(std::uint8_t value) {
  auto channel = [value](int primaryBit, int secondaryBit) {
    // Each colour has a strong bit worth AAh and a weak one worth 55h, together FFh. For 2Ch, bits
    // 5 and 2 give red FFh, green is 0 and bit 3 gives blue 55h.
    return u8(((value >> primaryBit) & 1) * 0xAA + ((value >> secondaryBit) & 1) * 0x55);
  };
  return Rgb{channel(2, 5), channel(1, 4), channel(0, 3)};
}

// --- VideoBoard -----------------------------------------------------------

VideoBoard::VideoBoard(MachineMemory& memory) : memory_(memory) {
  // This already writes to the memory, which must therefore be fully built and has to outlive the
  // board.
  powerOn();
}

void VideoBoard::powerOn(std::uint8_t biosMode) {
  // The equipment byte names the display the BIOS found: 80 x 25 colour
  // (bits 4-5 = 10b), or monochrome (11b).
  const std::uint8_t equipment = biosMode == 7 ? 0x30 : 0x20;
  // CFh clears bits 4-5 alone, so the other equipment bits survive: 41h becomes 61h for a colour
  // display.
  memory_.write(seg::kBiosData, bda::kEquipment,
                u8((memory_.read(seg::kBiosData, bda::kEquipment) & 0xCF) | equipment));
  setVideoMode(biosMode);
}

std::uint16_t VideoBoard::pageSize() const {
  // 80 x 25 pages are 4 KB apart, 40 x 25 pages 2 KB; taller screens round up.
  const int bytes = columns_ * rows_ * 2;
  // 40 x 25 needs 2000 bytes and gets 2048, 80 x 25 needs 4000 and gets 4096, and 80 x 43 (6880)
  // and 80 x 50 (8000) both get 8192.
  return u16(bytes <= 2048 ? 2048 : bytes <= 4096 ? 4096 : 8192);
}

void VideoBoard::fillCells(std::uint16_t start, int count, std::uint8_t character,
                           std::uint8_t attribute) {
  if (count <= 0) return;
  memory_.fillWords(segment(), start, static_cast<std::size_t>(count),
                    static_cast<std::uint16_t>(attribute << 8 | character));
}

void VideoBoard::setVideoMode(std::uint8_t biosMode) {
  // Bit 7 is not part of the mode number but asks to keep the screen's contents: 83h sets mode 3
  // and skips the clearing below.
  const std::uint8_t mode = biosMode & 0x7F;
  biosMode_ = (mode <= 3 || mode == 7) ? mode : 3;  // only the text modes stand in here
  columns_ = biosMode_ <= 1 ? 40 : 80;
  rows_ = 25;
  displayStart_ = 0;
  palette_ = biosMode_ == 7 ? kMonoPalette : kVgaColourTextPalette;
  border_ = 0;
  if (biosMode_ == 7) {
    cursorStart_ = 0x0B, cursorEnd_ = 0x0C;
  } else {
    cursorStart_ = 0x06, cursorEnd_ = 0x07;
  }
  // The BIOS clears the whole text memory to blanks in light grey on black.
  if ((biosMode & 0x80) == 0) {
    fillCells(0, static_cast<int>(MachineMemory::kTextMemoryBytes / 2), 0x20, 0x07);
  }
  // Later calls read the page start, the active page and the cursors back from here, so these
  // stores are part of the mode set and not just a report. The page size depends on columns_ and
  // rows_, which must be set by now.
  memory_.write(seg::kBiosData, bda::kVideoMode, biosMode_);
  memory_.writeWord(seg::kBiosData, bda::kColumns, u16(columns_));
  memory_.writeWord(seg::kBiosData, bda::kPageSize, pageSize());
  memory_.writeWord(seg::kBiosData, bda::kPageStart, 0);
  // One word for each of the eight pages, column in the low byte and row in the high byte; 0 is
  // the top left corner.
  for (int p = 0; p < 8; ++p)
    memory_.writeWord(seg::kBiosData, u16(bda::kCursorPositions + 2 * p), 0);
  memory_.write(seg::kBiosData, bda::kCursorShape, cursorEnd_);
  memory_.write(seg::kBiosData, bda::kCursorShape + 1, cursorStart_);
  memory_.write(seg::kBiosData, bda::kActivePage, 0);
  memory_.write(seg::kBiosData, bda::kRowsMinusOne, u8(rows_ - 1));
  // Copied into each frame, so a reader can notice a mode set even when the cells look the same.
  ++modeSets_;
  stateDirty_ = true;
}

void VideoBoard::setCursorShape(std::uint8_t startLine, std::uint8_t endLine) {
  cursorStart_ = startLine;
  cursorEnd_ = endLine;
  memory_.write(seg::kBiosData, bda::kCursorShape, endLine);
  memory_.write(seg::kBiosData, bda::kCursorShape + 1, startLine);
  stateDirty_ = true;
}

void VideoBoard::setCursorPosition(std::uint8_t page, std::uint8_t row, std::uint8_t column) {
  // The mask keeps the store inside the eight cursor entries: page 9 would use entry 1.
  const auto at = u16(bda::kCursorPositions + 2 * (page & 7));
  memory_.write(seg::kBiosData, at, column);
  memory_.write(seg::kBiosData, u16(at + 1), row);
  stateDirty_ = true;
}

CursorReading VideoBoard::readCursor(std::uint8_t page) {
  const auto at = u16(bda::kCursorPositions + 2 * (page & 7));
  // The position comes from the BIOS data area, so a program's direct store there counts. The
  // shape comes from the members, so a store to its two bytes does not.
  return CursorReading{memory_.read(seg::kBiosData, u16(at + 1)), memory_.read(seg::kBiosData, at),
                       cursorStart_, cursorEnd_};
}

void VideoBoard::selectDisplayPage(std::uint8_t page) {
  const std::uint8_t pages = biosMode_ == 7 ? 1 : (columns_ == 40 ? 8 : 8);
  // A page the mode does not have leaves the display as it is.
  if (page >= pages) return;
  // In 80 x 25, page 1 starts at 4096. buildFrame() shows the cells from displayStart_, while
  // scrollUp() goes by the copy in the BIOS data area, so both must be set.
  displayStart_ = u16(page * pageSize());
  memory_.writeWord(seg::kBiosData, bda::kPageStart, displayStart_);
  memory_.write(seg::kBiosData, bda::kActivePage, page);
  stateDirty_ = true;
}

void VideoBoard::scrollUp(std::uint8_t lines, std::uint8_t fillAttribute, std::uint8_t top,
                          std::uint8_t left, std::uint8_t bottom, std::uint8_t right) {
  // The BIOS clips the window to the screen and works on the page that the
  // BIOS data area names.
  const int lastRow = rows_ - 1, lastColumn = columns_ - 1;
  const int t = top, l = left, b = std::min<int>(bottom, lastRow),
            r = std::min<int>(right, lastColumn);
  if (t > b || l > r) return;
  const int height = b - t + 1;
  const int n = (lines == 0 || lines >= height) ? height : lines;
  const std::uint16_t start = memory_.readWord(seg::kBiosData, bda::kPageStart);
  auto offset = [&](int row, int column) { return u16(start + (row * columns_ + column) * 2); };
  for (int row = t; row <= b; ++row) {
    const int from = row + n;
    if (from > b) {
      // Rows that nothing moves into are blanked.
      fillCells(offset(row, l), r - l + 1, 0x20, fillAttribute);
      continue;
    }
    for (int column = l; column <= r; ++column) {
      const std::uint8_t character = memory_.read(segment(), offset(from, column));
      const std::uint8_t attribute = memory_.read(segment(), u16(offset(from, column) + 1));
      memory_.write(segment(), offset(row, column), character);
      memory_.write(segment(), u16(offset(row, column) + 1), attribute);
    }
  }
}

void VideoBoard::writeCharAndAttribute(std::uint8_t character, std::uint8_t attribute,
                                       std::uint8_t page, std::uint16_t count) {
  const CursorReading cursor = readCursor(page);
  // Page 1, row 24, column 0 in 80 x 25 is 4096 + 1920 * 2 = 7936. The cursor is read but not
  // moved.
  const auto start = u16((page & 7) * pageSize() + (cursor.row * columns_ + cursor.column) * 2);
  // Stores run on through memory past the end of the row, but not past the
  // end of the adapter's text memory.
  const int room = static_cast<int>((MachineMemory::kTextMemoryBytes - start) / 2);
  fillCells(start, std::min<int>(count, room), character, attribute);
}

void VideoBoard::setBorder(std::uint8_t colour) {
  // On a VGA in text mode this call sets the overscan register.
  border_ = u8(colour & 0x0F) | u8((colour & 0x10) ? 0x10 : 0);
  stateDirty_ = true;
}

VideoModeReading VideoBoard::readVideoMode() {
  return VideoModeReading{biosMode_, u8(columns_), memory_.read(seg::kBiosData, bda::kActivePage)};
}

void VideoBoard::setAllPaletteRegisters(const std::uint8_t (&table)[17]) {
  // The table holds sixteen colours and then the border. Only bits 0-5 carry colour in
  // rgbForPaletteValue(), so FFh is kept as 3Fh.
  for (std::size_t i = 0; i < 16; ++i) palette_[i] = table[i] & 0x3F;
  border_ = table[16] & 0x3F;
  stateDirty_ = true;
}

std::uint8_t VideoBoard::fontInformation(std::uint8_t /*presetDl*/) {
  return u8(rows_ - 1);
}

void VideoBoard::load8x8Font() {
  if (biosMode_ == 7) return;
  // Characters eight lines high fit 43 times into 350 scan lines and 50 times into 400. rows_ has
  // to change before pageSize() is asked, which goes from 4096 to 8192 in 80 columns; the cells
  // stay where they are.
  rows_ = scanLinesCode_ == 1 ? 43 : 50;
  memory_.writeWord(seg::kBiosData, bda::kPageSize, pageSize());
  memory_.write(seg::kBiosData, bda::kRowsMinusOne, u8(rows_ - 1));
  stateDirty_ = true;
}

void VideoBoard::selectScanLines(std::uint8_t code) {
  // Nothing changes on the screen yet: the code is used when the 8 x 8 font is next loaded, and a
  // mode set does not reset it. Unknown codes are ignored.
  if (code <= 2) scanLinesCode_ = code;
}

void VideoBoard::teletype(std::uint8_t character) {
  const std::uint8_t page = memory_.read(seg::kBiosData, bda::kActivePage);
  CursorReading cursor = readCursor(page);
  int row = cursor.row, column = cursor.column;
  const auto cellOffset = [&](int r, int c) {
    return u16((page & 7) * pageSize() + (r * columns_ + c) * 2);
  };
  switch (character) {
    case 0x07:  // the bell: no sound from the screen
      return;
    case 0x08:
      // Backspace stops at the left edge and does not erase the character it moves onto.
      if (column > 0) --column;
      break;
    case 0x0D:
      column = 0;
      break;
    case 0x0A:
      // A line feed keeps the column, so a new line at the left edge takes a carriage return as
      // well.
      ++row;
      break;
    default:
      // Only the character byte is stored; the cell keeps the attribute it had.
      memory_.write(segment(), cellOffset(row, column), character);
      // The wrap comes right after the last column is filled, so a character at row 24, column 79
      // scrolls a 25-row screen at once and not when the next one arrives.
      if (++column >= columns_) {
        column = 0;
        ++row;
      }
      break;
  }
  if (row >= rows_) {
    // The new bottom row takes the attribute of the cell under the cursor.
    const std::uint8_t fill = memory_.read(segment(), u16(cellOffset(rows_ - 1, column) + 1));
    const std::uint16_t savedStart = memory_.readWord(seg::kBiosData, bda::kPageStart);
    // scrollUp() works on the page named here, so the teletype's page is put in for the call. The
    // old value must come back afterwards, or the data area would no longer match what is
    // displayed.
    memory_.writeWord(seg::kBiosData, bda::kPageStart, u16((page & 7) * pageSize()));
    scrollUp(1, fill, 0, 0, u8(rows_ - 1), u8(columns_ - 1));
    memory_.writeWord(seg::kBiosData, bda::kPageStart, savedStart);
    row = rows_ - 1;
  }
  setCursorPosition(page, u8(row), u8(column));
}

// Fills everything but the serial number, which publish() alone assigns.
void VideoBoard::buildFrame(VideoFrame& frame, Clocks at) const {
  frame.at = at;
  frame.modeSets = modeSets_;
  frame.biosMode = biosMode_;
  frame.columns = columns_;
  frame.rows = rows_;
  const std::uint8_t* text = biosMode_ == 7 ? memory_.monoText() : memory_.colourText();
  const int count = columns_ * rows_;
  for (int i = 0; i < count; ++i) {
    // Wraps at the end of the text memory, so a page that starts near the end continues from
    // offset 0 instead of reading outside the array.
    const std::size_t offset =
        (displayStart_ + static_cast<std::size_t>(i) * 2) % MachineMemory::kTextMemoryBytes;
    frame.cells[static_cast<std::size_t>(i)] = Cell{text[offset], text[offset + 1]};
  }
  const std::uint8_t page = memory_.read(seg::kBiosData, bda::kActivePage);
  const auto at2 = u16(bda::kCursorPositions + 2 * (page & 7));
  frame.cursorColumn = memory_.read(seg::kBiosData, at2);
  frame.cursorRow = memory_.read(seg::kBiosData, u16(at2 + 1));
  // Bit 5 of the start line switches the cursor off, as does a start line
  // below the end line on a VGA.
  frame.cursorVisible = (cursorStart_ & 0x20) == 0 && (cursorStart_ & 0x1F) <= (cursorEnd_ & 0x1F);
  frame.cursorStartLine = cursorStart_;
  frame.cursorEndLine = cursorEnd_;
  frame.palette = palette_;
  frame.border = border_;
  frame.blinkEnabled = true;
}

bool VideoBoard::publish(Clocks at) {
  // Both marks are taken before the first return, so a store counts for one call and is not seen
  // again by the next.
  const bool memoryDirty = memory_.takeVideoDirty();
  // Nothing stored since the last look: nothing can have changed (the
  // common case, in every pass of a counting loop).
  const bool biosDataWritten = memory_.takeBiosDataWritten();
  if (!memoryDirty && !biosDataWritten && !stateDirty_ && published_.serial != 0) return false;
  // The cursor record in the BIOS data area may change without either flag;
  // compare the cursor as well. Only the publishing thread writes the frame,
  // so it may look at it without the lock.
  const std::uint8_t page = memory_.read(seg::kBiosData, bda::kActivePage);
  const auto at2 = u16(bda::kCursorPositions + 2 * (page & 7));
  const bool cursorMoved = published_.cursorColumn != memory_.read(seg::kBiosData, at2) ||
                           published_.cursorRow != memory_.read(seg::kBiosData, u16(at2 + 1));
  // Many stores in the BIOS data area do not touch the picture, the timer's tick count for one.
  // With that mark alone, a frame is made only if the cursor has moved.
  if (!memoryDirty && !stateDirty_ && !cursorMoved && published_.serial != 0) return false;
  // latestFrame() takes the same lock, so a reader on another thread gets a whole frame, the old
  // one or the new.
  std::lock_guard lock(publishedMutex_);
  stateDirty_ = false;
  // Serials rise by one with each published frame. 0 means that there is none yet, which is why
  // the tests above let the first call through.
  const std::uint64_t serial = published_.serial + 1;
  buildFrame(published_, at);
  published_.serial = serial;
  return true;
}

VideoFrame VideoBoard::latestFrame() const {
  std::lock_guard lock(publishedMutex_);
  return published_;
}

void VideoBoard::latestFrame(VideoFrame& out) const {
  std::lock_guard lock(publishedMutex_);
  out = published_;
}

// Builds from the live state without the lock and without taking the marks, so it has no effect on
// the next publish(). Call it on the thread that runs the board.
VideoFrame VideoBoard::currentFrame(Clocks at) const {
  VideoFrame frame;
  buildFrame(frame, at);
  return frame;
}

}  // namespace pc
