// A request from outside to stop: Ctrl+C in the terminal, or the system
// asking the process to end (SIGINT, SIGTERM).
#pragma once

#include <functional>

namespace velquor::platform {

// Runs `onStop` once, on a thread of its own, when the process is asked to
// stop. Call it before starting any other thread: on POSIX systems the
// signals are blocked here and the threads started later inherit that, so
// only the waiting thread takes them. Elsewhere it does nothing.
void OnStopRequest(std::function<void()> onStop);

}  // namespace velquor::platform
