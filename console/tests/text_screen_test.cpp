/*
 * Checks the text screen against a simulated PC: the screen's own state, the cells in video memory
 * and the recorded BIOS calls. Most tests open a rig, bring it to a known state, clear the record
 * of calls and then perform one operation, so that the record holds that operation alone. Rejected
 * calls are checked for what they leave unchanged as well as for error 5. The later tests follow a
 * whole program run, from taking over the display through a fixed series of calls to restoring it,
 * and then other displays. Rows and columns count from 1 on the screen but from 0 in the BIOS.
 */
#include "console/text_screen.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/run_error.h"
#include "console/tests/console_rig.h"

namespace console::testing {
namespace {

using pc::sim::SimOptions;

// Runs f and tells whether it raised error 5.
bool raisesError5(const std::function<void()>& f) {
  // No error and an error with another code both give false, so a test expecting a rejection fails
  // in either case. Exceptions of other types pass through and fail the calling test.
  try {
    f();
  } catch (const common::RunError& error) {
    return error.code() == 5;
  }
  return false;
}

SimOptions startedIn(std::uint8_t biosMode) {
  SimOptions options;
  options.startBiosMode = biosMode;
  return options;
}

// The show's own set-up: select the text screen, 80 x 25.
void setUpLikeTheShow(Rig& rig) {
  // Opening has to come first, as it reads the state the display is in. The size call then finds
  // 80 x 25 already in force.
  rig.open();
  rig.screen.selectTextScreen(0, 0);
  rig.screen.setScreenSize(80, 25);
}

// --- setColors -------------------------------------------------------------

struct ColourCase {
  const char* name;
  ArgumentList arguments;
  bool rejected;
  std::uint8_t attribute;  // from 3 on 5 (35h... see below) before the call
  int foreground;
  int background;
};

TEST(SetColors, AttributeRuleAndChecks) {
  // Every case starts from foreground 3 on background 5 (attribute 53h).
  const std::vector<ColourCase> cases = {
      {"9 on 0", {9, 0}, false, 0x09, 9, 0},
      {"blinking 20 on 1", {20, 1}, false, 0x94, 20, 1},
      {"background 9 drops bit 3", {7, 9}, false, 0x17, 7, 9},
      {"15 on 0", {15, 0}, false, 0x0F, 15, 0},
      {"31 on 15", {31, 15}, false, 0xFF, 31, 15},
      {"foreground only keeps background", {12}, false, 0x5C, 12, 5},
      {"background only keeps foreground", {std::nullopt, 4}, false, 0x43, 3, 4},
      {"border given is checked and ignored", {1, 2, 15}, false, 0x21, 1, 2},
      {"foreground 32", {32, 0}, true, 0x53, 3, 5},
      {"background 16", {9, 16}, true, 0x53, 3, 5},
      {"negative foreground", {-1, 0}, true, 0x53, 3, 5},
      {"border 16", {1, 2, 16}, true, 0x53, 3, 5},
      {"no argument", {}, true, 0x53, 3, 5},
      {"all three omitted", {std::nullopt, std::nullopt, std::nullopt}, true, 0x53, 3, 5},
      {"a fourth argument", {1, 2, 3, 4}, true, 0x53, 3, 5},
      {"a bad value after a good one", {9, 0, 99}, true, 0x53, 3, 5},
  };
  for (const ColourCase& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    setUpLikeTheShow(rig);
    rig.screen.setColors(3, 5);
    ASSERT_EQ(rig.screen.attribute(), 0x53);
    // Setting up the screen made calls of its own; they must not count in the check at the end of
    // the loop.
    rig.video.clear();
    EXPECT_EQ(raisesError5([&] { rig.screen.setColors(c.arguments); }), c.rejected);
    EXPECT_EQ(rig.screen.attribute(), c.attribute);
    EXPECT_EQ(rig.screen.foreground(), c.foreground);
    EXPECT_EQ(rig.screen.background(), c.background);
    // Stays 0 even in the case that passes border 15: on this display the value is checked but not
    // kept.
    EXPECT_EQ(rig.screen.border(), 0);
    // On a colour VGA display the border register is left alone.
    EXPECT_TRUE(rig.video.calls().empty());
  }
}

TEST(SetColors, OptionalFormCountsOnlyWhatIsGiven) {
  Rig rig;
  setUpLikeTheShow(rig);
  EXPECT_TRUE(raisesError5([&] { rig.screen.setColors(); }));
  EXPECT_EQ(rig.screen.attribute(), 0x07);
  // The omitted foreground keeps 7, so the result is 1 * 16 + 7 = 17h.
  rig.screen.setColors(std::nullopt, 1);
  EXPECT_EQ(rig.screen.attribute(), 0x17);
  // Three omitted arguments are an error in the table above, but here the third has a value. The
  // call is accepted and leaves the attribute as it was.
  rig.screen.setColors(std::nullopt, std::nullopt, 3);  // a border alone is an argument
  EXPECT_EQ(rig.screen.attribute(), 0x17);
}

TEST(SetColors, TheColoursAreStoredWithTextAndFillClearing) {
  Rig rig;
  setUpLikeTheShow(rig);
  rig.screen.setColors(14, 0);
  rig.screen.clearScreen();
  for (int row = 1; row <= 25; ++row) {
    EXPECT_TRUE(rig.rowAttributeIs(row, 0x0E)) << "row " << row;
    EXPECT_EQ(rig.rowText(row), blanks(80)) << "row " << row;
  }
  rig.screen.setColors(9, 0);
  rig.screen.printLine("DJ");
  EXPECT_EQ(rig.attributeAt(1, 1), 0x09);
  EXPECT_EQ(rig.attributeAt(1, 2), 0x09);
  // Column 3 keeps the 0Eh from clearing: a new colour applies to cells written afterwards and
  // does not recolour the row.
  EXPECT_EQ(rig.attributeAt(1, 3), 0x0E);
}

// --- moveCursor ------------------------------------------------------------

struct MoveCase {
  const char* name;
  Argument row, column;
  bool rejected;
  int endRow, endColumn;
};

TEST(MoveCursor, RowsAndColumnsAccepted) {
  // Every case starts with the cursor at row 5, column 20.
  const std::vector<MoveCase> cases = {
      {"last row", 25, 1, false, 25, 1},
      {"window corner", 24, 80, false, 24, 80},
      {"top left", 1, 1, false, 1, 1},
      {"row only keeps the column", 10, std::nullopt, false, 10, 20},
      {"column only keeps the row", std::nullopt, 7, false, 5, 7},
      {"neither", std::nullopt, std::nullopt, false, 5, 20},
      {"row 0", 0, 5, true, 5, 20},
      {"row 26", 26, 1, true, 5, 20},
      {"column 81", 1, 81, true, 5, 20},
      {"column 0", 1, 0, true, 5, 20},
      {"negative row", -1, 1, true, 5, 20},
      {"row 256", 256, 1, true, 5, 20},
      {"good row, bad column", 3, 90, true, 5, 20},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    setUpLikeTheShow(rig);
    // A starting place that is no default, so a rejected move that went to 1, 1 or changed one
    // coordinate would show.
    rig.screen.moveCursor(5, 20);
    EXPECT_EQ(raisesError5([&] { rig.screen.moveCursor(c.row, c.column); }), c.rejected);
    EXPECT_EQ(rig.screen.cursorRow(), c.endRow);
    EXPECT_EQ(rig.screen.cursorColumn(), c.endColumn);
    // The BIOS has the cursor where the screen has it, hidden.
    const pc::VideoFrame frame = rig.frame();
    // Checked after rejections too: a refused call must leave the BIOS cursor at row 4, column 19,
    // which is 5, 20 counted from 0.
    EXPECT_EQ(frame.cursorRow, c.endRow - 1);
    EXPECT_EQ(frame.cursorColumn, c.endColumn - 1);
    EXPECT_FALSE(frame.cursorVisible);
  }
}

TEST(MoveCursor, CursorArgumentsAreCheckedToo) {
  Rig rig;
  setUpLikeTheShow(rig);
  rig.screen.moveCursor(5, 20);
  // The position 1, 1 is valid here, so the error must come from the cursor argument, and the
  // cursor still may not move.
  EXPECT_TRUE(raisesError5([&] { rig.screen.moveCursor(1, 1, 300); }));
  EXPECT_TRUE(raisesError5([&] { rig.screen.moveCursor(1, 1, std::nullopt, -4); }));
  EXPECT_EQ(rig.screen.cursorRow(), 5);
  EXPECT_EQ(rig.screen.cursorColumn(), 20);
  EXPECT_FALSE(rig.screen.cursorVisible());
  // Shown, the cursor takes its normal shape; hidden again, 2707h.
  rig.screen.moveCursor(2, 2, 1);
  EXPECT_TRUE(rig.frame().cursorVisible);
  // The high byte is the first scan line of the cursor and the low byte the last. Setting bit 5 of
  // the first line hides it: 07h + 20h = 27h, hence 2707h below.
  EXPECT_EQ(rig.sim.video().cursorShape(), 0x0707);
  rig.screen.moveCursor(std::nullopt, std::nullopt, 0);
  EXPECT_EQ(rig.sim.video().cursorShape(), 0x2707);
}

// --- printLine -------------------------------------------------------------

TEST(PrintLine, EmptyTextOnlyEndsTheLine) {
  Rig rig;
  setUpLikeTheShow(rig);
  // Column 10 shows that the line end goes back to column 1 and does not just step down a row.
  rig.screen.moveCursor(5, 10);
  rig.screen.printLine("");
  EXPECT_EQ(rig.screen.cursorRow(), 6);
  EXPECT_EQ(rig.screen.cursorColumn(), 1);
  EXPECT_EQ(rig.rowText(5), blanks(80));
}

struct LineCase {
  const char* name;
  int row, column;
  // The test builds the text from its length; the expected rows are written out from the same
  // pattern.
  int length;
  // Where the text lands: rows with their text, and where the cursor ends.
  std::vector<std::pair<int, std::string>> rows;
  int endRow;
};

TEST(PrintLine, FitsWrapsAndEndsTheLine) {
  auto text = [](int length) {
    std::string t;
    // Running through the alphabet makes each part of the text recognisable. The 81st character is
    // 'C', as 80 % 26 = 2, so a wrap one cell too early or late changes the rows.
    for (int i = 0; i < length; ++i) t.push_back(static_cast<char>('A' + i % 26));
    return t;
  };
  const std::string t80 = text(80), t10 = text(10), t100 = text(100);
  // Text that does not fit in the rest of its row starts on the next one. At column 75 ten
  // characters would need columns 75 to 84, so they move down; at column 71 they end exactly at 80
  // and stay. Text longer than a row also moves down first unless it starts in column 1: 100
  // characters from column 40 fill row 4, go on in row 5 and end the line at row 6.
  const std::vector<LineCase> cases = {
      {"a full row goes to the next row once", 3, 1, 80, {{3, t80}, {4, blanks(80)}}, 4},
      {"no room at column 75: the next row",
       3,
       75,
       10,
       {{3, blanks(80)}, {4, t10 + blanks(70)}},
       5},
      {"exact fit at column 71", 3, 71, 10, {{3, blanks(70) + t10}, {4, blanks(80)}}, 4},
      {"100 characters wrap",
       3,
       1,
       100,
       {{3, t100.substr(0, 80)}, {4, t100.substr(80) + blanks(60)}},
       5},
      {"too long for any row, from column 40",
       3,
       40,
       100,
       {{3, blanks(80)}, {4, t100.substr(0, 80)}, {5, t100.substr(80) + blanks(60)}},
       6},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    setUpLikeTheShow(rig);
    rig.screen.moveCursor(c.row, c.column);
    rig.screen.printLine(text(c.length));
    for (const auto& [row, expected] : c.rows) EXPECT_EQ(rig.rowText(row), expected) << row;
    EXPECT_EQ(rig.screen.cursorRow(), c.endRow);
    EXPECT_EQ(rig.screen.cursorColumn(), 1);
    // A text ending in column 80 leaves the wrap pending. The line end has to use it up, or a full
    // row would be followed by an empty one.
    EXPECT_FALSE(rig.screen.lineFull());
  }
}

TEST(PrintLine, FittingTextIsStoredWithoutTheBiosAndOneCursorUpdate) {
  Rig rig;
  setUpLikeTheShow(rig);
  rig.screen.moveCursor(3, 3);
  // Drops the calls of the set-up and of the move above, so the comparison below covers the print
  // alone.
  rig.video.clear();
  rig.screen.printLine("DJ TYRN HARDCORE RECORDS");
  // Only the line end reaches the BIOS: the cursor at row 4, column 1.
  EXPECT_EQ(rig.video.calls(), std::vector<std::string>{"pos 0 03 00"});
  EXPECT_EQ(rig.rowText(3).substr(0, 28), "  DJ TYRN HARDCORE RECORDS  ");
  // The BIOS's cursor record follows the stores.
  EXPECT_EQ(rig.frame().cursorRow, 3);
}

TEST(PrintLine, WrappedTextSendsOnlyTheLineEnd) {
  Rig rig;
  setUpLikeTheShow(rig);
  rig.video.clear();
  rig.screen.printLine(std::string(100, 'x'));
  // One hundred characters take rows 1 and 2, so the line ends at row 3, which is 02 here. The
  // wrap in between sends no position of its own.
  EXPECT_EQ(rig.video.calls(), std::vector<std::string>{"pos 0 02 00"});
}

// Rows 1 to 25 hold "row 1" ... "row 25".
void markRows(Rig& rig) {
  // Poked in without the screen's knowledge, so the cursor stays put. Attribute 1Fh differs from
  // the colours the tests select, which makes newly blanked rows stand out.
  for (int row = 1; row <= 25; ++row) rig.poke(row, 1, "row " + std::to_string(row), 0x1F);
}

TEST(PrintLine, LineEndOnRow24ScrollsTheWindowOnly) {
  Rig rig;
  setUpLikeTheShow(rig);
  markRows(rig);
  rig.screen.setColors(14, 1);
  rig.screen.moveCursor(24, 1);
  rig.screen.printLine("END");
  // Rows 1 to 24 move up by one and row 25 is left out, because it lies below the window.
  EXPECT_EQ(rig.rowText(1).substr(0, 6), "row 2 ");
  EXPECT_EQ(rig.rowText(22).substr(0, 6), "row 23");
  EXPECT_EQ(rig.rowText(23).substr(0, 6), "END 24");  // written over "row 24", then moved up
  EXPECT_EQ(rig.rowText(24), blanks(80));
  // The new row is filled with the current colours, 1 * 16 + 14 = 1Eh, and not with the 1Fh of the
  // rows that moved.
  EXPECT_TRUE(rig.rowAttributeIs(24, 0x1E));
  EXPECT_EQ(rig.rowText(25).substr(0, 6), "row 25");
  EXPECT_EQ(rig.screen.cursorRow(), 24);
  EXPECT_EQ(rig.screen.cursorColumn(), 1);
}

TEST(PrintLine, TextOnTheLastRowStaysAndTheLineEndScrolls) {
  Rig rig;
  setUpLikeTheShow(rig);
  markRows(rig);
  // Row 25 can be written to but does not scroll. A line end there scrolls the window above it and
  // puts the cursor on row 24, so the printed text remains.
  rig.screen.moveCursor(25, 1);
  rig.screen.printLine("LAST");
  EXPECT_EQ(rig.rowText(25).substr(0, 7), "LAST25 ");  // over "row 25"
  EXPECT_EQ(rig.rowText(1).substr(0, 6), "row 2 ");
  EXPECT_EQ(rig.rowText(23).substr(0, 6), "row 24");
  EXPECT_EQ(rig.rowText(24), blanks(80));
  EXPECT_EQ(rig.screen.cursorRow(), 24);
  EXPECT_EQ(rig.screen.cursorColumn(), 1);
}

TEST(PrintLine, WrapOffTheLastRowScrollsAndGoesOn) {
  Rig rig;
  setUpLikeTheShow(rig);
  markRows(rig);
  rig.screen.moveCursor(25, 1);
  // Eighty characters fill row 25. The wrap scrolls the window and puts the other five on row 24,
  // and the line end scrolls again, which carries them to row 23. After two scrolls "row 3" is at
  // the top.
  rig.screen.printLine(std::string(85, 'z'));
  EXPECT_EQ(rig.rowText(25), std::string(80, 'z'));
  EXPECT_EQ(rig.rowText(23), std::string(5, 'z') + blanks(75));  // row 24, scrolled once more
  EXPECT_EQ(rig.rowText(24), blanks(80));
  EXPECT_EQ(rig.rowText(1).substr(0, 6), "row 3 ");
  EXPECT_EQ(rig.screen.cursorRow(), 24);
}

TEST(PrintLine, ControlCodesAreNotStored) {
  Rig rig;
  setUpLikeTheShow(rig);
  rig.screen.moveCursor(2, 1);
  rig.screen.printLine("A\tB\aC\rD");
  // The tab moves from column 2 to column 9, the next stop of eight, so seven blanks follow the
  // 'A'. The bell takes no cell, which leaves B and C side by side.
  EXPECT_EQ(rig.rowText(2).substr(0, 11), "A       BC ");
  // The carriage return also goes down a row; otherwise 'D' would have overwritten the 'A'.
  EXPECT_EQ(rig.rowText(3).substr(0, 2), "D ");
  EXPECT_EQ(rig.screen.cursorRow(), 4);
  // Other codes below 20h are glyphs.
  rig.screen.printLine(std::string("\x01\x1B\x00", 3));
  EXPECT_EQ(rig.rowText(4).substr(0, 4), std::string("\x01\x1B\x00 ", 4));
}

TEST(PrintLine, RedirectedOutputGoesToStandardOutput) {
  SimOptions options;
  options.stdoutIsConsole = false;
  Rig rig(options);
  setUpLikeTheShow(rig);
  // A cursor away from the start of a row would reveal a print that went to the screen as well.
  rig.screen.moveCursor(3, 70);
  const std::uint32_t modeSets = rig.frame().modeSets;
  const std::string before = rig.rowText(3);
  rig.video.clear();
  rig.screen.printLine("Press a key...");
  rig.screen.printLine("");
  rig.screen.printLine(std::string(100, 'y'));
  // Each line ends in CR LF. The 100 characters stay on one line, since the width of the screen
  // has no meaning for a file.
  EXPECT_EQ(rig.sim.stdoutBytes(), "Press a key...\r\n\r\n" + std::string(100, 'y') + "\r\n");
  EXPECT_TRUE(rig.video.calls().empty());
  EXPECT_EQ(rig.rowText(3), before);
  EXPECT_EQ(rig.frame().modeSets, modeSets);
  EXPECT_EQ(rig.screen.cursorRow(), 3);
  EXPECT_EQ(rig.screen.cursorColumn(), 70);
}

TEST(PrintLine, ConsoleOutputIsNotRedirected) {
  Rig rig;
  setUpLikeTheShow(rig);
  rig.screen.printLine("x");
  EXPECT_FALSE(rig.screen.outputRedirected());
  EXPECT_TRUE(rig.sim.stdoutBytes().empty());
}

// --- clearScreen -----------------------------------------------------------

TEST(ClearScreen, BlanksWindowAndLastRowInTheCurrentAttribute) {
  Rig rig;
  setUpLikeTheShow(rig);
  markRows(rig);
  // Clearing has to bring the cursor back to 1, 1, so it must start somewhere else.
  rig.screen.moveCursor(12, 40);
  rig.screen.setColors(14, 0);
  rig.screen.clearScreen();
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(rig.rowText(row), blanks(80)) << row;
    EXPECT_TRUE(rig.rowAttributeIs(row, 0x0E)) << row;
  }
  EXPECT_EQ(rig.screen.cursorRow(), 1);
  EXPECT_EQ(rig.screen.cursorColumn(), 1);
  EXPECT_EQ(rig.frame().cursorRow, 0);
}

TEST(ClearScreen, Scopes) {
  // These three scopes include row 25, unlike scope 2 below, which leaves it standing.
  for (const int scope : {-1, 0, 1}) {
    Rig rig;
    setUpLikeTheShow(rig);
    markRows(rig);
    rig.screen.clearScreen(static_cast<std::int16_t>(scope));
    EXPECT_EQ(rig.rowText(25), blanks(80)) << scope;
  }
  Rig rig;
  setUpLikeTheShow(rig);
  markRows(rig);
  rig.screen.clearScreen(2);  // the window only
  EXPECT_EQ(rig.rowText(24), blanks(80));
  EXPECT_EQ(rig.rowText(25).substr(0, 6), "row 25");
  // 255 and 256 would turn into -1 and 0 if cut to a signed byte, and both of those are accepted
  // scopes. The check therefore has to see the full 16-bit value.
  for (const int scope : {3, 255, 256, -2}) {
    EXPECT_TRUE(raisesError5([&] { rig.screen.clearScreen(static_cast<std::int16_t>(scope)); }))
        << scope;
  }
  EXPECT_EQ(rig.rowText(25).substr(0, 6), "row 25");
}

// --- selectTextScreen --------------------------------------------------------

struct StartCase {
  std::uint8_t startMode;
  std::uint8_t modeAfter;
  bool modeSet;  // the display was set again (blanked)
  int cursorRow, cursorColumn;
  // Tells whether the call kept the colours: 0Eh is 14 on 0 from before, 07h the default after a
  // reset.
  std::uint8_t attribute;  // after setColors(14, 0) before the call
};

// FromMode3: the mode the program starts in.
std::string caseName(const StartCase& c) {
  return "FromMode" + std::to_string(c.startMode);
}
void PrintTo(const StartCase& c, std::ostream* os) {
  *os << caseName(c);
}

class SelectTextScreen : public ::testing::TestWithParam<StartCase> {};

TEST_P(SelectTextScreen, OutcomeByStartMode) {
  const StartCase c = GetParam();
  Rig rig(startedIn(c.startMode));
  // Stands in for what was on the display before the program. Whether it survives shows if the
  // display was blanked.
  rig.poke(3, 1, "SHELL");
  rig.sim.video().setCursorPosition(0, 9, 4);  // row 10, column 5
  rig.open();
  // Has to come before the call under test; with the default 07h in force a reset could not be
  // seen.
  rig.screen.setColors(14, 0);
  const std::uint32_t modeSets = rig.frame().modeSets;

  rig.screen.selectTextScreen(0, 0);
  EXPECT_TRUE(rig.screen.screenInUse());
  EXPECT_EQ(rig.screen.biosMode(), c.modeAfter);
  EXPECT_EQ(rig.sim.video().biosMode(), c.modeAfter);
  EXPECT_EQ(rig.screen.colourSwitch(), 0);
  // Counts from just before the call, so mode sets made while the rig was prepared do not matter.
  EXPECT_EQ(rig.frame().modeSets, modeSets + (c.modeSet ? 1 : 0));
  EXPECT_EQ(rig.rowText(3).substr(0, 6), c.modeSet ? blanks(6) : "SHELL ");
  EXPECT_EQ(rig.screen.cursorRow(), c.cursorRow);
  EXPECT_EQ(rig.screen.cursorColumn(), c.cursorColumn);
  EXPECT_EQ(rig.screen.attribute(), c.attribute);
  EXPECT_EQ(rig.screen.lineWidth(), 80);
  EXPECT_EQ(rig.screen.windowBottom(), 24);

  // A second identical call changes nothing at all.
  rig.screen.setColors(9, 0);
  rig.video.clear();
  rig.screen.selectTextScreen(0, 0);
  EXPECT_TRUE(rig.video.calls().empty());
  EXPECT_EQ(rig.screen.attribute(), 0x09);
  EXPECT_EQ(rig.screen.cursorRow(), c.cursorRow);
}

// Switch 0 asks for mode 2. A start in mode 3 therefore sets the mode, blanks the display and
// resets cursor and colours. Mode 2 is already right, so everything is kept. Mode 7 stays and
// keeps its contents, but the colours still go back to 07h.
INSTANTIATE_TEST_SUITE_P(Starts, SelectTextScreen,
                         ::testing::Values(StartCase{3, 2, true, 1, 1, 0x07},
                                           StartCase{2, 2, false, 10, 5, 0x0E},
                                           StartCase{7, 7, false, 10, 5, 0x07}),
                         [](const ::testing::TestParamInfo<StartCase>& test) {
                           return caseName(test.param);
                         });

TEST(SelectTextScreenArguments, Rejections) {
  Rig rig;
  setUpLikeTheShow(rig);
  rig.screen.setColors(14, 0);
  // Position and colours away from their defaults, so that a rejected call which resets something
  // first is caught.
  rig.screen.moveCursor(5, 6);
  rig.video.clear();
  const std::vector<std::pair<const char*, ArgumentList>> cases = {
      {"no argument", {}},
      {"all omitted", {std::nullopt, std::nullopt}},
      {"five arguments", {0, 0, 0, 0, 0}},
      {"mode 1", {1}},
      {"mode 256", {256, 0}},
      {"negative switch", {0, -1}},
      {"page beyond the screen's pages", {0, 0, 8}},
      {"visual page 300", {std::nullopt, std::nullopt, 0, 300}},
  };
  for (const auto& [name, list] : cases) {
    SCOPED_TRACE(name);
    const ArgumentList& arguments = list;  // a binding clang 14 lets a lambda capture
    EXPECT_TRUE(raisesError5([&] { rig.screen.selectTextScreen(arguments); }));
    EXPECT_EQ(rig.screen.biosMode(), 2);
    EXPECT_EQ(rig.screen.attribute(), 0x0E);
    EXPECT_EQ(rig.screen.cursorRow(), 5);
    EXPECT_EQ(rig.screen.cursorColumn(), 6);
    EXPECT_EQ(rig.screen.activePage(), 0);
    // Looks for mode sets alone, because a rejected call may still send the cursor shape, as the
    // lines after the loop show.
    EXPECT_TRUE(rig.video.callsNamed("mode").empty());
  }
  // A bad mode still hides the hardware cursor.
  rig.screen.moveCursor(std::nullopt, std::nullopt, 1);
  EXPECT_TRUE(rig.frame().cursorVisible);
  EXPECT_TRUE(raisesError5([&] { rig.screen.selectTextScreen(1); }));
  EXPECT_FALSE(rig.frame().cursorVisible);
  // The screen still records the cursor as switched on; the rejected call changed the display but
  // not this setting.
  EXPECT_TRUE(rig.screen.cursorVisible());
}

TEST(SelectTextScreenArguments, PagesAndColourSwitch) {
  Rig rig;
  setUpLikeTheShow(rig);
  rig.screen.selectTextScreen(std::nullopt, std::nullopt, 1, 0);  // write to page 1, show page 0
  EXPECT_EQ(rig.screen.activePage(), 1);
  EXPECT_EQ(rig.screen.visualPage(), 0);
  rig.screen.moveCursor(1, 1);
  rig.screen.printLine("ON PAGE ONE");
  EXPECT_EQ(rig.rowText(1), blanks(80));  // not on the page shown
  // With 80 columns page 1 begins 4096 bytes into the colour segment, so this is its first cell,
  // the 'O' of the text.
  EXPECT_EQ(rig.sim.memory().read(pc::seg::kColourText, 4096), 'O');
  // A mode given without a switch selects the colour switch 1: BIOS mode 3,
  // and both pages go back to 0.
  rig.screen.selectTextScreen(0);
  EXPECT_EQ(rig.screen.biosMode(), 3);
  EXPECT_EQ(rig.screen.activePage(), 0);
  EXPECT_EQ(rig.screen.visualPage(), 0);
}

// --- setScreenSize -----------------------------------------------------------

TEST(SetScreenSize, SameSizeDoesNothingAtAll) {
  Rig rig;
  rig.open();
  rig.video.clear();
  rig.screen.setScreenSize(80, 25);
  // -1 stands for the present columns or rows, so these calls ask for 80 x 25 as well. A request
  // for the present size does not even count as the first use of the screen.
  rig.screen.setScreenSize(-1, -1);
  rig.screen.setScreenSize(-1, 25);
  EXPECT_FALSE(rig.screen.screenInUse());
  EXPECT_TRUE(rig.video.calls().empty());
}

TEST(SetScreenSize, FromFortyColumnsKeepsTheSwitchAndTheColours) {
  // The mode number rises by 2 while the colour switch keeps its value: 0 becomes 2 and 1 becomes
  // 3.
  for (const auto& [start, after] : {std::pair{0, 2}, std::pair{1, 3}}) {
    SCOPED_TRACE(start);
    Rig rig(startedIn(static_cast<std::uint8_t>(start)));
    rig.open();
    ASSERT_EQ(rig.screen.lineWidth(), 40);
    rig.screen.setColors(14, 1);
    rig.screen.moveCursor(5, 5);
    rig.poke(2, 1, "OLD");
    const std::uint32_t modeSets = rig.frame().modeSets;
    rig.screen.setScreenSize(80, 25);
    EXPECT_EQ(rig.screen.biosMode(), after);
    EXPECT_EQ(rig.sim.video().biosMode(), after);
    EXPECT_EQ(rig.screen.lineWidth(), 80);
    // 1 * 16 + 14 = 1Eh survives the mode set. Here setScreenSize differs from selectTextScreen,
    // which goes back to 07h.
    EXPECT_EQ(rig.screen.attribute(), 0x1E);
    EXPECT_EQ(rig.frame().modeSets, modeSets + 1);
    EXPECT_EQ(rig.rowText(2), blanks(80));
    EXPECT_EQ(rig.screen.cursorRow(), 1);
    EXPECT_EQ(rig.screen.cursorColumn(), 1);
    // Column 80 raises an error while the width is 40, and that uncaught error would fail the
    // test.
    rig.screen.moveCursor(1, 80);  // the new width is in force
  }
}

TEST(SetScreenSize, ShowsFortyThreeAndFiftyRows) {
  Rig rig;
  setUpLikeTheShow(rig);
  rig.screen.setColors(10, 0);
  rig.screen.setScreenSize(80, 50);
  EXPECT_EQ(rig.sim.video().rows(), 50);
  EXPECT_EQ(rig.screen.windowBottom(), 49);
  EXPECT_EQ(rig.screen.attribute(), 0x0A);
  EXPECT_EQ(rig.video.callsNamed("font8x8").size(), 1U);
  // As with 25 rows, the last row lies below the window: the text stays on row 50 and the line end
  // puts the cursor on row 49.
  rig.screen.moveCursor(50, 1);
  rig.screen.printLine("BOTTOM");
  EXPECT_EQ(rig.rowText(50).substr(0, 7), "BOTTOM ");
  EXPECT_EQ(rig.screen.cursorRow(), 49);

  // The 80 columns are kept by -1; the next call does the same for the rows.
  rig.screen.setScreenSize(-1, 43);
  EXPECT_EQ(rig.sim.video().rows(), 43);
  rig.screen.setScreenSize(40, -1);  // the rows stay
  EXPECT_EQ(rig.sim.video().rows(), 43);
  EXPECT_EQ(rig.sim.video().columns(), 40);
  rig.screen.setScreenSize(80, 25);
  EXPECT_EQ(rig.sim.video().rows(), 25);
  // Still 10 on 0 after four changes of size.
  EXPECT_EQ(rig.screen.attribute(), 0x0A);
}

TEST(SetScreenSize, UnshowableSizesKeepThePreviousMode) {
  struct Case {
    std::uint8_t startMode;
    std::int16_t columns, rows;
  };
  // Sizes are refused as pairs: 40 columns or 25 rows are fine in themselves, but 40 x 24 is not a
  // size on offer. The monochrome start, mode 7, accepts neither 40 columns nor more than 25 rows.
  const std::vector<Case> cases = {
      {3, 60, 25}, {3, 80, 30}, {3, 80, 26}, {3, 0, 0},   {3, 256, 25},
      {3, -2, 25}, {3, 40, 24}, {7, 40, 25}, {7, 80, 43}, {7, 80, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.startMode) + ": " + std::to_string(c.columns) + " x " +
                 std::to_string(c.rows));
    Rig rig(startedIn(c.startMode));
    rig.open();
    rig.screen.selectTextScreen(0, 0);
    rig.screen.setColors(4, 2);
    // Read after the selection, because a start in mode 3 is in mode 2 by now.
    const std::uint8_t mode = rig.screen.biosMode();
    rig.video.clear();
    EXPECT_TRUE(raisesError5([&] { rig.screen.setScreenSize(c.columns, c.rows); }));
    EXPECT_EQ(rig.screen.biosMode(), mode);
    EXPECT_EQ(rig.screen.columns(), 80);
    EXPECT_EQ(rig.screen.rows(), 25);
    EXPECT_EQ(rig.screen.lineWidth(), 80);
    EXPECT_EQ(rig.screen.attribute(), 0x24);
    EXPECT_EQ(rig.screen.videoSegment(),
              c.startMode == 7 ? pc::seg::kMonoText : pc::seg::kColourText);
    // The size is judged before the display is touched, so a refusal never blanks the screen.
    EXPECT_TRUE(rig.video.callsNamed("mode").empty());
  }
}

// --- Start-up and the first use ------------------------------------------------

TEST(OpenTextScreen, CursorOnTheLastRowScrollsAtTheFirstUse) {
  Rig rig(startedIn(2));
  markRows(rig);
  // Counted from 0, so this is row 25, column 8, below the scrolling window.
  rig.sim.video().setCursorPosition(0, 24, 7);
  rig.open();
  // The screen already reports the row the cursor will have once the scroll is made, while the
  // display still shows the old contents.
  EXPECT_EQ(rig.screen.cursorRow(), 24);
  EXPECT_EQ(rig.screen.cursorColumn(), 8);
  EXPECT_EQ(rig.rowText(1).substr(0, 6), "row 1 ");  // nothing yet
  EXPECT_TRUE(rig.video.callsNamed("scroll").empty());

  rig.screen.moveCursor();  // the first use: the pending scroll, nothing else
  EXPECT_EQ(rig.rowText(1).substr(0, 6), "row 2 ");
  EXPECT_EQ(rig.rowText(23).substr(0, 6), "row 24");
  EXPECT_EQ(rig.rowText(24), blanks(80));
  EXPECT_EQ(rig.rowText(25).substr(0, 6), "row 25");
  // One line, attribute 07h, from row 0, column 0 to row 17h = 23 and column 4Fh = 79. Those are
  // rows 1 to 24, so row 25 is not moved.
  EXPECT_EQ(rig.video.callsNamed("scroll"), std::vector<std::string>{"scroll 01 07 00 00 17 4F"});
  EXPECT_EQ(rig.screen.cursorRow(), 24);
  EXPECT_EQ(rig.screen.cursorColumn(), 8);
  rig.screen.moveCursor();
  EXPECT_EQ(rig.video.callsNamed("scroll").size(), 1U);  // once only
}

TEST(OpenTextScreen, AdoptsTheScreenWithoutTouchingIt) {
  Rig rig(startedIn(3));
  rig.sim.video().setCursorPosition(0, 4, 9);
  rig.open();
  EXPECT_FALSE(rig.screen.screenInUse());
  // Selecting the page is the single call allowed here; mode, cursor and colours are read and not
  // set.
  EXPECT_EQ(rig.video.calls(), std::vector<std::string>{"page 0"});
  EXPECT_EQ(rig.screen.biosMode(), 3);
  EXPECT_EQ(rig.screen.colourSwitch(), 1);
  EXPECT_EQ(rig.screen.cursorRow(), 5);
  EXPECT_EQ(rig.screen.cursorColumn(), 10);
  EXPECT_EQ(rig.screen.attribute(), 0x07);
  EXPECT_EQ(rig.screen.windowBottom(), 24);
}

// --- The show's use, from start to end ---------------------------------------------

// The calls the show makes, in order.
void runShowCalls(TextScreen& screen) {
  screen.selectTextScreen(0, 0);
  screen.setScreenSize(80, 25);
  screen.clearScreen();
  // The lowest text starts at row 19 + 2 = 21 and its line ends at row 22, still above the bottom
  // of the window at 24, so nothing scrolls.
  for (std::int16_t x = 1; x <= 19; ++x) {
    screen.clearScreen();
    screen.setColors(9, 0);
    screen.moveCursor(x, x);
    screen.printLine("DJ TYRN HARDCORE RECORDS");
    screen.setColors(2, 0);
    // x + 1 is computed as an int and has to be narrowed explicitly to the 16-bit argument.
    screen.moveCursor(static_cast<std::int16_t>(x + 1), static_cast<std::int16_t>(x + 1));
    screen.printLine("www.example-label.invalid/records!");
    screen.moveCursor(static_cast<std::int16_t>(x + 2), static_cast<std::int16_t>(x + 2));
    screen.setColors(14, 0);
    screen.printLine("label@example.inv.");
  }
  screen.setColors(15, 0);
  screen.printLine("");
  screen.printLine("Press a key...");
  screen.clearScreen();
  // Fifteen line ends starting from row 1 leave the cursor at row 16, where the closing line goes.
  // The tests below rely on that row.
  for (int line = 0; line < 15; ++line) screen.printLine(line % 2 == 0 ? "credit line" : "");
  screen.printLine("This intro is so bad that your PC will explode...!");
}

TEST(ShowUse, CursorStaysHiddenAndNothingScrolls) {
  for (const int start : {3, 2}) {
    SCOPED_TRACE(start);
    Rig rig(startedIn(static_cast<std::uint8_t>(start)));
    rig.open();
    runShowCalls(rig.screen);
    const auto shapes = rig.video.callsNamed("shape");
    EXPECT_FALSE(shapes.empty());
    // Shape 27h 07h is the hidden cursor. A single different entry would mean that it was shown
    // for a moment during the run.
    for (const std::string& shape : shapes) EXPECT_EQ(shape, "shape 27 07");
    for (const std::string& scroll : rig.video.callsNamed("scroll")) {
      // The first number is the count of lines to scroll. The BIOS takes 0 as a request to blank
      // the area, which is how clearing appears in the record.
      EXPECT_EQ(scroll.substr(0, 9), "scroll 00") << "only clearing, no scrolling";
    }
    EXPECT_EQ(rig.rowText(16).substr(0, 51), "This intro is so bad that your PC will explode...! ");
    EXPECT_EQ(rig.screen.cursorRow(), 17);
    EXPECT_EQ(rig.screen.cursorColumn(), 1);
    // The last clear was made in 15 on 0, and it covers row 25 as well.
    EXPECT_TRUE(rig.rowAttributeIs(25, 0x0F));
    EXPECT_FALSE(rig.frame().cursorVisible);
  }
}

TEST(RestoreTextScreen, ModeThreeStartIsSetAgain) {
  Rig rig(startedIn(3));
  rig.open();
  runShowCalls(rig.screen);
  const std::uint32_t modeSets = rig.frame().modeSets;
  rig.video.clear();
  rig.screen.restoreTextScreen();
  EXPECT_EQ(rig.sim.video().biosMode(), 3);
  // The run had switched from mode 3 to mode 2, so going back needs a mode set. That clears the
  // display, which is why row 16 is blank and the cursor is at the top left.
  EXPECT_EQ(rig.frame().modeSets, modeSets + 1);
  EXPECT_EQ(rig.rowText(16), blanks(80));
  const pc::VideoFrame frame = rig.frame();
  EXPECT_TRUE(frame.cursorVisible);
  EXPECT_EQ(rig.sim.video().cursorShape(), 0x0607);  // the shape found at start-up
  EXPECT_EQ(frame.cursorRow, 0);
  EXPECT_EQ(frame.cursorColumn, 0);
  // The last thing sent is the start-up shape, after the position.
  ASSERT_GE(rig.video.calls().size(), 2U);
  EXPECT_EQ(rig.video.calls().back(), "shape 06 07");
  EXPECT_EQ(rig.video.calls()[rig.video.calls().size() - 2], "pos 0 00 00");

  rig.video.clear();
  rig.screen.restoreTextScreen();  // once only
  // A second restore must not blank a display that has already been handed back.
  EXPECT_TRUE(rig.video.calls().empty());
}

TEST(RestoreTextScreen, ModeTwoStartKeepsTheContents) {
  Rig rig(startedIn(2));
  rig.open();
  runShowCalls(rig.screen);
  const std::uint32_t modeSets = rig.frame().modeSets;
  rig.screen.restoreTextScreen();
  EXPECT_EQ(rig.sim.video().biosMode(), 2);
  // The run never left mode 2, so no mode set is needed, and the text and the cursor, at row 17,
  // stay for whatever comes next.
  EXPECT_EQ(rig.frame().modeSets, modeSets);
  EXPECT_EQ(rig.rowText(16).substr(0, 50), "This intro is so bad that your PC will explode...!");
  const pc::VideoFrame frame = rig.frame();
  EXPECT_TRUE(frame.cursorVisible);
  EXPECT_EQ(frame.cursorRow, 16);
  EXPECT_EQ(frame.cursorColumn, 0);
}

TEST(RestoreTextScreen, MonochromeStartIsSetAgainAndAHiddenStartShapeIsNotKept) {
  Rig rig(startedIn(7));
  // Done before opening, since the shape is noted when the screen is opened.
  rig.sim.video().setCursorShape(0x27, 0x07);  // hidden before the program
  rig.open();
  runShowCalls(rig.screen);
  // The show's text went to the monochrome memory.
  EXPECT_EQ(rig.sim.memory().read(pc::seg::kMonoText, 15 * 160), 'T');
  const std::uint32_t modeSets = rig.frame().modeSets;
  rig.screen.restoreTextScreen();
  // In contrast to mode 2, mode 7 is set again although it was in force all along.
  EXPECT_EQ(rig.frame().modeSets, modeSets + 1);
  EXPECT_EQ(rig.sim.video().biosMode(), 7);
  // Restoring the hidden shape found at the start would leave the user without a cursor.
  EXPECT_EQ(rig.sim.video().cursorShape(), 0x0C0C);  // the normal shape of mode 7
}

TEST(RestoreTextScreen, UnusedScreenIsLeftAlone) {
  Rig rig(startedIn(3));
  rig.open();
  // Opening made a call of its own; without this the check below could not tell it from one made
  // by the restore.
  rig.video.clear();
  rig.screen.restoreTextScreen();
  EXPECT_TRUE(rig.video.calls().empty());
}

// --- Other displays ------------------------------------------------------------------

TEST(Displays, PaletteTablesAndBorder) {
  {
    Rig rig;
    setUpLikeTheShow(rig);
    EXPECT_EQ(rig.video.lastPalette(),
              (std::vector<std::uint8_t>{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39,
                                         0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x00}));
  }
  {
    Rig rig(startedIn(7));
    setUpLikeTheShow(rig);
    EXPECT_EQ(rig.video.lastPalette(),
              (std::vector<std::uint8_t>{0x00, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x00, 0x18,
                                         0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x00}));
    rig.video.clear();
    // Background 8 has no bits in its low three, so the attribute is 07h. The border is both sent
    // and kept here, while on the colour VGA it is neither.
    rig.screen.setColors(7, 8, 5);
    EXPECT_EQ(rig.video.calls(), std::vector<std::string>{"border 15"});  // 5 + 16
    EXPECT_EQ(rig.screen.border(), 5);
    EXPECT_EQ(rig.screen.attribute(), 0x07);
  }
  {
    DisplayFacts display;
    display.lines200 = true;
    Rig rig(SimOptions{}, display);
    setUpLikeTheShow(rig);
    EXPECT_EQ(rig.video.lastPalette(),
              (std::vector<std::uint8_t>{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x10, 0x11,
                                         0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x00}));
    // The border goes out unchanged as 03, without the 16 that is added on the monochrome display.
    rig.screen.setColors(std::nullopt, std::nullopt, 3);
    EXPECT_EQ(rig.video.callsNamed("border"), std::vector<std::string>{"border 03"});
    // 43 rows need more than 200 lines; 50 rows a VGA.
    EXPECT_TRUE(raisesError5([&] { rig.screen.setScreenSize(80, 43); }));
    rig.screen.setScreenSize(80, 50);
    EXPECT_EQ(rig.sim.video().rows(), 50);
  }
  {
    DisplayFacts display;
    display.adapter = DisplayFacts::Adapter::kEga;
    Rig rig(SimOptions{}, display);
    setUpLikeTheShow(rig);
    EXPECT_TRUE(raisesError5([&] { rig.screen.setScreenSize(80, 50); }));
    // Clears whatever the refused 50 rows may have recorded, so the check for scan line calls
    // concerns the accepted size.
    rig.video.clear();
    rig.screen.setScreenSize(80, 43);
    EXPECT_TRUE(rig.video.callsNamed("scanlines").empty());  // a VGA call only
    EXPECT_EQ(rig.screen.rows(), 43);
  }
}

}  // namespace
}  // namespace console::testing
