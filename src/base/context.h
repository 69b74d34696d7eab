// Cancellation contexts. Every blocking operation takes one: it can be
// cancelled once, asked whether it is done, waited on for a duration, and
// given callbacks that run when it is cancelled (used to abort a transfer in
// flight). Children end when their parent ends. Copies share one state.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "base/error.h"

namespace velquor {

// The error of a context that was cancelled, by identity.
const Error& Canceled();
// The error of a context whose deadline passed, by identity.
const Error& DeadlineExceeded();

class Context {
 public:
  struct State;

  // A context that never ends.
  static Context Background();

  // A child that ends when Cancel is called on it or when this context ends.
  Context WithCancel() const;
  // A child that also ends, with DeadlineExceeded, once `timeout` has passed.
  Context WithTimeout(std::chrono::steady_clock::duration timeout) const;

  // Ends the context (and its children) with Canceled(). Later calls do nothing.
  void Cancel() const;

  bool Done() const;
  // Canceled() or DeadlineExceeded() once done; meaningless before.
  Error Err() const;

  // Blocks until `d` has passed (returns false) or the context ends (true).
  bool WaitFor(std::chrono::steady_clock::duration d) const;
  // Blocks until the context ends. Never returns for Background().
  void Wait() const;

  // Runs `fn` once when the context ends (at once, on this thread, when it has
  // already ended). Destroying the returned registration removes the callback;
  // after that, it is guaranteed not to be running and never to run.
  class Registration {
   public:
    Registration() = default;
    Registration(Registration&&) noexcept;
    Registration& operator=(Registration&&) noexcept;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration();

   private:
    friend class Context;
    Registration(std::shared_ptr<State> state, std::uint64_t id)
        : state_(std::move(state)), id_(id) {}
    void Reset();
    std::shared_ptr<State> state_;
    std::uint64_t id_ = 0;
  };
  [[nodiscard]] Registration OnCancel(std::function<void()> fn) const;

 private:
  explicit Context(std::shared_ptr<State> s) : state_(std::move(s)) {}
  std::shared_ptr<State> state_;
};

}  // namespace velquor
