/*
 * Builds the window's shared record and the helpers around its lock. guard gives the API client a
 * callback that runs each step under mu, clients are made and read under that lock, and
 * uniqueNanos returns strictly increasing timestamps without it.
 */
#include "desktop/window/gui.h"

#include <chrono>

namespace velquor::desktop::window {

Gui::Gui(config::Config& settings, std::string runKey, std::string temp)
    : cfg(settings), key(std::move(runKey)), tempDir(std::move(temp)) {
  // newClient must run with mu held.
  std::lock_guard lock(mu);
  client = newClient();
  lastPing = std::chrono::steady_clock::now();
}

api::Guard Gui::guard() {
  return [this](const std::function<void()>& fn) {
    std::lock_guard lock(mu);
    fn();
  };
}

std::shared_ptr<const api::Client> Gui::newClient() {
  return std::make_shared<const api::Client>(api::Client::New(cfg, std::string(kDist), guard()));
}

std::shared_ptr<const api::Client> Gui::currentClient() {
  std::lock_guard lock(mu);
  return client;
}

std::int64_t Gui::uniqueNanos() {
  using namespace std::chrono;
  const std::int64_t now =
      duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
  std::int64_t last = lastNanos_.load();
  std::int64_t next = 0;
  do {
    // When the clock has not moved past the last value (say last 100, now 100), the result is
    // last+1, here 101.
    next = now > last ? now : last + 1;
  } while (!lastNanos_.compare_exchange_weak(last, next));
  return next;
}

}  // namespace velquor::desktop::window
