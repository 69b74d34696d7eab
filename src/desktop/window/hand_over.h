// A hand-over slot between two threads: a queue of capacity one. The
// producer offers without ever blocking; the consumer waits with a limit.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

namespace velquor::desktop::window {

template <class T>
class HandOver {
 public:
  // Puts `value` into the slot; false (and the value dropped) when full.
  bool Offer(T value) {
    {
      std::lock_guard lock(mu_);
      if (value_) return false;
      value_ = std::move(value);
    }
    cv_.notify_one();
    return true;
  }

  // Takes the value once there is one, or nothing after `limit`.
  std::optional<T> TakeWithin(std::chrono::steady_clock::duration limit) {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, limit, [this] { return value_.has_value(); })) return std::nullopt;
    return std::exchange(value_, std::nullopt);
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<T> value_;
};

}  // namespace velquor::desktop::window
