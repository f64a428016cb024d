// The peer terminal_bench measures the show's program beside: the show's
// title animation and prompt drawn by ncurses, the way a program written on
// ncurses would draw them. Nineteen frames, each a cleared screen with the
// three lines a row and a column further down the diagonal, 0.1 s apart
// (napms, as such a program would wait), then the prompt under the last
// frame, a wait for one key with getch(), and the end.
//
//   ncurses_peer
//
// The colours are the 256-colour entries the presenter picks for the show's
// colours (63, 34, 227 on 16, and 231 for the prompt), so both programs draw
// the same picture.
#include <curses.h>

#include "intro/texts.h"

namespace {

void draw(const char* text, int row, int column, short pair) {
  attrset(static_cast<attr_t>(COLOR_PAIR(pair)));
  mvaddstr(row, column, text);
}

}  // namespace

int main() {
  using namespace intro::texts;
  initscr();
  cbreak();
  noecho();
  start_color();
  init_pair(1, 63, 16);
  init_pair(2, 34, 16);
  init_pair(3, 227, 16);
  init_pair(4, 231, 16);
  bkgdset(static_cast<chtype>(COLOR_PAIR(3)));
  for (int x = 1; x <= 19; ++x) {
    erase();
    draw(titleLabel.data(), x - 1, x - 1, 1);
    draw(webAddress.data(), x, x, 2);
    draw(mailAddress.data(), x + 1, x + 1, 3);
    refresh();
    napms(100);
  }
  draw(promptText.data(), 22, 0, 4);
  refresh();
  getch();
  endwin();
  return 0;
}
