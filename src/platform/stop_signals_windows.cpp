#include "platform/stop_signals.h"

namespace velquor::platform {

// The windowed exe has no console of its own to be interrupted from; the
// window stops through its page or its idle watchdog.
void OnStopRequest(std::function<void()>) {}

}  // namespace velquor::platform
