// The signals that end a process by default, as the programs that must put
// something back at every end (the terminal, the recorder's temporary files)
// list them. SIGKILL and SIGSTOP cannot be handled; the real-time signals,
// whose numbers are known only at run time, are SIGRTMIN to SIGRTMAX.
#pragma once

#include <csignal>

namespace common {

// A fault's own signals (also when sent): the handler that was there before
// (the default's core dump, a sanitizer's report) gets them afterwards.
inline constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Every other signal whose default action ends the process, but SIGINT and
// SIGPIPE, which each program handles in its own way (the show has no user
// break and takes a closed pipe for a write error).
inline constexpr int kEndingSignals[] = {SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1,   SIGUSR2,
                                         SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,   SIGXFSZ,
                                         SIGSYS,  SIGTRAP,   SIGPWR,  SIGSTKFLT, SIGIO};

}  // namespace common
