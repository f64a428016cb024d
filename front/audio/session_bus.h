// SDL and the desktop's session bus: SDL's start (SDL_InitSubSystem, for its
// audio as for its video) connects to the session bus, and where there is
// none to find, the bus library "autolaunches" one: on an X display with
// the bus's X launcher installed it starts a bus daemon of its own, which
// outlives the program (one more daemon after every show started outside a
// desktop session: over ssh, in a test's X server, from a bare window
// manager).
//
// keepOffAutolaunchedBus() sets DBUS_SESSION_BUS_ADDRESS, for this process,
// to an address that names no transport ("disabled:"): the bus library
// then fails at once, SDL goes on without the bus, and nothing is started.
// It does so only when the variable is unset or empty and there is no bus
// at $XDG_RUNTIME_DIR/bus (a socket of this user's, which the bus library
// would find by itself): a session that has a bus keeps it. Without the bus
// SDL gives up only what the bus brings (the desktop's screen saver held
// off through it, input methods reached through it); none of that exists
// where a bus would have had to be launched.
//
// The environment is the process's, so this must run where no other thread
// can be reading it at the same moment (setenv against a getenv on another
// thread is a race): on the thread that starts SDL, before the threads that
// SDL's start makes.
#pragma once

namespace front::audio {

void keepOffAutolaunchedBus();

}  // namespace front::audio
