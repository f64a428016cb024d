// The PC as the show's programs on this computer find it.
#pragma once

#include "platform/machine/machine.h"
#include "platform/machine/steady_pacer.h"

namespace programs {

// 80 x 25 colour text (BIOS mode 3, as DOS leaves a colour screen), an
// enhanced keyboard, DOS 7.10, switched on now (the local time of day).
inline pc::MachineOptions machineSwitchedOnNow() {
  pc::MachineOptions options;
  options.startBiosMode = 3;
  options.dosVersion = pc::DosVersion{7, 10};
  options.startMicroseconds = pc::localMicrosecondsSinceMidnight();
  return options;
}

}  // namespace programs
