/*
 * Runs a PC text screen: it prints lines, scrolls a window, moves the cursor, and changes colours,
 * size and display page through BIOS calls and direct stores to text memory. openTextScreen must
 * come first; it adopts the state it finds, saves it, and notes whether a mode set or scroll is
 * owed. prepareScreen pays that debt at the first operation that needs the screen, and
 * restoreTextScreen later puts the saved state back. Member fields hold rows and columns counted
 * from 1, while the BIOS counts from 0. detectConsole decides whether printLine draws on the
 * screen or writes to DOS standard output.
 */
#include "console/text_screen.h"

#include <algorithm>

#include "common/run_error.h"
#include "platform/video_board.h"

namespace console {

namespace {

// On an enhanced or analog display the colour records take the VGA's own
// text palette; the monochrome record's differs from the BIOS's mode 7 table
// in entry 8 (black, where the BIOS has 10h).
constexpr std::array<std::uint8_t, 16> kEnhancedColourPalette = pc::kVgaColourTextPalette;
constexpr std::array<std::uint8_t, 16> k200LineColourPalette = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
constexpr std::array<std::uint8_t, 16> kMonochromePalette = {
    0x00, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x00, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18};

// Never returns, so code after a failed check can rely on the checked range.
[[noreturn]] void illegalFunctionCall() {
  throw common::RunError(common::ErrorCode::kIllegalFunctionCall);
}

std::uint8_t u8(int value) {
  return static_cast<std::uint8_t>(value);
}
std::uint16_t u16(int value) {
  return static_cast<std::uint16_t>(value);
}

// A given argument must be 0..255.
void checkByte(const Argument& argument) {
  if (argument && (*argument < 0 || *argument > 255)) illegalFunctionCall();
}

// Sorts the bytes of printLine: true goes to putCharacters, false to controlCode. Note that 08h
// counts as a glyph.
bool isStoredCode(std::uint8_t code) {
  // 07h, 09h to 0Dh and 1Ch to 1Fh are console controls; all others are glyphs.
  return !(code == 0x07 || (code >= 0x09 && code <= 0x0D) || (code >= 0x1C && code <= 0x1F));
}

}  // namespace

// The colour bases are even so that loadTextMode can add a colour switch of 0 or 1: base 2 plus 1
// is BIOS mode 3.
TextModeRecord TextScreen::textModeRecord(TextModeRecord::Kind kind, const DisplayFacts& display) {
  TextModeRecord record;
  record.kind = kind;
  switch (kind) {
    case TextModeRecord::Kind::kColour40:
      record.biosModeBase = 0;
      record.columns = 40;
      break;
    case TextModeRecord::Kind::kColour80:
      record.biosModeBase = 2;
      record.columns = 80;
      break;
    case TextModeRecord::Kind::kMonochrome:
      record.biosModeBase = 7;
      record.columns = 80;
      break;
  }
  // Each record starts at 25 rows; callers that want 43 or 50 must raise the count afterwards.
  record.rows = 25;
  if (kind == TextModeRecord::Kind::kMonochrome) {
    record.videoSegment = pc::seg::kMonoText;
    record.palette = kMonochromePalette;
  } else {
    record.videoSegment = pc::seg::kColourText;
    record.palette = display.lines200 ? k200LineColourPalette : kEnhancedColourPalette;
  }
  return record;
}

TextScreen::TextScreen(pc::Pc& pc) : pc_(pc) {}

// With fixed facts, detectDisplay returns these on each call and ignores the start mode.
TextScreen::TextScreen(pc::Pc& pc, const DisplayFacts& fixedDisplay)
    : pc_(pc), fixedDisplay_(fixedDisplay), display_(fixedDisplay) {}

// --- Display facts and sizes -----------------------------------------------

DisplayFacts TextScreen::detectDisplay() const {
  if (fixedDisplay_) return *fixedDisplay_;
  DisplayFacts facts;
  facts.adapter = DisplayFacts::Adapter::kVga;
  // Bit 7 of a BIOS mode number is the "keep the picture" flag, so 87h still means mode 7.
  facts.monochrome = (startBiosMode_ & 0x7F) == 7;
  facts.lines200 = false;
  return facts;
}

bool TextScreen::rowsSupported(int rows) const {
  // The stand-in adapter shows 43 and 50 rows in the colour modes only.
  if (rows == 25) return true;
  if (isMonochromeRecord()) return false;
  // With 8-line characters 43 rows need 344 scan lines, more than a 200-line display has.
  if (rows == 43) return !display_.lines200;
  if (rows == 50) return display_.isVga();
  return false;
}

std::uint16_t TextScreen::pageSize() const {
  // 2048 bytes for 40 x 25, 4096 for 80 x 25; taller screens take the next
  // size up, as the BIOS lays its pages out.
  const int bytes = mode_.columns * mode_.rows * 2;
  // 80 x 25 needs 4000 bytes and takes 4096; 80 x 43 needs 6880 and takes 8192; 40 x 50 needs 4000
  // and takes 4096.
  return u16(bytes <= 2048 ? 2048 : bytes <= 4096 ? 4096 : 8192);
}

// Colour text memory is 32K: 4096-byte pages give 8, 8192-byte pages give 4, and 2048-byte pages
// would give 16 but are capped at 8. The count depends on mode_, so page numbers must be checked
// again after a size change.
int TextScreen::pageCount() const {
  if (isMonochromeRecord()) return 1;
  return std::min(8, 0x8000 / pageSize());
}

std::uint16_t TextScreen::pageStart(int page) const {
  return u16(page * pageSize());
}

// A cursor shape holds the start line in its high byte and the end line in its low byte.
std::uint16_t TextScreen::normalShapeForMode() const {
  return biosMode_ == 7 && mode_.rows == 25 ? 0x0C0C : 0x0707;
}

// The window leaves out the last row: on 25 rows it is 1 to 24. Must run after each change to
// mode_, or wrapping and scrolling use the old size.
void TextScreen::setLineAndWindow() {
  lineWidth_ = mode_.columns;
  windowTop_ = 1;
  windowBottom_ = mode_.rows - 1;
}

// --- Start-up and shutdown ------------------------------------------------

void TextScreen::openTextScreen() {
  screenInUse_ = false;
  // Kept so that selectTextScreen can tell when the equipment byte has changed and detect the
  // display again.
  equipmentSeen_ = pc_.memory.read(pc::seg::kBiosData, pc::bda::kEquipment);

  const pc::VideoModeReading bios = pc_.video.readVideoMode();
  startBiosMode_ = bios.biosMode;
  const std::uint8_t found = bios.biosMode & 0x7F;
  int colourSwitch = 0;
  if (found <= 3 || found == 7) {
    colourSwitch = found & 1;
  } else {
    // A graphics mode: the text mode of the same width takes its place.
    colourSwitch = found == 4 ? 1 : 0;
  }

  display_ = detectDisplay();
  // The reading is the number of the last row counted from 0, so 24 means 25 rows.
  const int biosRows = 1 + pc_.video.fontInformation(24);

  loadTextMode(colourSwitch, bios.columns);
  // loadTextMode has just set 25 rows, so a taller screen is put back here, before the window and
  // the page count are worked out from it.
  if ((biosRows == 43 || biosRows == 50) && rowsSupported(biosRows)) mode_.rows = u8(biosRows);
  setLineAndWindow();

  activePage_ = visualPage_ = bios.page < pageCount() ? bios.page : 0;
  pc_.video.selectDisplayPage(u8(visualPage_));

  // Only noted here; prepareScreen does the mode set. Starting in graphics mode 6, for example,
  // loads text mode 2, and 2 differs from 6, so a mode set is owed.
  modeSetPending_ = biosMode_ != found || mode_.columns != bios.columns || mode_.rows != biosRows;
  scrollPending_ = false;

  startup_.colourSwitch = colourSwitch_;
  startup_.columns = mode_.columns;
  startup_.rows = mode_.rows;
  startup_.activePage = activePage_;
  startup_.visualPage = visualPage_;
  startup_.equipment = equipmentSeen_;
  normalShape_ = normalShapeForMode();

  const pc::CursorReading cursor = pc_.video.readCursor(u8(activePage_));
  startup_.cursorShape = cursor.startLine > cursor.endLine
                             ? normalShape_
                             : u16(cursor.startLine << 8 | cursor.endLine);
  cursorVisible_ = false;
  // Empty means the shape on the hardware is not known, so the next syncCursor or
  // hideHardwareCursor must send one.
  lastShapeSent_.reset();
  if (modeSetPending_) {
    cursorRow_ = 1;
    cursorColumn_ = 1;
  } else {
    cursorRow_ = std::min(cursor.row + 1, rows());
    cursorColumn_ = std::min(cursor.column + 1, lineWidth_);
    // The last row lies below the window. A cursor found on row 25 is moved to 24, and the scroll
    // that makes room there is left to prepareScreen.
    if (cursorRow_ == mode_.rows) {
      cursorRow_ = mode_.rows - 1;
      scrollPending_ = true;
    }
  }
}

void TextScreen::detectConsole() {
  // Standard output counts as the screen only if it is both a device and the console output; a
  // disk file fails the first test, NUL the second.
  const std::uint16_t info = pc_.dos.deviceInformation(pc::kStdout);
  outputRedirected_ =
      (info & pc::devinfo::kIsDevice) == 0 || (info & pc::devinfo::kConsoleOutput) == 0;
  redirectedColumn_ = 0;
}

void TextScreen::restoreTextScreen() {
  // Does nothing unless prepareScreen has run since the opening, and a second call in a row also
  // returns here.
  if (!screenInUse_) return;
  screenInUse_ = false;

  bool forced = false;
  // If the equipment byte had been changed, the adapter may be set for another display, so the
  // facts are read again and the mode set is forced even when the sizes match.
  if (!display_.isVga()) {
    const std::uint8_t now = pc_.memory.read(pc::seg::kBiosData, pc::bda::kEquipment);
    pc_.memory.write(pc::seg::kBiosData, pc::bda::kEquipment, startup_.equipment);
    if (now != startup_.equipment) {
      equipmentSeen_ = startup_.equipment;
      display_ = detectDisplay();
      forced = true;
    }
  }

  // Taken before loadTextMode overwrites the fields they are compared with.
  const int switchBefore = colourSwitch_;
  const int columnsBefore = mode_.columns;
  const int rowsBefore = mode_.rows;
  loadTextMode(startup_.colourSwitch, startup_.columns);
  if (startup_.rows != 25 && rowsSupported(startup_.rows)) mode_.rows = u8(startup_.rows);
  setLineAndWindow();

  // A mode set blanks the display, so it is skipped when mode and size already match and the text
  // stays visible.
  if (forced || startup_.colourSwitch != switchBefore || startup_.columns != columnsBefore ||
      startup_.rows != rowsBefore) {
    setDisplayMode();
  }

  loadPalette();
  hideHardwareCursor();
  activePage_ = startup_.activePage < pageCount() ? startup_.activePage : 0;
  visualPage_ = startup_.visualPage < pageCount() ? startup_.visualPage : 0;
  pc_.video.selectDisplayPage(u8(visualPage_));

  // Read back from the BIOS because a mode set or page change may have left the cursor elsewhere
  // than the fields say.
  const pc::CursorReading cursor = pc_.video.readCursor(u8(activePage_));
  cursorRow_ = std::min(cursor.row + 1, rows());
  cursorColumn_ = std::min(cursor.column + 1, lineWidth_);
  pc_.video.setCursorPosition(u8(activePage_), u8(cursorRow_ - 1), u8(cursorColumn_ - 1));
  // The saved shape is sent directly; syncCursor would choose between the normal and the hidden
  // shape.
  pc_.video.setCursorShape(u8(startup_.cursorShape >> 8), u8(startup_.cursorShape & 0xFF));
  lastShapeSent_ = startup_.cursorShape;
}

// --- Internal steps -----------------------------------------------------------

void TextScreen::prepareScreen() {
  if (screenInUse_) return;
  screenInUse_ = true;
  if (modeSetPending_) {
    modeSetPending_ = false;
    setDisplayMode();
    pc_.video.selectDisplayPage(u8(visualPage_));
  }
  if (scrollPending_) {
    scrollPending_ = false;
    scrollWindow();
  }
  loadPalette();
}

// Changes fields only and leaves the hardware alone. It also resets rows to 25 and the colours to
// 7 on 0, so callers that want to keep either must save them first.
void TextScreen::loadTextMode(int colourSwitch, int columns) {
  TextModeRecord::Kind kind = TextModeRecord::Kind::kColour80;
  // The mask lets start mode 0Fh count as monochrome as well as 07h.
  if (display_.monochrome || (startBiosMode_ & 0x07) == 0x07) {
    kind = TextModeRecord::Kind::kMonochrome;
  } else if (columns == 40) {
    kind = TextModeRecord::Kind::kColour40;
  }
  mode_ = textModeRecord(kind, display_);
  foreground_ = 7;
  background_ = 0;
  border_ = 0;
  attribute_ = 0x07;
  // The monochrome mode is 7 whatever the switch, so changing the switch there causes no mode set
  // in selectTextScreen.
  biosMode_ = kind == TextModeRecord::Kind::kMonochrome ? 7 : u8(mode_.biosModeBase + colourSwitch);
  colourSwitch_ = colourSwitch;
}

// Needs mode_, biosMode_ and the window fields to be set already. The scan line choice takes
// effect at the next mode set and so precedes it; the 8x8 font follows, since the mode set loads
// the default font.
void TextScreen::setDisplayMode() {
  if (display_.isVga()) pc_.video.selectScanLines(mode_.rows == 43 ? 1 : 2);
  pc_.video.setVideoMode(biosMode_);
  if (mode_.rows == 43 || mode_.rows == 50) pc_.video.load8x8Font();
  normalShape_ = normalShapeForMode();
  // The BIOS has blanked the display and homed its cursor.
  cursorRow_ = windowTop_;
  cursorColumn_ = 1;
  // The mode set has replaced the hardware shape, so the remembered one no longer holds.
  lastShapeSent_.reset();
  syncCursor();
}

void TextScreen::loadPalette() {
  if (!display_.hasPaletteRegisters()) return;
  std::uint8_t table[17];
  std::copy(mode_.palette.begin(), mode_.palette.end(), table);
  // The BIOS table is 16 palette registers followed by the border colour.
  table[16] = u8(border_);
  pc_.video.setAllPaletteRegisters(table);
}

void TextScreen::syncCursor(bool afterText) {
  const std::uint16_t shape = cursorVisible_ ? normalShape_ : kHiddenCursorShape;
  // writeRun has already stored the position in the BIOS data, so while the cursor is hidden the
  // call can be spared after text.
  if (afterText && !cursorVisible_ && lastShapeSent_ == kHiddenCursorShape) return;
  // After a full line the column stands one past the edge; 81 on an 80-column screen is shown at
  // 80.
  const int column = std::min(cursorColumn_, lineWidth_);
  pc_.video.setCursorPosition(u8(activePage_), u8(cursorRow_ - 1), u8(column - 1));
  if (lastShapeSent_ != shape) {
    pc_.video.setCursorShape(u8(shape >> 8), u8(shape & 0xFF));
    lastShapeSent_ = shape;
  }
}

// Leaves cursorVisible_ alone, so the next syncCursor shows the cursor again if it was on.
void TextScreen::hideHardwareCursor() {
  const int column = std::min(cursorColumn_, lineWidth_);
  pc_.video.setCursorPosition(u8(activePage_), u8(cursorRow_ - 1), u8(column - 1));
  if (lastShapeSent_ != kHiddenCursorShape) {
    pc_.video.setCursorShape(u8(kHiddenCursorShape >> 8), u8(kHiddenCursorShape & 0xFF));
    lastShapeSent_ = kHiddenCursorShape;
  }
}

// The BIOS scroll works on the page it believes active. Changing its data redirects the scroll
// without altering what is displayed; callers must point it back at visualPage_ afterwards.
void TextScreen::pointBiosPageAt(int page) {
  pc_.memory.writeWord(pc::seg::kBiosData, pc::bda::kPageStart, pageStart(page));
  pc_.memory.write(pc::seg::kBiosData, pc::bda::kActivePage, u8(page));
}

void TextScreen::scrollWindow() {
  pointBiosPageAt(activePage_);
  // A line count of 0 blanks the whole area, which is what scrolling a one-row window amounts to.
  pc_.video.scrollUp(windowTop_ == windowBottom_ ? 0 : 1, attribute_, u8(windowTop_ - 1), 0,
                     u8(windowBottom_ - 1), u8(lineWidth_ - 1));
  pointBiosPageAt(visualPage_);
}

// On 25 rows, row 10 goes to 11, row 24 stays and the window scrolls, and row 25, below the
// window, goes back to 24 with a scroll. putCharacters passes false because it syncs after its own
// run.
void TextScreen::nextLine(bool sync) {
  cursorColumn_ = 1;
  if (cursorRow_ == mode_.rows && mode_.rows > windowBottom_) {
    cursorRow_ = windowBottom_;
    scrollWindow();
  } else if (cursorRow_ == windowBottom_) {
    scrollWindow();
  } else {
    ++cursorRow_;
  }
  if (sync) syncCursor();
}

// The run must fit on the current line, and the caller advances cursorColumn_. Each cell is a
// character byte and an attribute byte: page 1 of 80 x 25, row 2, column 3 is at 4096 + (80 + 2) *
// 2 = 4260.
void TextScreen::writeRun(const std::uint8_t* characters, int count) {
  // The BIOS's record of the cursor follows the stores.
  const auto record = u16(pc::bda::kCursorPositions + 2 * activePage_);
  pc_.memory.write(pc::seg::kBiosData, record, u8(cursorColumn_ - 1 + count));
  pc_.memory.write(pc::seg::kBiosData, u16(record + 1), u8(cursorRow_ - 1));

  const std::uint16_t segment = mode_.videoSegment;
  auto offset =
      u16(pageStart(activePage_) + ((cursorRow_ - 1) * mode_.columns + (cursorColumn_ - 1)) * 2);
  for (int i = 0; i < count; ++i) {
    pc_.memory.write(segment, offset, characters[i]);
    pc_.memory.write(segment, u16(offset + 1), attribute_);
    offset = u16(offset + 2);
  }
}

// A line that has just been filled wraps only when another character arrives. Ten characters from
// column 75 of 80 go out as six, leaving column 81, then four on the next line. A count of 0 does
// nothing, which printLine relies on between adjacent control codes.
void TextScreen::putCharacters(const std::uint8_t* characters, int count) {
  // Stores the characters at the cursor, a run per stretch of line.
  while (count > 0) {
    if (lineFull()) nextLine(false);
    const int run = std::min(count, lineWidth_ - cursorColumn_ + 1);
    writeRun(characters, run);
    cursorColumn_ += run;
    syncCursor(true);
    characters += run;
    count -= run;
  }
}

// Blanks the window on the active page, even if another page is displayed. The last row is
// untouched; clearScreen deals with it.
void TextScreen::clearWindow() {
  pointBiosPageAt(activePage_);
  pc_.video.scrollUp(0, attribute_, u8(windowTop_ - 1), 0, u8(windowBottom_ - 1),
                     u8(lineWidth_ - 1));
  cursorRow_ = windowTop_;
  cursorColumn_ = 1;
  syncCursor();
  pointBiosPageAt(visualPage_);
}

void TextScreen::controlCode(std::uint8_t code) {
  switch (code) {
    case 0x07:  // bell: nothing to show
      return;
    case 0x09: {  // tab: blanks up to the next stop of eight columns
      static constexpr std::uint8_t kBlank = 0x20;
      // At least one blank is written, so a cursor already on a stop moves to the next one: column
      // 3 goes to 9, and 9 to 17. The tab ends at the edge of the line.
      do {
        putCharacters(&kBlank, 1);
      } while (!lineFull() && (cursorColumn_ - 1) % 8 != 0);
      return;
    }
    // Each code ends a line by itself, so a CR LF pair inside the text moves down twice.
    case 0x0A:  // line feed and carriage return end the line
    case 0x0D:
      nextLine();
      return;
    case 0x0B:  // cursor home
      cursorRow_ = windowTop_;
      cursorColumn_ = 1;
      break;
    case 0x0C:  // clear the window and home
      clearWindow();
      return;
    case 0x1C:  // right
      if (cursorColumn_ < lineWidth_) ++cursorColumn_;
      break;
    case 0x1D:  // left
      // From the column past the edge this lands on the last column, where the cursor is already
      // shown.
      if (cursorColumn_ > 1) cursorColumn_ = std::min(cursorColumn_ - 1, lineWidth_);
      break;
    case 0x1E:  // up
      if (cursorRow_ > windowTop_) --cursorRow_;
      break;
    case 0x1F:  // down
      // On the last row, below the window, this does not move.
      if (cursorRow_ < windowBottom_) ++cursorRow_;
      break;
    default:
      return;
  }
  syncCursor();
}

// The text goes out unchanged, control codes included, and an empty text still writes a line end.
void TextScreen::printRedirected(common::Text text) {
  static constexpr std::uint8_t kLineEnd[2] = {0x0D, 0x0A};
  const auto length = static_cast<int>(text.size());
  if ((length > lineWidth_ - redirectedColumn_ || length > 255) && redirectedColumn_ > 0) {
    pc_.dos.write(pc::kStdout, kLineEnd, 2);
    redirectedColumn_ = 0;
  }
  if (!text.empty()) {
    pc_.dos.write(pc::kStdout, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  }
  pc_.dos.write(pc::kStdout, kLineEnd, 2);
  redirectedColumn_ = 0;
}

// --- Operations -----------------------------------------------------------------

void TextScreen::selectTextScreen(Argument mode, Argument colourSwitch, Argument activePage,
                                  Argument visualPage) {
  // Finds the last argument given and passes a list of just that length; gaps before it stay
  // empty. With only activePage given, the list has three entries, the first two empty.
  std::size_t written = 4;
  while (written > 0) {
    const Argument& last = written == 4   ? visualPage
                           : written == 3 ? activePage
                           : written == 2 ? colourSwitch
                                          : mode;
    if (last) break;
    --written;
  }
  switch (written) {
    case 0:
      selectTextScreen(ArgumentList{});
      return;
    case 1:
      selectTextScreen(ArgumentList{mode});
      return;
    case 2:
      selectTextScreen(ArgumentList{mode, colourSwitch});
      return;
    case 3:
      selectTextScreen(ArgumentList{mode, colourSwitch, activePage});
      return;
    default:
      selectTextScreen(ArgumentList{mode, colourSwitch, activePage, visualPage});
      return;
  }
}

// The screen is prepared before the arguments are checked, so a refused call may still have set
// the mode.
void TextScreen::selectTextScreen(const ArgumentList& arguments) {
  prepareScreen();
  const std::uint8_t equipment = pc_.memory.read(pc::seg::kBiosData, pc::bda::kEquipment);
  if (equipment != equipmentSeen_) {
    equipmentSeen_ = equipment;
    display_ = detectDisplay();
  }

  if (arguments.size() > 4 || !arguments.anyGiven()) illegalFunctionCall();
  // All four places are read whatever the length of the list, so an index past its end has to give
  // an empty argument.
  for (std::size_t i = 0; i < 4; ++i) checkByte(arguments[i]);
  const Argument modeArgument = arguments[0];
  const Argument switchArgument = arguments[1];
  const int mode = modeArgument ? *modeArgument : 0;
  // A switch given counts as 0 or 1; a mode given without a switch means 1; with neither, the
  // current switch stays.
  int colourSwitch = colourSwitch_;
  if (switchArgument) {
    colourSwitch = *switchArgument != 0 ? 1 : 0;
  } else if (modeArgument) {
    colourSwitch = 1;
  }
  int active = arguments[2] ? *arguments[2] : activePage_;
  int visual = arguments[3] ? *arguments[3] : visualPage_;
  if (active >= pageCount() || visual >= pageCount()) illegalFunctionCall();

  // Nothing would change, so the colours, the cursor and the display are left alone.
  if (active == activePage_ && visual == visualPage_ && mode == 0 &&
      colourSwitch == colourSwitch_) {
    return;
  }

  hideHardwareCursor();
  // Modes other than 0 pass the byte check and are refused here, after the hardware cursor has
  // been hidden.
  if (mode != 0) illegalFunctionCall();

  const std::uint8_t biosModeBefore = biosMode_;
  const int switchBefore = colourSwitch_;
  const int rowsBefore = mode_.rows;
  // This also puts the colours back to 7 on 0, even when only a page changes. The row count is put
  // back below.
  loadTextMode(colourSwitch, mode_.columns);
  if ((rowsBefore == 43 || rowsBefore == 50) && rowsSupported(rowsBefore)) {
    mode_.rows = u8(rowsBefore);
  }
  setLineAndWindow();
  // A changed switch overrides the pages asked for.
  if (colourSwitch != switchBefore) active = visual = 0;

  if ((modeArgument || switchArgument) && biosMode_ != biosModeBefore) {
    setDisplayMode();
    loadPalette();
  }

  activePage_ = active;
  visualPage_ = visual;
  pc_.video.selectDisplayPage(u8(visualPage_));

  // The BIOS keeps a cursor for each page, so the position is taken from the new active page.
  // Forgetting the shape makes syncCursor send it again after the hiding above.
  const pc::CursorReading cursor = pc_.video.readCursor(u8(activePage_));
  cursorRow_ = std::min(cursor.row + 1, rows());
  cursorColumn_ = std::min(cursor.column + 1, lineWidth_);
  lastShapeSent_.reset();
  syncCursor();
}

// A value of -1 keeps the current columns or rows. The range check comes before prepareScreen, so
// a value out of range leaves the screen alone.
void TextScreen::setScreenSize(std::int16_t columns, std::int16_t rows) {
  if ((columns != -1 && (columns < 0 || columns > 255)) || (rows != -1 && (rows < 0 || rows > 255)))
    illegalFunctionCall();
  const int wantColumns = columns == -1 ? lineWidth_ : columns;
  const int wantRows = rows == -1 ? mode_.rows : rows;
  if (wantColumns == lineWidth_ && wantRows == mode_.rows) return;

  prepareScreen();
  const TextModeRecord recordBefore = mode_;
  const int switchBefore = colourSwitch_;
  const std::uint8_t biosModeBefore = biosMode_;
  if (wantColumns == mode_.columns && wantRows == mode_.rows) return;

  const int foreground = foreground_, background = background_, border = border_;
  const std::uint8_t attribute = attribute_;
  // Each pass makes one change or throws. Going from 80 x 50 to 40 x 43, the first pass loads 40 x
  // 25 and the second sets 43 rows.
  while (mode_.columns != wantColumns || mode_.rows != wantRows) {
    const bool otherWidth = !isMonochromeRecord() && wantColumns == (mode_.columns == 40 ? 80 : 40);
    if (otherWidth || (wantColumns == mode_.columns && wantRows == 25)) {
      loadTextMode(colourSwitch_, wantColumns);
      // loadTextMode has reset the colours, but a size change is meant to keep them.
      foreground_ = foreground, background_ = background, border_ = border;
      attribute_ = attribute;
    } else if (wantColumns == mode_.columns && (wantRows == 43 || wantRows == 50) &&
               rowsSupported(wantRows)) {
      mode_.rows = u8(wantRows);
    } else {
      // An earlier pass may already have changed the fields: 80 x 25 to 40 x 30 loads 40 columns
      // before 30 rows prove impossible. The hardware still has the old mode, so the fields must
      // go back to it.
      mode_ = recordBefore;
      colourSwitch_ = switchBefore;
      biosMode_ = biosModeBefore;
      foreground_ = foreground, background_ = background, border_ = border;
      attribute_ = attribute;
      illegalFunctionCall();
    }
  }

  setLineAndWindow();
  setDisplayMode();
  // A taller screen may have fewer pages, so both return to page 0, which every mode has.
  activePage_ = visualPage_ = 0;
  pc_.video.selectDisplayPage(0);
}

// -1 means the same as no argument. Scope 2 clears the window alone; 0, 1 or none also clears the
// last row.
void TextScreen::clearScreen(Argument scope) {
  if (scope && *scope == -1) scope.reset();
  checkByte(scope);
  if (scope && *scope > 2) illegalFunctionCall();
  prepareScreen();
  clearWindow();
  if (!scope || *scope != 2) {
    cursorRow_ = mode_.rows;
    cursorColumn_ = 1;
    // The BIOS writes at its own cursor, so the position must be sent before the blanks.
    syncCursor();
    pc_.video.writeCharAndAttribute(0x20, attribute_, u8(activePage_), u16(mode_.columns));
  }
  cursorRow_ = windowTop_;
  cursorColumn_ = 1;
  syncCursor();
}

// Drops trailing omitted arguments, but keeps an omitted foreground as an empty first entry when a
// later one is given.
void TextScreen::setColors(Argument foreground, Argument background, Argument border) {
  if (border) {
    setColors(ArgumentList{foreground, background, border});
  } else if (background) {
    setColors(ArgumentList{foreground, background});
  } else {
    setColors(foreground ? ArgumentList{foreground} : ArgumentList{});
  }
}

void TextScreen::setColors(const ArgumentList& arguments) {
  if (arguments.size() > 3 || !arguments.anyGiven()) illegalFunctionCall();
  const Argument foreground = arguments[0], background = arguments[1], border = arguments[2];
  if (foreground && (*foreground < 0 || *foreground > 31)) illegalFunctionCall();
  if (background && (*background < 0 || *background > 15)) illegalFunctionCall();
  if (border && (*border < 0 || *border > 15)) illegalFunctionCall();

  if (foreground) foreground_ = *foreground;
  if (background) background_ = *background;
  // Foregrounds from 16 up set the blink bit. Foreground 30 on background 1 gives 80h + 10h + 0Eh
  // = 9Eh. Only three background bits fit, so 9 gives the same attribute as 1. Text already on the
  // screen keeps its colours.
  attribute_ = u8((foreground_ >= 16 ? 0x80 : 0) + (background_ & 7) * 16 + (foreground_ & 15));
  // On other displays a border argument is checked for range but not kept.
  if (display_.monochrome || display_.lines200) {
    if (border) border_ = *border;
    prepareScreen();
    // Bit 3 of the background goes into bit 4 here: border 2 with background 9 sends 18.
    pc_.video.setBorder(u8(border_ + 16 * ((background_ >> 3) & 1)));
  }
}

// All checks come before any change. An omitted row or column keeps its value unchecked, so a
// column past the edge after a full line survives. The last row is allowed though it lies outside
// the window.
void TextScreen::moveCursor(Argument row, Argument column, Argument cursorVisible,
                            Argument startLine, Argument endLine) {
  checkByte(row);
  checkByte(column);
  checkByte(cursorVisible);
  checkByte(startLine);
  checkByte(endLine);
  const int newRow = row ? *row : cursorRow_;
  const int newColumn = column ? *column : cursorColumn_;
  if (row && !((newRow >= windowTop_ && newRow <= windowBottom_) || newRow == mode_.rows))
    illegalFunctionCall();
  if (column && (newColumn < 1 || newColumn > lineWidth_)) illegalFunctionCall();

  // Must come before the stores below, since a pending mode set homes the cursor and resets
  // normalShape_.
  prepareScreen();
  cursorRow_ = newRow;
  cursorColumn_ = newColumn;
  if (cursorVisible) cursorVisible_ = *cursorVisible != 0;
  if (startLine || endLine) {
    // An omitted line keeps its half of the shape: start 0 alone turns 0707h into 0007h.
    const int start = startLine ? *startLine : normalShape_ >> 8;
    const int end = endLine ? *endLine : normalShape_ & 0xFF;
    normalShape_ = u16(start << 8 | end);
  }
  syncCursor();
}

void TextScreen::printLine(common::Text text) {
  if (outputRedirected_) {
    printRedirected(text);
    return;
  }
  prepareScreen();
  const auto length = text.size();
  const int remaining = lineWidth_ - (cursorColumn_ - 1);
  // Text too long for the rest of the line starts on a new one, unless the cursor is in column 1.
  // From column 71 of 80, ten characters stay and eleven move down. Control codes count towards
  // the length.
  if ((length > static_cast<std::size_t>(std::max(remaining, 0)) || length > 255) &&
      cursorColumn_ > 1) {
    nextLine();
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::size_t start = 0;
  // Runs one step past the end so that the last stretch of glyphs is written too. "AB", a tab and
  // "C" become a run of two, the tab, then a run of one.
  for (std::size_t i = 0; i <= length; ++i) {
    if (i < length && isStoredCode(bytes[i])) continue;
    putCharacters(bytes + start, static_cast<int>(i - start));
    if (i < length) controlCode(bytes[i]);
    start = i + 1;
  }
  // After exactly 80 characters on an 80-column line the wrap is still owed, so this moves down
  // one row and leaves no blank line.
  nextLine();
}

}  // namespace console
