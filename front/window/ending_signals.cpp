/*
 * Blocks the ending signals and gives them to one watching thread, which reads them from a
 * signalfd, records the first and makes the callbacks. An eventfd polled beside it lets stop()
 * wake that thread, join it and restore the signal mask the constructor saved.
 */
#include "front/window/ending_signals.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace front::window {

namespace {

constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

bool startedIgnored(int signal) {
  struct sigaction current {};
  return ::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace

EndingSignals::EndingSignals(std::function<void(int)> onFirst) : onFirst_(std::move(onFirst)) {
  sigemptyset(&set_);
  for (const int signal : kEndingSignals) {
    if (!startedIgnored(signal)) sigaddset(&set_, signal);
  }
  ::pthread_sigmask(SIG_BLOCK, &set_, &previousMask_);
  signalFd_ = ::signalfd(-1, &set_, SFD_CLOEXEC);
  stopFd_ = ::eventfd(0, EFD_CLOEXEC);
  if (signalFd_ < 0 || stopFd_ < 0) {
    // The destructor does not run when a constructor throws, so the descriptors and the mask are
    // put back here.
    stop();
    throw std::runtime_error("cannot watch for ending signals");
  }
  watcher_ = std::thread([this] { watch(); });
}

EndingSignals::~EndingSignals() {
  stop();
}

void EndingSignals::setOnSignal(std::function<void()> onSignal) {
  onSignal_ = std::move(onSignal);
  // The release store comes after the function is in place; watch() loads the flag with acquire
  // before it touches the function.
  onSignalSet_.store(true, std::memory_order_release);
  // A signal that came before there was anyone to tell.
  if (caught() != 0 && onSignal_) onSignal_();
}

void EndingSignals::watch() {
  pollfd fds[2] = {{signalFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
  while (true) {
    const int ready = ::poll(fds, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Looked at before the signal, so one that arrives together with the stop is left unread and
    // stays pending.
    if ((fds[1].revents & POLLIN) != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    signalfd_siginfo info{};
    if (::read(signalFd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
    int none = 0;
    // Succeeds only while caught_ is 0: SIGINT (2) followed by SIGTERM (15) leaves 2, and the
    // second is read and dropped.
    if (!caught_.compare_exchange_strong(none, static_cast<int>(info.ssi_signo),
                                         std::memory_order_acq_rel)) {
      continue;
    }
    if (onFirst_) onFirst_(static_cast<int>(info.ssi_signo));
    if (onSignalSet_.load(std::memory_order_acquire) && onSignal_) onSignal_();
  }
}

void EndingSignals::stop() {
  if (watcher_.joinable()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(stopFd_, &one, sizeof one);
    watcher_.join();
  }
  // Closed only after the join, when the watcher no longer polls them.
  if (signalFd_ >= 0) ::close(signalFd_);
  if (stopFd_ >= 0) ::close(stopFd_);
  signalFd_ = stopFd_ = -1;
  // A signal that came after the watching stopped is still pending: it
  // acts when unblocked, as it would have without the window.
  ::pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

void EndingSignals::endAs(int signal) {
  ::signal(signal, SIG_DFL);
  // raise() signals the calling thread, so unblocking in this thread is enough.
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  std::_Exit(128 + signal);  // in case it is held off all the same
}

}  // namespace front::window
