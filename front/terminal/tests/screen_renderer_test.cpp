#include "front/terminal/screen_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "front/terminal/tests/vterm_screen.h"

namespace front::terminal {
namespace {

using testing::showsFrame;
using testing::VtScreen;

// Video memory with the show's ways of writing to it.
class Screen {
 public:
  Screen() { board.setVideoMode(2); }
  void put(int row, int column, std::string_view text, std::uint8_t attribute) {
    for (const char c : text) {
      const auto offset = static_cast<std::uint16_t>((row * 80 + column++) * 2);
      memory.write(pc::seg::kColourText, offset, static_cast<std::uint8_t>(c));
      memory.write(pc::seg::kColourText, static_cast<std::uint16_t>(offset + 1), attribute);
    }
  }
  void clear(std::uint8_t attribute) {
    for (int row = 0; row < 25; ++row) put(row, 0, std::string(80, ' '), attribute);
  }
  // Frame x of the title animation: a cleared screen and three lines.
  void animationFrame(int x) {
    clear(0x0E);
    put(x - 1, x - 1, "DJ TYRN HARDCORE RECORDS", 0x09);
    put(x, x, "http://www.example-label.invalid/", 0x02);
    put(x + 1, x + 1, "mail@example.inv", 0x0E);
  }
  pc::VideoFrame frame() const { return board.currentFrame(0); }

  pc::MachineMemory memory;
  pc::VideoBoard board{memory};
};

// A colour depth, named for the test names and messages.
struct Depth {
  ColourDepth depth;
  const char* name;
  // Lets GetParam() be passed straight to the settings and to showsFrame, which take a
  // ColourDepth.
  operator ColourDepth() const { return depth; }
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Depth.
void PrintTo(const Depth& d, std::ostream* os) {
  *os << d.name;
}

class Render : public ::testing::TestWithParam<Depth> {
 protected:
  // Renders the frame into the emulated terminal; returns the bytes.
  std::string show(const pc::VideoFrame& frame, bool blinkVisible = true) {
    RenderSettings settings;
    settings.depth = GetParam();
    settings.terminalColumns = vt.columns();
    settings.terminalRows = vt.rows();
    settings.blinkVisible = blinkVisible;
    settings.synchronizedOutput = synchronizedOutput;
    std::string out;
    renderer.render(frame, settings, out);
    vt.feed(out);
    return out;
  }

  Screen screen;
  ScreenRenderer renderer;
  VtScreen vt{25, 80};
  bool synchronizedOutput = false;
};

TEST_P(Render, TheAnimationFramesAndThePromptShowAsInVideoMemory) {
  screen.clear(0x07);
  show(screen.frame());
  ASSERT_TRUE(showsFrame(vt, screen.frame(), GetParam()));
  for (int x = 1; x <= 19; ++x) {
    // Each frame is drawn over the one before, so the renderer must also erase what the last frame
    // left behind.
    screen.animationFrame(x);
    show(screen.frame());
    ASSERT_TRUE(showsFrame(vt, screen.frame(), GetParam())) << "frame " << x;
  }
  screen.put(22, 0, "Press a key...", 0x0F);
  const std::string prompt = show(screen.frame());
  ASSERT_TRUE(showsFrame(vt, screen.frame(), GetParam()));
  // Only the prompt was sent, not its row: less than a row's 80 cells.
  EXPECT_NE(prompt.find("Press a key..."), std::string::npos);
  EXPECT_LT(prompt.size(), 80u);
  screen.clear(0x0F);
  screen.put(0, 0, "A credit line \x01", 0x0F);
  show(screen.frame());
  EXPECT_TRUE(showsFrame(vt, screen.frame(), GetParam()));
}

// Random cells of all 256 codes and attributes, then rounds of small
// changes: scattered cells, runs of text, runs of blanks.
TEST_P(Render, RandomScreensShowAsInVideoMemory) {
  // The fixed seed gives the same sequence on every run, so a failing round can be reproduced.
  std::mt19937 random(2024);
  auto byte = [&] { return static_cast<std::uint8_t>(random()); };
  for (int row = 0; row < 25; ++row) {
    for (int column = 0; column < 80; ++column) {
      screen.put(row, column, std::string(1, static_cast<char>(byte())), byte());
    }
  }
  show(screen.frame());
  ASSERT_TRUE(showsFrame(vt, screen.frame(), GetParam()));
  for (int round = 0; round < 30; ++round) {
    for (int k = 0; k < 40; ++k) {
      const int row = static_cast<int>(random() % 25), column = static_cast<int>(random() % 80);
      const int length = static_cast<int>(1 + random() % 12);
      const std::uint8_t attribute = byte();
      std::string text;
      // Stops at the row's end, as put() would not: a run from column 75 gets at most 5
      // characters.
      for (int i = 0; i < length && column + i < 80; ++i) {
        text += random() % 3 ? static_cast<char>(byte()) : ' ';
      }
      if (random() % 4 == 0) text = std::string(text.size(), ' ');
      screen.put(row, column, text, attribute);
    }
    // The phase turns every round, so cells with attribute bit 7 set must be redrawn even where
    // the round wrote nothing.
    const bool blink = round % 2 == 0;
    show(screen.frame(), blink);
    ASSERT_TRUE(showsFrame(vt, screen.frame(), GetParam(), blink)) << "round " << round;
  }
}

TEST_P(Render, AnUnchangedFrameWritesNothing) {
  screen.animationFrame(7);
  EXPECT_FALSE(show(screen.frame()).empty());
  EXPECT_EQ(show(screen.frame()), "");
  // The blink phase changes nothing where nothing blinks.
  EXPECT_EQ(show(screen.frame(), false), "");
  // A blank cell's foreground does not show: a clear in another colour is
  // not a change.
  screen.clear(0x0E);
  // Brings the terminal to a blank screen first, so that the next comparison differs in the
  // foreground nibble alone (0x0E to 0x0F, both on background 0).
  show(screen.frame());
  screen.clear(0x0F);
  EXPECT_EQ(show(screen.frame()), "");
}

TEST_P(Render, AnUpdateIsBracketedAsSynchronizedOutputOnlyWhereTheTerminalHasIt) {
  screen.animationFrame(3);
  const std::string plain = show(screen.frame());
  EXPECT_EQ(plain.find("\x1b[?2026"), std::string::npos);
  synchronizedOutput = true;
  screen.animationFrame(4);
  const std::string bracketed = show(screen.frame());
  EXPECT_TRUE(bracketed.starts_with("\x1b[?2026h"));
  EXPECT_TRUE(bracketed.ends_with("\x1b[?2026l"));
  EXPECT_EQ(bracketed.find("\x1b[?2026", 1), bracketed.size() - 8);
  // Nothing to show: nothing at all, not even an empty bracket.
  EXPECT_EQ(show(screen.frame()), "");
}

TEST_P(Render, EveryUpdateLeavesTheCursorAtTheHomePosition) {
  // The prompt is the last thing written on row 23 and the credits page
  // ends low on the screen: wherever the last cell is, the cursor goes home.
  for (const int k : {1, 19}) {
    screen.animationFrame(k);
    if (k == 19) screen.put(22, 0, "Press a key...", 0x07);
    show(screen.frame());
    EXPECT_EQ(vt.cursor().row, 0) << "frame " << k;
    EXPECT_EQ(vt.cursor().col, 0) << "frame " << k;
  }
  // The next update starts from there: a change at the home cell itself is
  // written with no cursor move before it.
  screen.put(0, 0, "X", 0x07);
  const std::string out = show(screen.frame());
  EXPECT_TRUE(out.find("X") != std::string::npos);
  EXPECT_EQ(out.find("\x1b[H"), out.rfind("\x1b[H")) << "one move only, the one home";
  EXPECT_EQ(vt.cursor().row, 0);
  EXPECT_EQ(vt.cursor().col, 0);
}

TEST_P(Render, BlinkingHidesTheForegroundInTheOffPhase) {
  screen.clear(0x07);
  screen.put(5, 10, "BLINK", 0x8C);  // light red, blinking, on black
  screen.put(6, 10, "STILL", 0x0C);
  show(screen.frame(), true);
  EXPECT_EQ(vt.glyph(5, 10), U'B');
  // The frame is the same as before; only the phase differs, and that alone must cause output.
  show(screen.frame(), false);
  EXPECT_TRUE(showsFrame(vt, screen.frame(), GetParam(), false));
  EXPECT_EQ(vt.glyph(5, 10), U' ');
  EXPECT_EQ(vt.glyph(6, 10), U'S');
  show(screen.frame(), true);
  EXPECT_TRUE(showsFrame(vt, screen.frame(), GetParam(), true));
}

TEST_P(Render, WithBlinkingOffBit7GivesABrightBackground) {
  screen.clear(0x07);
  screen.put(2, 2, "BRIGHT", 0x9E);  // yellow on background 9
  pc::VideoFrame frame = screen.frame();
  frame.blinkEnabled = false;
  show(frame, false);
  EXPECT_TRUE(showsFrame(vt, frame, GetParam(), false));
  EXPECT_EQ(vt.glyph(2, 2), U'B');
}

TEST_P(Render, AModeSetBlanksTheTerminal) {
  screen.animationFrame(5);
  show(screen.frame());
  screen.board.setVideoMode(2);  // blank, and a mode set
  const std::string out = show(screen.frame());
  EXPECT_NE(out.find("\x1b[2J"), std::string::npos);
  EXPECT_TRUE(showsFrame(vt, screen.frame(), GetParam()));
  // A mode set and new text in the same frame: the text, not a blank screen.
  screen.board.setVideoMode(2);
  screen.put(10, 0, "after the mode set", 0x0F);
  show(screen.frame());
  EXPECT_TRUE(showsFrame(vt, screen.frame(), GetParam()));
}

TEST_P(Render, ATerminalBiggerThanTheScreenIsBlackOutside) {
  vt.resize(30, 100);
  // Leaves text on a red background, some of it at column 90, beyond the PC screen's 80, where
  // showsFrame accepts only blank black.
  vt.feed("\x1b[41mleft over from before\x1b[20;90Hmore");
  screen.animationFrame(19);
  // 12 characters from column 70 of the last row: 10 fit, and the last two land in memory past the
  // 25 visible rows.
  screen.put(24, 70, "bottom right", 0x1F);
  show(screen.frame());
  EXPECT_TRUE(showsFrame(vt, screen.frame(), GetParam()));
}

TEST_P(Render, ASmallerTerminalShowsWhatFitsWithoutScrolling) {
  vt.resize(20, 60);
  screen.animationFrame(19);  // rows 19 to 21 fall outside
  screen.put(0, 0, "top row", 0x0F);
  // Row 19 is this terminal's last and column 59 its last column, so only the first 5 characters
  // fit; sending more could wrap and scroll.
  screen.put(19, 55, "across the edge", 0x0A);
  show(screen.frame());
  EXPECT_TRUE(showsFrame(vt, screen.frame(), GetParam()));
  EXPECT_EQ(vt.glyph(0, 0), U't');
  // Back to full size: a full repaint.
  vt.resize(25, 80);
  // There is no invalidate() here: the renderer has to notice the new size from the settings.
  show(screen.frame());
  EXPECT_TRUE(showsFrame(vt, screen.frame(), GetParam()));
}

TEST_P(Render, TheLastColumnAndTheLastCellDoNotWrapOrScroll) {
  // The terminal still wraps (autowrap on, as libvterm starts).
  screen.clear(0x07);
  screen.put(0, 75, "EDGE!", 0x0F);
  // Ends exactly in the bottom right cell. One more character printed after it would wrap and
  // scroll the whole screen up.
  screen.put(24, 70, "LASTCELL.X", 0x0F);
  show(screen.frame());
  EXPECT_TRUE(showsFrame(vt, screen.frame(), GetParam()));
  screen.put(1, 0, "next", 0x0F);
  screen.put(24, 79, "Y", 0x0F);
  show(screen.frame());
  EXPECT_TRUE(showsFrame(vt, screen.frame(), GetParam()));
}

TEST_P(Render, AfterInvalidateTheScreenIsPaintedInFull) {
  screen.animationFrame(9);
  show(screen.frame());
  vt.feed("\x1b[H\x1b[2Jgarbage written by someone else");
  // The renderer cannot know of bytes fed past it; without this call it would compare with its own
  // record, find no change and write nothing.
  renderer.invalidate();
  show(screen.frame());
  EXPECT_TRUE(showsFrame(vt, screen.frame(), GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Depths, Render,
                         ::testing::Values(Depth{ColourDepth::kTrueColour, "TrueColour"},
                                           Depth{ColourDepth::kIndexed256, "Indexed256"},
                                           Depth{ColourDepth::kAnsi16, "Ansi16"}),
                         [](const ::testing::TestParamInfo<Depth>& test) {
                           // Becomes the end of the test's name, where GoogleTest accepts only
                           // letters, digits and underscores, and no duplicates.
                           return std::string(test.param.name);
                         });

TEST(Render, ThePaletteRegistersChooseTheColours) {
  for (const ColourDepth depth : {ColourDepth::kTrueColour, ColourDepth::kIndexed256}) {
    Screen screen;
    std::uint8_t table[17];
    std::mt19937 random(5);
    for (auto& v : table) v = static_cast<std::uint8_t>(random() & 0x3F);
    table[0] = 0;  // keep black black: the terminal outside the screen is black
    screen.board.setAllPaletteRegisters(table);
    // Stopping at 127 keeps bit 7 clear, so nothing blinks, yet pairs all 16 foregrounds with 8
    // backgrounds. Sixteen groups of 5 columns fill a row: i = 37 goes to row 2, column 25, as
    // colour 5 on 2.
    for (int i = 0; i < 128; ++i) {
      screen.put(i / 16, (i % 16) * 5, "\xDB\xB1x", static_cast<std::uint8_t>(i));
    }
    VtScreen vt(25, 80);
    ScreenRenderer renderer;
    std::string out;
    RenderSettings settings;
    settings.depth = depth;
    renderer.render(screen.frame(), settings, out);
    vt.feed(out);
    EXPECT_TRUE(showsFrame(vt, screen.frame(), depth));
  }
}

// Every SGR sequence's parameters in `bytes` (CSI ... m), each as a number.
std::vector<int> sgrParameters(const std::string& bytes) {
  std::vector<int> found;
  for (std::size_t at = bytes.find("\x1b["); at != std::string::npos;
       at = bytes.find("\x1b[", at + 1)) {
    std::size_t end = at + 2;
    while (end < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[end])) != 0 ||
                                  bytes[end] == ';' || bytes[end] == '?')) {
      ++end;
    }
    if (end == bytes.size() || bytes[end] != 'm') continue;
    // Each parameter, an empty one meaning 0.
    const std::string params = bytes.substr(at + 2, end - at - 2) + ";";
    for (std::size_t from = 0, to; (to = params.find(';', from)) != std::string::npos;
         from = to + 1) {
      found.push_back(to == from ? 0 : std::stoi(params.substr(from, to - from)));
    }
  }
  return found;
}

// No colour: the show's texts in place, the bright ones (light blue,
// yellow, bright white) bold and the green one plain, and no colour asked
// for at all, whatever the attributes (all 256 of them).
TEST(Render, WithNoColourBrightIsBoldAndNoColourIsAsked) {
  Screen screen;
  VtScreen vt(25, 80);
  ScreenRenderer renderer;
  RenderSettings settings;
  settings.noColour = true;
  std::string all;
  const auto show = [&] {
    std::string out;
    renderer.render(screen.frame(), settings, out);
    vt.feed(out);
    all += out;
  };
  screen.clear(0x07);
  show();
  for (int x = 1; x <= 19; ++x) {
    screen.animationFrame(x);
    show();
  }
  screen.put(22, 0, "Press a key...", 0x0F);
  show();
  const pc::VideoFrame frame = screen.frame();
  for (int row = 0; row < 25; ++row) {
    for (int column = 0; column < 80; ++column) {
      const pc::Cell& cell = frame.cell(row, column);
      ASSERT_EQ(vt.glyph(row, column), front::keys::cp437ToUnicode(cell.character))
          << row << "," << column;
      if (cell.character != ' ') {
        EXPECT_EQ(vt.cell(row, column).attrs.bold != 0, (cell.attribute & 8) != 0)
            << row << "," << column;
      }
    }
  }
  EXPECT_EQ(vt.cell(18, 18).attrs.bold, 1u);  // the title, light blue
  EXPECT_EQ(vt.cell(19, 19).attrs.bold, 0u);  // the web address, green
  EXPECT_EQ(vt.cell(22, 0).attrs.bold, 1u);   // the prompt, bright white

  for (int i = 0; i < 256; ++i) {
    screen.put(i / 16, (i % 16) * 5, "ab ", static_cast<std::uint8_t>(i));
  }
  show();
  for (const int p : sgrParameters(all)) {
    EXPECT_TRUE(p == 0 || p == 1 || p == 22) << "SGR parameter " << p;
  }
  EXPECT_NE(all.find("\x1b[1m"), std::string::npos);
  EXPECT_NE(all.find("\x1b[22m"), std::string::npos);
}

TEST(ColourDepth, FollowsTheTerminalsEnvironment) {
  // A null pointer stands for an unset variable, as getenv returns it. The cases show that
  // COLORTERM counts only with certain values: "yes" and the empty string leave the decision to
  // TERM.
  struct Case {
    const char* term;
    const char* colorterm;
    ColourDepth depth;
  };
  const Case cases[] = {
      {"xterm-256color", "truecolor", ColourDepth::kTrueColour},
      {"xterm-kitty", "24bit", ColourDepth::kTrueColour},
      {"xterm-direct", nullptr, ColourDepth::kTrueColour},
      {"xterm-256color", nullptr, ColourDepth::kIndexed256},
      {"tmux-256color", "", ColourDepth::kIndexed256},
      {"screen-256color", "yes", ColourDepth::kIndexed256},
      {"xterm", nullptr, ColourDepth::kAnsi16},
      {"linux", nullptr, ColourDepth::kAnsi16},
      {nullptr, nullptr, ColourDepth::kAnsi16},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(colourDepthFor(c.term, c.colorterm), c.depth)
        << (c.term ? c.term : "(unset)") << " " << (c.colorterm ? c.colorterm : "(unset)");
  }
}

TEST(ColourDepth, NoColourIsAskedByANoColorThatIsSetAndNotEmpty) {
  EXPECT_TRUE(noColourAsked("1"));
  EXPECT_TRUE(noColourAsked("0"));  // any value but the empty one
  EXPECT_FALSE(noColourAsked(""));
  EXPECT_FALSE(noColourAsked(nullptr));
}

}  // namespace
}  // namespace front::terminal
