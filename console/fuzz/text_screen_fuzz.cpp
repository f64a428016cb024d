// libFuzzer target for the text screen: a sequence of operations with any
// 16-bit arguments, omitted ones and any argument count, and texts of any
// bytes, on the simulated PC started in the text mode the input chooses.
//
// After every operation: the screen's state lies in its ranges, the adapter
// shows the screen's mode (80 x 25, or the mode's size) with the cursor on
// it, stores stayed inside the active page, a rejection is error 5 and
// changed nothing, and an accepted operation did what it says. At the end,
// restoreTextScreen puts the start-up mode and cursor shape back.
//
//   cmake --preset fuzz && cmake --build --preset fuzz --target text_screen_fuzz
//   build/fuzz/console/text_screen_fuzz console/fuzz/corpus/text_screen
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/run_error.h"
#include "console/text_screen.h"
#include "platform/sim/sim_pc.h"

namespace {

using console::Argument;
using console::ArgumentList;
using console::TextScreen;

constexpr std::size_t kTextBytes = pc::MachineMemory::kTextMemoryBytes;
constexpr int kMaxOperations = 256;
constexpr std::size_t kMaxTextBytes = 1024;

[[noreturn]] void fail(const char* what, int operation) {
  std::fprintf(stderr, "text screen: %s (operation %d)\n", what, operation);
  std::abort();
}

// An ArgumentList of `count` positions (0 to 9), so that calls with more
// positions than any operation takes are made as well.
constexpr std::size_t kMostPositions = 9;
using Positions = std::array<Argument, kMostPositions>;

template <std::size_t... I>
ArgumentList listOf(const Positions& p, std::index_sequence<I...>) {
  return ArgumentList{p[I]...};
}
template <std::size_t N>
ArgumentList listOfFirst(const Positions& p) {
  return listOf(p, std::make_index_sequence<N>{});
}
constexpr std::array<ArgumentList (*)(const Positions&), kMostPositions + 1> kListOf = {
    listOfFirst<0>, listOfFirst<1>, listOfFirst<2>, listOfFirst<3>, listOfFirst<4>,
    listOfFirst<5>, listOfFirst<6>, listOfFirst<7>, listOfFirst<8>, listOfFirst<9>};

Argument argument(FuzzedDataProvider& in) {
  if (in.ConsumeBool()) return std::nullopt;
  return in.ConsumeIntegral<std::int16_t>();
}

ArgumentList arguments(FuzzedDataProvider& in) {
  const auto count = in.ConsumeIntegralInRange<std::size_t>(0, kMostPositions);
  Positions p{};
  for (std::size_t i = 0; i < count; ++i) p[i] = argument(in);
  return kListOf[count](p);
}

// What the screen says of itself that a rejected call must leave alone.
struct State {
  std::uint8_t biosMode;
  int colourSwitch, columns, rows, cursorRow, cursorColumn;
  int foreground, background, border;
  std::uint8_t attribute;
  int activePage, visualPage;
  bool cursorVisible;
  friend bool operator==(const State&, const State&) = default;
};

State stateOf(const TextScreen& s) {
  return State{s.biosMode(),     s.colourSwitch(), s.columns(),      s.rows(),   s.cursorRow(),
               s.cursorColumn(), s.foreground(),   s.background(),   s.border(), s.attribute(),
               s.activePage(),   s.visualPage(),   s.cursorVisible()};
}

bool isTextSize(int columns, int rows) {
  return (columns == 40 || columns == 80) && (rows == 25 || rows == 43 || rows == 50);
}

class Run {
 public:
  Run(pc::sim::SimPc& sim, TextScreen& screen)
      : sim_(sim), screen_(screen), frame_(sim.video().currentFrame(0)) {}

  void step(FuzzedDataProvider& in, int n) {
    n_ = n;
    const bool inUse = screen_.screenInUse();
    const State before = stateOf(screen_);
    const pc::MachineMemory& memory = sim_.memory();
    colour_.assign(memory.colourText(), memory.colourText() + kTextBytes);
    mono_.assign(memory.monoText(), memory.monoText() + kTextBytes);

    bool synced = false;  // the operation ends by giving the cursor to the BIOS
    try {
      switch (in.ConsumeIntegralInRange(0, 7)) {
        case 0:
          screen_.selectTextScreen(arguments(in));
          synced = selected(before);
          break;
        case 1: {
          const Argument mode = argument(in), colourSwitch = argument(in), active = argument(in),
                         visual = argument(in);
          screen_.selectTextScreen(mode, colourSwitch, active, visual);
          synced = selected(before);
          break;
        }
        case 2: {
          const auto columns = in.ConsumeIntegral<std::int16_t>();
          const auto rows = in.ConsumeIntegral<std::int16_t>();
          screen_.setScreenSize(columns, rows);
          if (screen_.columns() != (columns == -1 ? before.columns : columns) ||
              screen_.rows() != (rows == -1 ? before.rows : rows)) {
            fail("setScreenSize accepted but did not give the size", n);
          }
          break;
        }
        case 3: {
          const Argument scope = argument(in);
          screen_.clearScreen(scope);
          checkCleared(scope && *scope == 2);
          synced = true;
          break;
        }
        case 4: {
          const ArgumentList list = arguments(in);
          screen_.setColors(list);
          checkColours(before, list[0], list[1]);
          break;
        }
        case 5: {
          const Argument foreground = argument(in), background = argument(in),
                         border = argument(in);
          screen_.setColors(foreground, background, border);
          checkColours(before, foreground, background);
          break;
        }
        case 6: {
          const Argument row = argument(in), column = argument(in), visible = argument(in),
                         start = argument(in), end = argument(in);
          screen_.moveCursor(row, column, visible, start, end);
          if ((row && screen_.cursorRow() != *row) ||
              (column && screen_.cursorColumn() != *column)) {
            fail("moveCursor accepted but the cursor is elsewhere", n);
          }
          synced = true;
          break;
        }
        default: {
          const std::string text = in.ConsumeRandomLengthString(kMaxTextBytes);
          screen_.printLine(text);
          synced = !screen_.outputRedirected();
          if (synced) {
            if (screen_.cursorColumn() != 1) fail("printLine did not end the line", n);
            if (inUse) checkPrinted(before, text);  // (a first use may set the mode)
          }
          break;
        }
      }
    } catch (const common::RunError& error) {
      if (error.code() != 5) fail("a rejection that is not error 5", n);
      // The checks come before any change (the first use of the screen
      // may set the mode it found).
      if (inUse) {
        if (stateOf(screen_) != before) fail("a rejected call changed the screen", n);
        if (std::memcmp(memory.colourText(), colour_.data(), kTextBytes) != 0 ||
            std::memcmp(memory.monoText(), mono_.data(), kTextBytes) != 0) {
          fail("a rejected call changed video memory", n);
        }
      }
    }
    checkState(synced);
  }

 private:
  void checkState(bool synced) {
    const TextScreen& s = screen_;
    const std::uint32_t modeSetsBefore = frame_.modeSets;
    frame_ = sim_.video().currentFrame(0);
    const pc::VideoFrame& frame = frame_;
    if (!isTextSize(s.columns(), s.rows())) fail("the screen has no text mode's size", n_);
    if (s.lineWidth() != s.columns() || s.windowTop() != 1 || s.windowBottom() != s.rows() - 1) {
      fail("line width or window off the screen's size", n_);
    }
    if (s.cursorRow() < 1 || s.cursorRow() > s.rows() || s.cursorColumn() < 1 ||
        s.cursorColumn() > s.lineWidth() + 1) {
      fail("cursor off the screen", n_);
    }
    if (s.foreground() < 0 || s.foreground() > 31 || s.background() < 0 || s.background() > 15 ||
        s.border() < 0 || s.border() > 15) {
      fail("colour out of range", n_);
    }
    if (s.attribute() !=
        (s.foreground() >= 16 ? 0x80 : 0) + (s.background() & 7) * 16 + (s.foreground() & 15)) {
      fail("attribute does not follow the colours", n_);
    }
    const std::size_t pageBytes = static_cast<std::size_t>(s.columns() * s.rows() * 2);
    for (const int page : {s.activePage(), s.visualPage()}) {
      if (page < 0 || static_cast<std::size_t>(page) * s.pageSize() + pageBytes > kTextBytes) {
        fail("a page beyond video memory", n_);
      }
    }
    if (!s.screenInUse()) return;

    // The adapter shows the screen's mode, with its cursor on it.
    if (sim_.video().biosMode() != s.biosMode() || frame.columns != s.columns() ||
        frame.rows != s.rows()) {
      fail("the adapter's mode is not the screen's", n_);
    }
    if (frame.cursorRow < 0 || frame.cursorRow >= frame.rows || frame.cursorColumn < 0 ||
        frame.cursorColumn >= frame.columns) {
      fail("the adapter's cursor is off the screen", n_);
    }
    const pc::CursorReading cursor =
        sim_.video().readCursor(static_cast<std::uint8_t>(s.activePage()));
    if (cursor.row >= s.rows() || cursor.column >= s.columns()) {
      fail("the BIOS cursor of the active page is off the screen", n_);
    }
    if (synced && (cursor.row + 1 != s.cursorRow() ||
                   cursor.column + 1 != std::min(s.cursorColumn(), s.lineWidth()))) {
      fail("the BIOS cursor is not the screen's", n_);
    }

    // Without a mode set, stores stay in the active page's cells.
    if (frame.modeSets != modeSetsBefore) return;
    const pc::MachineMemory& memory = sim_.memory();
    const bool mono = s.videoSegment() == pc::seg::kMonoText;
    const std::uint8_t* used = mono ? memory.monoText() : memory.colourText();
    const std::uint8_t* other = mono ? memory.colourText() : memory.monoText();
    const std::vector<std::uint8_t>& usedBefore = mono ? mono_ : colour_;
    const std::vector<std::uint8_t>& otherBefore = mono ? colour_ : mono_;
    const std::size_t start = static_cast<std::size_t>(s.activePage()) * s.pageSize();
    const std::size_t end = start + pageBytes;
    if (std::memcmp(used, usedBefore.data(), start) != 0 ||
        std::memcmp(used + end, usedBefore.data() + end, kTextBytes - end) != 0) {
      fail("a store outside the active page", n_);
    }
    if (std::memcmp(other, otherBefore.data(), kTextBytes) != 0) {
      fail("a store into the other video segment", n_);
    }
  }

  // selectTextScreen sends the cursor when it selected something; with the
  // pages, mode and switch as they were, nothing else happens.
  bool selected(const State& before) const {
    return screen_.colourSwitch() != before.colourSwitch ||
           screen_.activePage() != before.activePage || screen_.visualPage() != before.visualPage;
  }

  // The window, and unless only the window was asked for the last row, are
  // blanks in the current attribute; the cursor is at the window's top.
  void checkCleared(bool windowOnly) {
    const TextScreen& s = screen_;
    const pc::MachineMemory& memory = sim_.memory();
    const std::uint8_t* text =
        s.videoSegment() == pc::seg::kMonoText ? memory.monoText() : memory.colourText();
    const std::size_t start = static_cast<std::size_t>(s.activePage()) * s.pageSize();
    const int rows = windowOnly ? s.windowBottom() : s.rows();
    for (int i = 0; i < rows * s.columns(); ++i) {
      const std::uint8_t* cell = text + start + static_cast<std::size_t>(i) * 2;
      if (cell[0] != 0x20 || cell[1] != s.attribute()) fail("clearScreen left a cell", n_);
    }
    if (s.cursorRow() != s.windowTop() || s.cursorColumn() != 1) {
      fail("clearScreen did not home the cursor", n_);
    }
  }

  // A text of glyphs that fits on a line stands in one row, in the current
  // attribute: from the cursor when it fits there, else from the start of
  // the next line; the line end after it may have scrolled it up by one.
  void checkPrinted(const State& before, const std::string& text) {
    const TextScreen& s = screen_;
    const auto glyph = [](char c) {
      const auto code = static_cast<std::uint8_t>(c);
      return code != 0x07 && !(code >= 0x09 && code <= 0x0D) && !(code >= 0x1C && code <= 0x1F);
    };
    if (text.empty() || text.size() > static_cast<std::size_t>(s.lineWidth()) ||
        !std::all_of(text.begin(), text.end(), glyph)) {
      return;
    }
    const auto length = static_cast<int>(text.size());
    const bool fits = length <= s.lineWidth() - (before.cursorColumn - 1);
    const int column = fits ? before.cursorColumn : 1;
    int row = before.cursorRow;
    if (!fits) row = row == s.rows() || row == s.windowBottom() ? s.windowBottom() : row + 1;
    if (row == s.windowBottom()) --row;  // the line end scrolled the window
    const pc::MachineMemory& memory = sim_.memory();
    const std::uint8_t* cell =
        (s.videoSegment() == pc::seg::kMonoText ? memory.monoText() : memory.colourText()) +
        static_cast<std::size_t>(s.activePage()) * s.pageSize() +
        static_cast<std::size_t>(((row - 1) * s.columns() + column - 1) * 2);
    for (int i = 0; i < length; ++i, cell += 2) {
      if (cell[0] != static_cast<std::uint8_t>(text[static_cast<std::size_t>(i)]) ||
          cell[1] != s.attribute()) {
        fail("printLine did not store the text at the cursor", n_);
      }
    }
  }

  void checkColours(const State& before, Argument foreground, Argument background) {
    if (screen_.foreground() != (foreground ? *foreground : before.foreground) ||
        screen_.background() != (background ? *background : before.background)) {
      fail("setColors accepted but did not set the colours", n_);
    }
  }

  pc::sim::SimPc& sim_;
  TextScreen& screen_;
  int n_ = 0;
  pc::VideoFrame frame_;  // what the adapter showed after the last operation
  std::vector<std::uint8_t> colour_, mono_;
};

constexpr std::array<std::uint8_t, 5> kStartModes = {2, 3, 7, 0, 1};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);

  // The machine as the program finds it: a text mode, on a colour mode
  // perhaps 43 or 50 rows, the cursor anywhere, standard output perhaps
  // redirected; the stand-in VGA on its analog display or on a 200-line
  // colour display (which shows no 43 rows).
  pc::sim::SimOptions options;
  options.startBiosMode = kStartModes[in.ConsumeIntegralInRange<std::size_t>(0, 4)];
  options.stdoutIsConsole = in.ConsumeIntegralInRange(0, 7) != 0;
  const int tall = in.ConsumeIntegralInRange(0, 2);
  const auto row = in.ConsumeIntegral<std::uint8_t>();
  const auto column = in.ConsumeIntegral<std::uint8_t>();
  const bool lines200 = in.ConsumeBool() && options.startBiosMode != 7;

  pc::sim::SimPc sim(options);
  pc::VideoBoard& board = sim.video();
  if (tall != 0 && options.startBiosMode != 7 && !(tall == 1 && lines200)) {
    board.selectScanLines(tall == 1 ? 1 : 2);
    board.setVideoMode(options.startBiosMode);
    board.load8x8Font();
  }
  board.setCursorPosition(0, static_cast<std::uint8_t>(row % board.rows()),
                          static_cast<std::uint8_t>(column % board.columns()));
  const std::uint8_t startMode = board.biosMode();
  const int startColumns = board.columns(), startRows = board.rows();
  const std::uint16_t startShape = board.cursorShape();

  console::DisplayFacts display200;
  display200.lines200 = true;
  TextScreen screen = lines200 ? TextScreen(sim.pc(), display200) : TextScreen(sim.pc());
  screen.openTextScreen();
  screen.detectConsole();

  Run run(sim, screen);
  for (int n = 0; n < kMaxOperations && in.remaining_bytes() > 0; ++n) run.step(in, n);

  const bool used = screen.screenInUse();
  screen.restoreTextScreen();
  if (used && (board.biosMode() != startMode || board.columns() != startColumns ||
               board.rows() != startRows || board.cursorShape() != startShape)) {
    fail("restoreTextScreen did not put the start-up mode back", kMaxOperations);
  }
  // A second restore does nothing.
  const pc::VideoFrame restored = board.currentFrame(0);
  screen.restoreTextScreen();
  const pc::VideoFrame again = board.currentFrame(0);
  if (again.modeSets != restored.modeSets || again.cells != restored.cells ||
      board.cursorShape() != startShape) {
    fail("a second restoreTextScreen changed the screen", kMaxOperations);
  }
  return 0;
}
