/*
 * Runs the program frame on the machine's PC until a thrown ProcessEnded brings the exit status.
 */
#include "run/show_run.h"

#include "program_frame/program_frame.h"

namespace run {

int runProgram(pc::Machine& machine) {
  program_frame::ProgramFrame frame(machine.pc());
  try {
    frame.run();
  } catch (const pc::ProcessEnded& ended) {
    return ended.status;
  }
}

}  // namespace run
