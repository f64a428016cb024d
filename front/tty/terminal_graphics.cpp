/*
 * Turns the user's choice of pixels and the terminal's answers into a protocol, a cell size and a
 * picture area. A caller would take them in that order, as pictureArea needs the results of both
 * choosePixels and cellSize. The functions keep no state, and each reports failure by an empty
 * value rather than an error.
 */
#include "front/tty/terminal_graphics.h"

#include <algorithm>

namespace front::tty {

namespace {

// Indexed by the value of PixelsChoice in both directions, so the order here must be that of the
// enum.
constexpr std::string_view kNames[] = {"auto", "kitty", "sixel", "off"};

bool set(const char* value) {
  return value != nullptr && *value != '\0';
}

// A picture larger than this is not drawn (a terminal of absurd size).
constexpr int kLargestSide = 8192;

}  // namespace

std::optional<PixelsChoice> pixelsChoiceNamed(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kNames); ++i) {
    if (name == kNames[i]) return static_cast<PixelsChoice>(i);
  }
  return std::nullopt;
}

std::string_view pixelsChoiceName(PixelsChoice choice) {
  return kNames[static_cast<std::size_t>(choice)];
}

bool mayAskForGraphics(const char* term, const char* tmux, const char* sty) {
  if (!set(term) || set(tmux) || set(sty)) return false;
  const std::string_view t(term);
  return t != "dumb" && t != "linux" && !t.starts_with("screen") && !t.starts_with("tmux");
}

PixelProtocol choosePixels(PixelsChoice choice, const terminal::TerminalReplies::Graphics& said) {
  switch (choice) {
    case PixelsChoice::kKitty:
      return PixelProtocol::kKitty;
    case PixelsChoice::kSixel:
      return PixelProtocol::kSixel;
    case PixelsChoice::kOff:
      return PixelProtocol::kNone;
    case PixelsChoice::kAuto:
      break;
  }
  if (said.kitty) return PixelProtocol::kKitty;
  if (said.sixel) return PixelProtocol::kSixel;
  return PixelProtocol::kNone;
}

PixelSize cellSize(const terminal::TerminalReplies::Graphics& said, TerminalSize cells,
                   PixelSize window) {
  if (said.cellWidth > 0 && said.cellHeight > 0) return {said.cellWidth, said.cellHeight};
  if (cells.columns <= 0 || cells.rows <= 0) return {};
  // At least one pixel per cell, so the division never gives 0; a window of 0 x 0 pixels falls
  // through. Fractions are dropped: 1000 x 500 pixels over 120 x 40 cells give 8 x 12.
  if (window.width >= cells.columns && window.height >= cells.rows) {
    return {window.width / cells.columns, window.height / cells.rows};
  }
  if (said.textAreaWidth >= cells.columns && said.textAreaHeight >= cells.rows) {
    return {said.textAreaWidth / cells.columns, said.textAreaHeight / cells.rows};
  }
  return {};
}

PictureArea pictureArea(PixelProtocol protocol, PixelSize cell, TerminalSize terminal,
                        const terminal::TerminalReplies::Graphics& said) {
  if (protocol == PixelProtocol::kNone || cell.width <= 0 || cell.height <= 0) return {};
  PictureArea area;
  area.columns = std::min(terminal.columns, 80);
  area.rows = std::min(terminal.rows, 25);
  // With 24 rows the picture takes 23, with 30 it keeps 25; with a single row it gets 0, which the
  // next check turns into an empty area.
  if (protocol == PixelProtocol::kSixel && area.rows >= terminal.rows)
    area.rows = terminal.rows - 1;
  if (area.columns <= 0 || area.rows <= 0) return {};
  area.pixels = {area.columns * cell.width, area.rows * cell.height};
  if (protocol == PixelProtocol::kSixel) {
    // Only the pixels shrink here; columns and rows keep the full cell area.
    if (said.sixelMaxWidth > 0) area.pixels.width = std::min(area.pixels.width, said.sixelMaxWidth);
    if (said.sixelMaxHeight > 0) {
      area.pixels.height = std::min(area.pixels.height, said.sixelMaxHeight);
    }
  }
  // Checked after the sixel limits, which may have brought a larger picture within bounds.
  if (area.pixels.width > kLargestSide || area.pixels.height > kLargestSide) return {};
  return area;
}

}  // namespace front::tty
