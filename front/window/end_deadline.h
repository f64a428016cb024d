// The window program's end, bounded once the show has decided to end.
//
// The window's end goes through SDL's X11 side (the window hidden and
// destroyed, the display closed, and on the way the GL driver's last calls
// on the window), and those calls wait on the X server with no time limit:
// SDL 2 hides a window before it destroys it, and waits in XIfEvent, with no
// time-out, for the UnmapNotify of a window it takes for mapped (reading its
// state with XGetWindowAttributes, which fails on a window another program
// destroyed). A thread held in such a call hears no ending signal either
// (the signals are taken by a thread of their own, which can only wake the
// event wait). So once the show has decided to end (a close, a signal, a
// window or a connection lost, or the show's own end), a deadline is set: a
// process still there when it passes ends at once, as its end would have
// ended it, without waiting for anything more.
//
// That is safe then: the window's program has nothing of the terminal to give
// back, its input log has every line already (written as they happen), and
// the sound device is closed before the window is (or, if the process is
// still short of that, goes with the process). A thread of its own sleeps
// out the deadline and ends the process; nothing of it is shared with the
// rest, so the process ending first (exit, its handlers) is never held up
// by it.
#pragma once

#include <chrono>

namespace front::window {

// How long the end may take: the sound played out and closed (at most a
// quarter of a second), the window and SDL's video closed (tens of
// milliseconds), and room for a busy machine.
inline constexpr std::chrono::milliseconds kEndDeadline{750};

// Sets the deadline `bound` from now, once: a later call keeps the first.
// When it passes, the process ends as `signal` ends it (its default action)
// or, for 0, with std::_Exit(status). Callable from any thread.
void setEndDeadline(std::chrono::milliseconds bound, int status, int signal);

}  // namespace front::window
