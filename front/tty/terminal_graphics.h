// Whether, and how, the show's picture is drawn in the terminal in pixels:
// the choice the user made (--pixels), what the terminal said when it was
// asked (see terminal::TerminalReplies), and the size of the picture.
//
// The terminal is asked only where asking is safe: TERM is set and is not
// "dumb" nor the Linux console (which would print the questions it does not
// know), and the show is not inside a terminal multiplexer (TMUX or STY
// set, or a TERM of screen or tmux), which would keep the answers to itself
// and not draw the pictures. Pure: the environment is passed in.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "front/terminal/terminal_replies.h"
#include "front/tty/terminal_session.h"

namespace front::tty {

enum class PixelsChoice : std::uint8_t { kAuto, kKitty, kSixel, kOff };
enum class PixelProtocol : std::uint8_t { kNone, kKitty, kSixel };

// "auto", "kitty", "sixel" or "off", else nothing.
std::optional<PixelsChoice> pixelsChoiceNamed(std::string_view name);
std::string_view pixelsChoiceName(PixelsChoice choice);

// Null pointers stand for unset variables.
bool mayAskForGraphics(const char* term, const char* tmux, const char* sty);

// The protocol drawn with: the one chosen, or with kAuto the kitty
// protocol where the terminal has it, else sixel where it has that, else
// none (the text show).
PixelProtocol choosePixels(PixelsChoice choice, const terminal::TerminalReplies::Graphics& said);

struct PixelSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// The size of a character cell in pixels: as the terminal said it (CSI 16 t),
// else from the window size the kernel has (TIOCGWINSZ's pixels over its
// cells), else from the text area the terminal said (CSI 14 t). 0 x 0 when
// nothing tells it.
PixelSize cellSize(const terminal::TerminalReplies::Graphics& said, TerminalSize cells,
                   PixelSize window);

// Where the picture goes: `columns` x `rows` cells from the top left, and
// its size in pixels (the cells' pixels, at most the largest sixel picture
// the terminal said it draws). The 80 x 25 screen's cells, or as many of
// them as the terminal has; a sixel picture leaves the terminal's last row
// free, for a terminal scrolls when a sixel picture reaches its last row.
// Empty (0 x 0) when no picture fits.
struct PictureArea {
  int columns = 0;
  int rows = 0;
  PixelSize pixels;
  bool empty() const { return pixels.width <= 0 || pixels.height <= 0; }
  friend bool operator==(const PictureArea&, const PictureArea&) = default;
};
PictureArea pictureArea(PixelProtocol protocol, PixelSize cell, TerminalSize terminal,
                        const terminal::TerminalReplies::Graphics& said);

}  // namespace front::tty
