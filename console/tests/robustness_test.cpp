// Random sequences of screen operations with arbitrary arguments: nothing
// crashes, every rejection is error 5, and the screen, the BIOS and video
// memory agree after every operation.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/run_error.h"
#include "console/tests/console_rig.h"

namespace console::testing {
namespace {

constexpr std::size_t kTextBytes = pc::MachineMemory::kTextMemoryBytes;

// Each round takes a snapshot of video memory, performs one random operation and compares the
// screen, the BIOS and the memory with each other. The arguments come from one generator with a
// fixed seed, so with the same standard library a failing operation number can be reached again by
// the same seed. Adding or removing a draw changes every later operation of the run.
class Fuzzer {
 public:
  Fuzzer(Rig& rig, std::uint32_t seed) : rig_(rig), random_(seed) {}

  void run(int operations) {
    for (int i = 0; i < operations; ++i) {
      const std::string name = step();
      // Set after step() because the name is known only then; failures inside step() carry the
      // name themselves.
      SCOPED_TRACE("operation " + std::to_string(i) + ": " + name);
      check();
      // A failed ASSERT leaves check() but not this loop. Without the test, one broken state would
      // be reported again for thousands of operations.
      if (::testing::Test::HasFatalFailure()) return;
    }
  }

  int rejected() const { return rejected_; }
  int accepted() const { return accepted_; }

 private:
  // Gives 0 to n - 1, so n must be at least 1.
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  // Mostly values near the valid ranges, sometimes any 16-bit value.
  std::int16_t value() {
    // A quarter of the draws are any 16-bit value, a quarter lie in -20 to 279, which takes in the
    // limits of a byte, and half lie in 0 to 51, just past the largest screen of 50 rows.
    switch (below(4)) {
      case 0:
        return static_cast<std::int16_t>(
            std::uniform_int_distribution<int>(-32768, 32767)(random_));
      case 1:
        return static_cast<std::int16_t>(below(300) - 20);
      default:
        return static_cast<std::int16_t>(below(52));
    }
  }
  Argument argument() {
    // One argument in three is left out, which is a case of its own for the operations and not the
    // same as 0.
    if (below(3) == 0) return std::nullopt;
    return value();
  }
  ArgumentList arguments() {
    // Lists of five are included because selectTextScreen and setColors must reject too many
    // arguments. The braces also fix the order of the draws from left to right.
    switch (below(7)) {
      case 0:
        return {};
      case 1:
        return {argument()};
      case 2:
        return {argument(), argument()};
      case 3:
        return {argument(), argument(), argument()};
      case 4:
        return {argument(), argument(), argument(), argument()};
      case 5:
        return {argument(), argument(), argument(), argument(), argument()};
      default:
        // What the show passes, give or take.
        return {static_cast<std::int16_t>(below(2)), static_cast<std::int16_t>(below(2))};
    }
  }
  std::string text() {
    std::string t(static_cast<std::size_t>(below(4) == 0 ? below(400) : below(90)), ' ');
    // Takes in every byte value, control codes too, so printing also meets tabs, carriage returns
    // and zero bytes.
    for (char& c : t) c = static_cast<char>(below(256));
    return t;
  }
  std::int16_t sizeValue() {
    // 25 and 80 stand here twice to be drawn twice as often, since a pair is accepted only when
    // both values fit together. -1 keeps the present size.
    static constexpr std::array<std::int16_t, 8> kSizes = {-1, 25, 40, 43, 50, 80, 25, 80};
    return below(3) == 0 ? value() : kSizes[static_cast<std::size_t>(below(8))];
  }

  // One random operation; returns its name.
  std::string step() {
    snapshot();
    // Cleared first so that a rejected operation leaves it false; the BIOS cursor is then not
    // compared.
    synced_ = false;
    TextScreen& screen = rig_.screen;
    std::string name;
    try {
      // The weights are one in ten for each of the first four operations, two in ten for
      // moveCursor and four in ten for printLine.
      switch (below(10)) {
        case 0:
          name = "selectTextScreen";
          screen.selectTextScreen(arguments());
          break;
        case 1: {
          // Declared in one statement to fix the order of the two draws; as function arguments
          // their order would be unspecified.
          const std::int16_t columns = sizeValue(), rows = sizeValue();
          name = "setScreenSize " + std::to_string(columns) + " " + std::to_string(rows);
          screen.setScreenSize(columns, rows);
          break;
        }
        case 2:
          name = "clearScreen";
          screen.clearScreen(argument());
          break;
        case 3:
          name = "setColors";
          screen.setColors(arguments());
          break;
        case 4:
        case 5: {
          // The last row and the window's bottom are where the edges are.
          const int pick = below(6);
          const Argument row = pick == 0   ? Argument(static_cast<std::int16_t>(screen.rows()))
                               : pick == 1 ? Argument(static_cast<std::int16_t>(screen.rows() - 1))
                                           : argument();
          const Argument column = argument();
          name = "moveCursor";
          if (below(4) == 0) {
            screen.moveCursor(row, column, argument(), argument(), argument());
          } else {
            screen.moveCursor(row, column);
          }
          break;
        }
        default:
          name = "printLine";
          screen.printLine(text());
          break;
      }
      ++accepted_;
      // These end by sending the cursor to the BIOS.
      synced_ = name == "moveCursor" || name == "clearScreen" ||
                (name == "printLine" && !screen.outputRedirected());
    } catch (const common::RunError& error) {
      EXPECT_EQ(error.code(), 5) << name;
      ++rejected_;
    }
    return name;
  }

  void snapshot() {
    const pc::MachineMemory& memory = rig_.sim.memory();
    colour_.assign(memory.colourText(), memory.colourText() + kTextBytes);
    mono_.assign(memory.monoText(), memory.monoText() + kTextBytes);
    modeSets_ = rig_.frame().modeSets;
  }

  void check() {
    const TextScreen& screen = rig_.screen;
    const pc::VideoBoard& board = rig_.sim.video();
    // The cursor stays on the screen.
    ASSERT_GE(screen.cursorRow(), 1);
    ASSERT_LE(screen.cursorRow(), screen.rows());
    ASSERT_GE(screen.cursorColumn(), 1);
    // One past the width is allowed: after a character in column 80 the cursor may stand at 81,
    // with the wrap still to come.
    ASSERT_LE(screen.cursorColumn(), screen.lineWidth() + 1);
    ASSERT_EQ(screen.lineWidth(), screen.columns());
    ASSERT_EQ(screen.windowTop(), 1);
    ASSERT_EQ(screen.windowBottom(), screen.rows() - 1);
    ASSERT_LE(screen.attribute(), 0xFF);
    // Blinking colours from 16 up set bit 7, and the background keeps three bits. Blinking 20 on 1
    // gives 80h + 10h + 4 = 94h.
    EXPECT_EQ(screen.attribute(), (screen.foreground() >= 16 ? 0x80 : 0) +
                                      (screen.background() & 7) * 16 + (screen.foreground() & 15));
    // Until the screen is first used it has not taken over the display, so the comparisons with
    // the adapter do not apply yet.
    if (!screen.screenInUse()) return;

    // The screen and the adapter agree on the mode.
    ASSERT_EQ(board.biosMode(), screen.biosMode());
    ASSERT_EQ(board.columns(), screen.columns());
    ASSERT_EQ(board.rows(), screen.rows());
    // After a cursor update the BIOS's record of the active page is where
    // the screen has the cursor.
    if (synced_) {
      const pc::CursorReading cursor =
          rig_.video.readCursor(static_cast<std::uint8_t>(screen.activePage()));
      EXPECT_EQ(cursor.row + 1, screen.cursorRow());
      // The BIOS counts from 0 and has no position past the last column, so a cursor at 81 is
      // compared as 80.
      EXPECT_EQ(cursor.column + 1, std::min(screen.cursorColumn(), screen.lineWidth()));
    }

    // Without a mode set, stores stay inside the active page's cells.
    if (rig_.frame().modeSets != modeSets_) return;
    const pc::MachineMemory& memory = rig_.sim.memory();
    const bool mono = screen.videoSegment() == pc::seg::kMonoText;
    const std::size_t start = static_cast<std::size_t>(screen.activePage()) * screen.pageSize();
    // Ends after the visible cells, not after the page. With 80 x 25 that is 4000 bytes, so the
    // unused bytes up to the next page are checked too.
    const std::size_t end = start + static_cast<std::size_t>(screen.columns() * screen.rows() * 2);
    const std::uint8_t* used = mono ? memory.monoText() : memory.colourText();
    const std::uint8_t* other = mono ? memory.colourText() : memory.monoText();
    const std::vector<std::uint8_t>& usedBefore = mono ? mono_ : colour_;
    const std::vector<std::uint8_t>& otherBefore = mono ? colour_ : mono_;
    // Where the bytes from..to first differ from before; `to` when they do not.
    auto firstChange = [](const std::uint8_t* now, const std::vector<std::uint8_t>& before,
                          std::size_t from, std::size_t to) {
      // The quick comparison comes first because it nearly always succeeds. It also guarantees
      // that the loop below finds a difference and stops in time.
      if (from >= to || std::memcmp(now + from, before.data() + from, to - from) == 0) return to;
      while (now[from] == before[from]) ++from;
      return from;
    };
    EXPECT_EQ(firstChange(used, usedBefore, 0, std::min(start, kTextBytes)),
              std::min(start, kTextBytes))
        << "store before the active page";
    // Without this a page ending at or past the end of the memory would give an empty or reversed
    // range.
    if (end < kTextBytes) {
      EXPECT_EQ(firstChange(used, usedBefore, end, kTextBytes), kTextBytes)
          << "store after the active page";
    }
    EXPECT_EQ(firstChange(other, otherBefore, 0, kTextBytes), kTextBytes)
        << "store into the other segment";
  }

  Rig& rig_;
  std::mt19937 random_;
  // Copies of both text memories from before the operation. Both are needed, since a store into
  // the segment not in use is an error as well.
  std::vector<std::uint8_t> colour_, mono_;
  std::uint32_t modeSets_ = 0;
  bool synced_ = false;
  int rejected_ = 0;
  int accepted_ = 0;
};

struct FuzzCase {
  std::uint8_t startMode;
  bool stdoutIsConsole;
  std::uint32_t seed;
};

// Mode3ConsoleSeed1: the start mode, where standard output goes, the seed.
std::string caseName(const FuzzCase& c) {
  return "Mode" + std::to_string(c.startMode) + (c.stdoutIsConsole ? "Console" : "Redirected") +
         "Seed" + std::to_string(c.seed);
}
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FuzzCase; otherwise failures would show raw bytes.
void PrintTo(const FuzzCase& c, std::ostream* os) {
  *os << caseName(c);
}

class ScreenRobustness : public ::testing::TestWithParam<FuzzCase> {};

TEST_P(ScreenRobustness, RandomOperations) {
  const FuzzCase c = GetParam();
  pc::sim::SimOptions options;
  options.startBiosMode = c.startMode;
  options.stdoutIsConsole = c.stdoutIsConsole;
  Rig rig(options);
  rig.sim.video().setCursorPosition(0, 24, 79);  // start with the cursor on the last row
  rig.open();
  Fuzzer fuzzer(rig, c.seed);
  fuzzer.run(3000);
  // Both paths were taken often.
  EXPECT_GT(fuzzer.rejected(), 300);
  EXPECT_GT(fuzzer.accepted(), 300);
  // Whatever modes the random operations went through, the mode found at the start has to come
  // back.
  rig.screen.restoreTextScreen();
  EXPECT_EQ(rig.sim.video().biosMode(), c.startMode);
}

INSTANTIATE_TEST_SUITE_P(Starts, ScreenRobustness,
                         ::testing::Values(FuzzCase{3, true, 1}, FuzzCase{2, true, 2},
                                           FuzzCase{7, true, 3}, FuzzCase{1, true, 4},
                                           FuzzCase{0, true, 5}, FuzzCase{3, false, 6}),
                         [](const ::testing::TestParamInfo<FuzzCase>& test) {
                           // GoogleTest requires names that are unique within the suite and made
                           // of letters, digits and underscores, which caseName keeps to.
                           return caseName(test.param);
                         });

}  // namespace
}  // namespace console::testing
