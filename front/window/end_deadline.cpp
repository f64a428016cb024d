#include "front/window/end_deadline.h"

#include <atomic>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "front/window/ending_signals.h"

namespace front::window {

namespace {

// A plain value: nothing at exit waits on it or frees it.
std::atomic<bool> deadlineSet{false};

}  // namespace

void setEndDeadline(std::chrono::milliseconds bound, int status, int signal) {
  if (deadlineSet.exchange(true, std::memory_order_acq_rel)) return;
  try {
    // Detached, and holding copies only: it outlives whatever it would
    // have to wait for.
    std::thread([bound, status, signal] {
      std::this_thread::sleep_for(bound);
      if (signal != 0) EndingSignals::endAs(signal);
      std::_Exit(status);
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the end is as unbounded as it was.
  }
}

}  // namespace front::window
