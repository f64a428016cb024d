// A real terminal emulator in the test process: what a program writes is
// fed to it, and its screen is read back cell by cell.
#pragma once

#include <gtest/gtest.h>
#include <vterm.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>

#include "front/keys/cp437.h"
#include "front/terminal/screen_renderer.h"
#include "platform/video_board.h"

namespace front::terminal::testing {

class VtScreen {
 public:
  VtScreen(int rows, int columns) : rows_(rows), columns_(columns) {
    vt_ = vterm_new(rows, columns);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~VtScreen() { vterm_free(vt_); }
  VtScreen(const VtScreen&) = delete;
  VtScreen& operator=(const VtScreen&) = delete;

  void feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
  void resize(int rows, int columns) {
    rows_ = rows, columns_ = columns;
    vterm_set_size(vt_, rows, columns);
  }
  int rows() const { return rows_; }
  int columns() const { return columns_; }
  // Where the terminal's cursor is, row and column from 0.
  VTermPos cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos;
  }

  VTermScreenCell cell(int row, int column) const {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{row, column}, &c);
    return c;
  }
  char32_t glyph(int row, int column) const {
    const char32_t g = cell(row, column).chars[0];
    return g == 0 ? U' ' : g;
  }
  pc::Rgb rgb(VTermColor colour) const {
    vterm_screen_convert_color_to_rgb(screen_, &colour);
    return pc::Rgb{colour.rgb.red, colour.rgb.green, colour.rgb.blue};
  }

 private:
  VTerm* vt_;
  VTermScreen* screen_;
  int rows_, columns_;
};

// The ANSI colour index a terminal of 16 colours is asked for, for each PC
// colour of the standard palette (the PC counts blue 1 and red 4, ANSI the
// other way round).
inline constexpr int kAnsiForPcColour[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

// The colour of an entry of the 256-colour palette as xterm defines it (the
// emulator's own table differs): the 6 x 6 x 6 cube from 16, the grey ramp
// from 232.
inline pc::Rgb xterm256(int index) {
  if (index >= 232) {
    const auto v = static_cast<std::uint8_t>(8 + 10 * (index - 232));
    return pc::Rgb{v, v, v};
  }
  const int i = index - 16;
  auto level = [](int n) { return static_cast<std::uint8_t>(n == 0 ? 0 : 55 + 40 * n); };
  return pc::Rgb{level(i / 36), level(i / 6 % 6), level(i % 6)};
}

inline bool closeTo(pc::Rgb a, pc::Rgb b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

// Whether the ANSI colour `index` (as a VGA shows it) is a nearest of the 16
// to the colour of a palette register value: what a terminal of 16 colours
// can show of any palette.
inline bool nearestAnsi(int index, std::uint8_t paletteValue) {
  using Table = std::array<std::array<bool, 64>, 16>;
  static const Table table = [] {
    static constexpr std::uint8_t kStandardPalette[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05,
                                                          0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B,
                                                          0x3C, 0x3D, 0x3E, 0x3F};
    Table t{};
    for (std::uint8_t value = 0; value < 64; ++value) {
      const pc::Rgb want = pc::rgbForPaletteValue(value);
      std::array<int, 16> distance{};
      for (int pcColour = 0; pcColour < 16; ++pcColour) {
        const pc::Rgb c = pc::rgbForPaletteValue(kStandardPalette[pcColour]);
        const int dr = c.r - want.r, dg = c.g - want.g, db = c.b - want.b;
        distance[static_cast<std::size_t>(kAnsiForPcColour[pcColour])] =
            dr * dr + dg * dg + db * db;
      }
      const int best = *std::min_element(distance.begin(), distance.end());
      for (std::size_t ansi = 0; ansi < 16; ++ansi) t[ansi][value] = distance[ansi] == best;
    }
    return t;
  }();
  return index >= 0 && index < 16 && table[static_cast<std::size_t>(index)][paletteValue & 0x3Fu];
}

// The terminal shows the frame: every cell of the part that fits, with its
// code page 437 glyph and colours (for 16 colours, the nearest ANSI colour:
// for the standard palette, the PC colour's own), and blank black everywhere
// else.
inline ::testing::AssertionResult showsFrame(const VtScreen& vt, const pc::VideoFrame& frame,
                                             ColourDepth depth, bool blinkVisible = true) {
  const auto colourMatches = [&](VTermColor colour, std::uint8_t paletteValue) {
    if (depth == ColourDepth::kAnsi16) {
      // The standard palette gives each PC colour its own ANSI colour,
      // another palette a nearest one.
      return VTERM_COLOR_IS_INDEXED(&colour) && nearestAnsi(colour.indexed.idx, paletteValue);
    }
    const pc::Rgb want = pc::rgbForPaletteValue(paletteValue);
    if (depth == ColourDepth::kTrueColour) {
      return VTERM_COLOR_IS_RGB(&colour) && vt.rgb(colour) == want;
    }
    // The 256-colour cube's levels lie within 10 of the VGA's.
    return VTERM_COLOR_IS_INDEXED(&colour) && colour.indexed.idx >= 16 &&
           closeTo(xterm256(colour.indexed.idx), want, 10);
  };
  for (int row = 0; row < vt.rows(); ++row) {
    for (int column = 0; column < vt.columns(); ++column) {
      const VTermScreenCell c = vt.cell(row, column);
      const char32_t glyph = vt.glyph(row, column);
      if (row >= frame.rows || column >= frame.columns) {
        if (glyph != U' ' || !colourMatches(c.bg, 0)) {
          return ::testing::AssertionFailure()
                 << "outside the screen at row " << row << " column " << column << ": glyph "
                 << std::hex << static_cast<std::uint32_t>(glyph) << " is not blank black";
        }
        continue;
      }
      const pc::Cell& cell = frame.cell(row, column);
      const std::uint8_t a = cell.attribute;
      const bool hidden = frame.blinkEnabled && (a & 0x80) && !blinkVisible;
      const char32_t want = hidden ? U' ' : front::keys::cp437ToUnicode(cell.character);
      const std::uint8_t fg = a & 15u;
      const std::uint8_t bg = frame.blinkEnabled ? (a >> 4 & 7u) : (a >> 4 & 15u);
      auto failure = [&](const char* what) {
        return ::testing::AssertionFailure()
               << what << " at row " << row << " column " << column << ": code " << std::hex
               << int(cell.character) << " attribute " << int(a) << ", terminal shows glyph "
               << static_cast<std::uint32_t>(glyph);
      };
      if (glyph != want) return failure("wrong glyph");
      if (!colourMatches(c.bg, frame.palette[bg])) return failure("wrong background");
      if (want != U' ' && !colourMatches(c.fg, frame.palette[fg])) {
        return failure("wrong foreground");
      }
      if (c.attrs.reverse || c.attrs.bold || c.attrs.blink) return failure("stray attribute");
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace front::terminal::testing
