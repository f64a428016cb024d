// TextScreen: the character-cell colour screen the show draws on.
//
// 80 columns by 25 rows of cells (character code, attribute), a cursor, a
// current colour pair and a text window over rows 1 to 24; the last row lies
// below the window and never scrolls. The screen is the video adapter's text
// mode: it is programmed through the video BIOS, text is stored straight into
// video memory, and the BIOS data area is kept in step.
//
// Start-up order (the program frame): KeyboardInput::detectKeyboard(),
// openTextScreen(), then the console detections (KeyboardInput::detectConsole()
// and TextScreen::detectConsole()). Until detectConsole() has run, printLine
// writes to the screen. Shutdown: restoreTextScreen().
//
// A rejected argument raises common::RunError with error 5 ("Illegal function
// call"). Rows and columns are 1-based throughout.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "common/text.h"
#include "console/arguments.h"
#include "platform/pc.h"

namespace console {

// What adapter detection found. The stand-in PC is a VGA; the display is
// colour unless the machine was started in BIOS mode 7.
struct DisplayFacts {
  enum class Adapter : std::uint8_t { kEga, kVga };
  Adapter adapter = Adapter::kVga;
  bool monochrome = false;
  // A colour display with 200 lines (else an enhanced or analog display).
  bool lines200 = false;

  bool hasPaletteRegisters() const { return true; }  // EGA and VGA alike
  bool isVga() const { return adapter == Adapter::kVga; }
  friend bool operator==(const DisplayFacts&, const DisplayFacts&) = default;
};

// One of the three text modes the screen can be in.
struct TextModeRecord {
  enum class Kind : std::uint8_t { kColour40, kColour80, kMonochrome };
  Kind kind = Kind::kColour80;
  std::uint8_t biosModeBase = 2;  // plus the colour switch, for the colour records
  std::uint8_t columns = 80;
  std::uint8_t rows = 25;
  std::uint16_t videoSegment = pc::seg::kColourText;
  std::array<std::uint8_t, 16> palette{};  // palette registers 0 to 15
};

class TextScreen {
 public:
  static constexpr std::uint16_t kHiddenCursorShape = 0x2707;

  // The record for a kind on a display (the palette table depends on it).
  static TextModeRecord textModeRecord(TextModeRecord::Kind kind, const DisplayFacts& display);

  explicit TextScreen(pc::Pc& pc);
  // Fixes the display facts instead of detecting them (a machine other than
  // the stand-in VGA: a 200-line display, an EGA).
  TextScreen(pc::Pc& pc, const DisplayFacts& fixedDisplay);

  TextScreen(const TextScreen&) = delete;
  TextScreen& operator=(const TextScreen&) = delete;

  // --- Start-up and shutdown ----------------------------------------------
  // Adopts the screen as the BIOS has it and records the start-up state.
  void openTextScreen();
  // Whether standard output is the console; when it is not, printLine writes
  // to standard output (CR LF line ends) instead of the screen.
  void detectConsole();
  // Puts the start-up mode, pages and cursor shape back, if the screen was
  // used. Does nothing the second time.
  void restoreTextScreen();

  // --- Operations -----------------------------------------------------------
  // (mode, colourSwitch, activePage, visualPage): at least one given, at most
  // four, each 0..255; mode must be 0. A page must be one the screen has (8 in
  // the colour modes, 4 at 80 columns with 43 or 50 rows, 1 on monochrome). When the
  // colour switch changes, both pages become 0.
  void selectTextScreen(const ArgumentList& arguments);
  void selectTextScreen(Argument mode, Argument colourSwitch = {}, Argument activePage = {},
                        Argument visualPage = {});
  // -1 keeps the current value.
  void setScreenSize(std::int16_t columns = -1, std::int16_t rows = -1);
  // Scope omitted (or -1): blanks the window and the last row; 0 and 1 do
  // the same; 2 blanks the window only. The cursor goes to the window's top.
  void clearScreen(Argument scope = {});
  // (foreground, background, border): at least one given, at most three.
  void setColors(const ArgumentList& arguments);
  void setColors(Argument foreground = {}, Argument background = {}, Argument border = {});
  // cursorVisible non-zero shows the cursor; startLine and endLine set its
  // normal shape.
  void moveCursor(Argument row = {}, Argument column = {}, Argument cursorVisible = {},
                  Argument startLine = {}, Argument endLine = {});
  // Writes the text at the cursor, wrapping at the line width, and ends the
  // line. Never fails.
  void printLine(common::Text text);

  // --- State, read-only -----------------------------------------------------
  int cursorRow() const { return cursorRow_; }
  int cursorColumn() const { return cursorColumn_; }
  bool lineFull() const { return cursorColumn_ == lineWidth_ + 1; }
  std::uint8_t attribute() const { return attribute_; }
  int foreground() const { return foreground_; }
  int background() const { return background_; }
  int border() const { return border_; }
  bool screenInUse() const { return screenInUse_; }
  std::uint8_t biosMode() const { return biosMode_; }
  int colourSwitch() const { return colourSwitch_; }
  int columns() const { return mode_.columns; }
  int rows() const { return mode_.rows; }
  int lineWidth() const { return lineWidth_; }
  int windowTop() const { return windowTop_; }
  int windowBottom() const { return windowBottom_; }
  int activePage() const { return activePage_; }
  int visualPage() const { return visualPage_; }
  std::uint16_t pageSize() const;
  std::uint16_t videoSegment() const { return mode_.videoSegment; }
  bool cursorVisible() const { return cursorVisible_; }
  bool outputRedirected() const { return outputRedirected_; }
  const DisplayFacts& display() const { return display_; }

 private:
  struct StartupRecord {
    int colourSwitch = 0;
    int columns = 80;
    int rows = 25;
    int activePage = 0;
    int visualPage = 0;
    std::uint16_t cursorShape = 0x0707;
    std::uint8_t equipment = 0;
  };

  DisplayFacts detectDisplay() const;
  bool isMonochromeRecord() const { return mode_.kind == TextModeRecord::Kind::kMonochrome; }
  bool rowsSupported(int rows) const;
  int pageCount() const;
  std::uint16_t pageStart(int page) const;
  std::uint16_t normalShapeForMode() const;

  void prepareScreen();
  void loadTextMode(int colourSwitch, int columns);
  void setDisplayMode();
  void loadPalette();
  void syncCursor(bool afterText = false);
  void hideHardwareCursor();
  void nextLine(bool sync = true);
  void scrollWindow();
  void writeRun(const std::uint8_t* characters, int count);
  void pointBiosPageAt(int page);
  void clearWindow();
  void putCharacters(const std::uint8_t* characters, int count);
  void controlCode(std::uint8_t code);
  void printRedirected(common::Text text);
  void setLineAndWindow();

  pc::Pc& pc_;
  std::optional<DisplayFacts> fixedDisplay_;
  DisplayFacts display_;

  TextModeRecord mode_;
  int colourSwitch_ = 0;
  std::uint8_t biosMode_ = 2;
  int lineWidth_ = 80;
  int windowTop_ = 1;
  int windowBottom_ = 24;
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  int foreground_ = 7;
  int background_ = 0;
  int border_ = 0;
  std::uint8_t attribute_ = 0x07;
  bool cursorVisible_ = false;
  std::uint16_t normalShape_ = 0x0707;
  std::optional<std::uint16_t> lastShapeSent_;
  int activePage_ = 0;
  int visualPage_ = 0;

  bool screenInUse_ = false;
  bool modeSetPending_ = false;
  bool scrollPending_ = false;
  bool outputRedirected_ = false;
  int redirectedColumn_ = 0;  // columns written to standard output since the last line end

  std::uint8_t startBiosMode_ = 3;
  std::uint8_t equipmentSeen_ = 0;
  StartupRecord startup_;
};

}  // namespace console
