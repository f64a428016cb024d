// The intro program with a fault put in: a run-time error raised at the first
// moment the credits page is on the screen, to see the report and the end
// it takes on a real terminal. Only the end-to-end tests run it.
#include <cstdlib>
#include <cstring>

#include "common/run_error.h"
#include "programs/intro/host_show.h"

int main(int argc, char** argv) {
  // The error number to raise: 5 unless given.
  const int code = argc > 1 ? std::atoi(argv[1]) : 5;
  bool raised = false;
  programs::HostShowHooks hooks;
  hooks.onFrame = [&raised, code](const pc::VideoFrame& frame) {
    if (!raised && frame.cell(0, 0).character == 'C' && frame.cell(0, 1).character == 'o') {
      raised = true;
      throw common::RunError(static_cast<common::ErrorCode>(code));
    }
  };
  return programs::runShowOnHost(hooks);
}
