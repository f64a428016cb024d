#include "run/show_run.h"

#include "frame/program_frame.h"

namespace run {

int runProgram(pc::Machine& machine) {
  frame::ProgramFrame frame(machine.pc());
  try {
    frame.run();
  } catch (const pc::ProcessEnded& ended) {
    return ended.status;
  }
}

}  // namespace run
