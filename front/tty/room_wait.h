// Before the show, in a terminal smaller than the PC's screen: the user is
// told so on the normal screen, and the show waits, with the PC not yet
// switched on, until the terminal is made large enough (a resize), a key is
// pressed (the show then plays at once, showing what fits), or Ctrl-C ends
// it. The key that answers the wait is not the show's: it is read and
// dropped.
//
// While it waits the terminal takes keys one at a time without echo and
// without signals from the keyboard: its signal characters are read as
// bytes and do what they would (Ctrl-C ends the wait, Ctrl-\ ends the
// process as SIGQUIT, Ctrl-Z stops it as a job, the terminal as it was, and
// the wait goes on when it is continued). Its modes are put back before the
// wait returns, and before an ending signal that comes meanwhile (SIGTERM,
// SIGHUP and the others of common/ending_signals.h) ends the process as
// that signal does. A SIGINT sent from outside is taken as Ctrl-C.
#pragma once

#include <string>

#include "front/tty/terminal_session.h"

namespace front::tty {

enum class RoomWait {
  roomy,        // large enough (from the start: nothing was said)
  keyPressed,   // a key: play now as it fits
  interrupted,  // Ctrl-C: the show is not to start
};

// The size the show needs and the words that tell of a smaller one: `notice`
// is written as it is (CR LF line ends) when the terminal is smaller than
// `needed`. Without a terminal, screen or keyboard, nothing waits: roomy.
RoomWait waitForRoom(const TerminalSession& session, TerminalSize needed,
                     const std::string& notice);

// Whether a terminal of `size` shows all of `needed`.
constexpr bool fits(TerminalSize size, TerminalSize needed) {
  return size.columns >= needed.columns && size.rows >= needed.rows;
}

}  // namespace front::tty
