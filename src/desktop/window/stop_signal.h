// A one-shot stop signal: triggered once, waited on by whoever must act on
// it. Triggering it again changes nothing, so the watchdog and the quit task
// may both try without agreeing first.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace velquor::desktop::window {

class StopSignal {
 public:
  // True for the call that triggered it, false when it was triggered already.
  bool Trigger() {
    {
      std::lock_guard lock(mu_);
      if (triggered_) return false;
      triggered_ = true;
    }
    cv_.notify_all();
    return true;
  }

  bool Triggered() const {
    std::lock_guard lock(mu_);
    return triggered_;
  }

  void Wait() const {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return triggered_; });
  }

  // Waits until `d` has passed (false) or the signal is triggered (true).
  bool WaitFor(std::chrono::steady_clock::duration d) const {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, d, [this] { return triggered_; });
  }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool triggered_ = false;
};

}  // namespace velquor::desktop::window
