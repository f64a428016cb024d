// SIGTERM, SIGINT and SIGHUP while the show is in a window: they end it as
// closing the window does, with the window closed and the speaker silent,
// and then the process ends as the signal ends it.
//
// Nothing of the window may be touched from a signal handler, so there is
// none: the signals are blocked in every thread and taken from a signalfd by
// a thread of their own, which only records the signal and calls `onSignal`
// (the window wakes its event wait from there). A signal that the process
// was started with ignored (nohup, a shell's background job) stays ignored.
//
// A program whose thread may be held inside a library when the signal comes
// (the window's, in SDL) is told of the first signal on the watching thread
// too, whatever the window does with it (`onFirst`, given at construction):
// it can bound its end from there (end_deadline.h).
#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <thread>

namespace front::window {

class EndingSignals {
 public:
  // Must be made before any other thread starts, so that every thread
  // inherits the blocked signals. Throws std::runtime_error when the
  // signalfd cannot be made. `onFirst` (may be empty) is called on the
  // watching thread with the first signal, before `onSignal`.
  explicit EndingSignals(std::function<void(int)> onFirst = {});
  ~EndingSignals();
  EndingSignals(const EndingSignals&) = delete;
  EndingSignals& operator=(const EndingSignals&) = delete;

  // Called on the watching thread when a signal comes (set it before one
  // can matter; it is called once, for the first).
  void setOnSignal(std::function<void()> onSignal);

  // The first ending signal that came, 0 while none has.
  int caught() const { return caught_.load(std::memory_order_acquire); }

  // Stops watching and unblocks the signals (also done when destroyed).
  void stop();

  // Ends the process as `signal` ends it, by its default action.
  [[noreturn]] static void endAs(int signal);

 private:
  void watch();

  sigset_t set_{};
  sigset_t previousMask_{};
  int signalFd_ = -1;
  int stopFd_ = -1;
  std::atomic<int> caught_{0};
  const std::function<void(int)> onFirst_;
  std::function<void()> onSignal_;
  std::atomic<bool> onSignalSet_{false};
  std::thread watcher_;
};

}  // namespace front::window
