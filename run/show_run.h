// One run of the show, for every program: the program frame on a machine
// that is wired up already, from the process's start to its end.
#pragma once

#include "platform/machine/machine.h"

namespace run {

// Runs the program (start-up, the show, the end) on `machine` and returns
// its exit status. Whatever else stops it (a front closed, a machine that
// stalls) passes through to the caller.
int runProgram(pc::Machine& machine);

}  // namespace run
