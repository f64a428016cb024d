// libFuzzer target for the presenter's renderer against a terminal emulator:
// random screens (cells, palette registers, blinking and its phase, the
// screen's geometry and mode sets) are rendered one update after another
// into libvterm, in any colour depth and at any terminal size, smaller than
// 80 x 25 included. After each update the emulated terminal shows the frame:
// code page 437 glyphs, colours as the depth gives them, black outside.
//
//   cmake --preset fuzz && cmake --build --preset fuzz --target screen_renderer_fuzz
//   build/fuzz/front/terminal/screen_renderer_fuzz front/terminal/fuzz/corpus/screen_renderer
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "front/terminal/screen_renderer.h"
#include "front/terminal/tests/vterm_screen.h"
#include "platform/video_board.h"

namespace {

using front::terminal::ColourDepth;
using front::terminal::RenderSettings;
using front::terminal::ScreenRenderer;
using front::terminal::testing::showsFrame;
using front::terminal::testing::VtScreen;
using pc::Cell;
using pc::VideoFrame;

constexpr int kMaxSteps = 100;
constexpr int kMaxTerminalRows = 60;
constexpr int kMaxTerminalColumns = 132;

// The geometries the adapter's text modes have.
constexpr std::array<int, 2> kColumns = {80, 40};
constexpr std::array<int, 3> kRows = {25, 43, 50};
constexpr std::array<std::uint8_t, 16> kColourPalette = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
constexpr std::array<ColourDepth, 3> kDepths = {ColourDepth::kTrueColour, ColourDepth::kIndexed256,
                                                ColourDepth::kAnsi16};

int terminalRows(FuzzedDataProvider& in) {
  return in.ConsumeIntegralInRange(1, kMaxTerminalRows);
}
int terminalColumns(FuzzedDataProvider& in) {
  return in.ConsumeIntegralInRange(1, kMaxTerminalColumns);
}

class Run {
 public:
  Run(FuzzedDataProvider& in, int rows, int columns) : in_(in), vt_(rows, columns) {
    settings_.terminalRows = rows;
    settings_.terminalColumns = columns;
    settings_.depth = kDepths[in_.ConsumeIntegralInRange<std::size_t>(0, 2)];
    frame_.palette = kColourPalette;
    frame_.blinkEnabled = true;
  }

  void go() {
    for (int step = 0; step < kMaxSteps && in_.remaining_bytes() > 0; ++step) {
      change();
      // Several changes may come between two refreshes.
      if (in_.ConsumeBool()) render(step);
    }
    render(kMaxSteps);
  }

 private:
  int cellCount() const { return frame_.columns * frame_.rows; }

  void change() {
    switch (in_.ConsumeIntegralInRange(0, 10)) {
      case 0:
      case 1:
      case 2: {
        // A run of text in one attribute, from any cell on.
        int at = in_.ConsumeIntegralInRange(0, cellCount() - 1);
        const auto attribute = in_.ConsumeIntegral<std::uint8_t>();
        const std::string text = in_.ConsumeRandomLengthString(160);
        for (const char c : text) {
          if (at == cellCount()) break;
          frame_.cells[static_cast<std::size_t>(at++)] =
              pc::Cell{static_cast<std::uint8_t>(c), attribute};
        }
        break;
      }
      case 3: {
        // The screen filled with one cell (a clear, or a pattern).
        const pc::Cell cell{in_.ConsumeIntegral<std::uint8_t>(),
                            in_.ConsumeIntegral<std::uint8_t>()};
        for (int i = 0; i < cellCount(); ++i) frame_.cells[static_cast<std::size_t>(i)] = cell;
        break;
      }
      case 4: {
        const auto reg = in_.ConsumeIntegralInRange<std::size_t>(0, 15);
        frame_.palette[reg] = in_.ConsumeIntegral<std::uint8_t>() & 0x3F;
        break;
      }
      case 5:
        frame_.blinkEnabled = !frame_.blinkEnabled;
        break;
      case 6:
        settings_.blinkVisible = !settings_.blinkVisible;
        break;
      case 7: {
        // The terminal resized (and perhaps reflowed what it showed): the
        // presenter forgets what the terminal shows, as on every resize.
        const int rows = terminalRows(in_), columns = terminalColumns(in_);
        vt_.resize(rows, columns);
        settings_.terminalRows = rows;
        settings_.terminalColumns = columns;
        renderer_.invalidate();
        break;
      }
      case 8:
        settings_.depth = kDepths[in_.ConsumeIntegralInRange<std::size_t>(0, 2)];
        break;
      case 9:
        // A mode set: the same or another geometry.
        ++frame_.modeSets;
        frame_.columns = kColumns[in_.ConsumeIntegralInRange<std::size_t>(0, 1)];
        frame_.rows = kRows[in_.ConsumeIntegralInRange<std::size_t>(0, 2)];
        break;
      default:
        // Someone else wrote to the terminal; the presenter repaints.
        vt_.feed("\x1b[H\x1b[41mscribbled over\x1b[7m\x1b[5;3Hmore\x1b[0m");
        renderer_.invalidate();
        break;
    }
  }

  void render(int step) {
    renderer_.render(frame_, settings_, out_);
    vt_.feed(out_);
    const ::testing::AssertionResult shown =
        showsFrame(vt_, frame_, settings_.depth, settings_.blinkVisible);
    if (!shown) {
      std::fprintf(stderr, "renderer, step %d, terminal %d x %d, screen %d x %d: %s\n", step,
                   settings_.terminalColumns, settings_.terminalRows, frame_.columns, frame_.rows,
                   shown.message());
      std::abort();
    }
  }

  FuzzedDataProvider& in_;
  VtScreen vt_;
  ScreenRenderer renderer_;
  RenderSettings settings_;
  pc::VideoFrame frame_;
  std::string out_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const int rows = terminalRows(in), columns = terminalColumns(in);
  Run run(in, rows, columns);
  run.go();
  return 0;
}
