/*
 * Runs a callback once, on a detached thread, when SIGINT or SIGTERM arrives.
 */
#include <pthread.h>
#include <signal.h>

#include <thread>

#include "platform/stop_signals.h"

namespace velquor::platform {

void OnStopRequest(std::function<void()> onStop) {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  // Blocked first, so sigwait receives these signals; the waiting thread inherits this mask.
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  std::thread([stop, onStop = std::move(onStop)] {
    int sig = 0;
    if (sigwait(&stop, &sig) == 0) onStop();
  }).detach();
}

}  // namespace velquor::platform
