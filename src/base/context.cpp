/*
 * Implements cancellation contexts, whose copies share one State holding whether it is done, why,
 * and the callbacks to run when it ends. Finish ends a State only once and runs its callbacks one
 * at a time outside the lock. WithCancel makes a child that registers such a callback on its
 * parent, so ending the parent ends the child with the parent's error. WithTimeout adds a detached
 * thread that ends the child at its deadline. A Registration removes its callback when it goes,
 * and waits while that callback runs on another thread.
 */
#include "base/context.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace velquor {

const Error& Canceled() {
  static const Error e("context canceled");
  return e;
}

const Error& DeadlineExceeded() {
  static const Error e("context deadline exceeded");
  return e;
}

struct Context::State {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  std::optional<Error> err;
  std::uint64_t next_id = 1;
  std::map<std::uint64_t, std::function<void()>> callbacks;
  // The callback being run by Finish, and on which thread, so that removing a
  // registration can wait for it (or not, from inside the callback itself).
  std::uint64_t running_id = 0;
  std::thread::id running_thread;
  Registration parent_link;

  // Ends the context with `why` and runs its callbacks outside the lock.
  void Finish(const Error& why) {
    std::unique_lock lock(mu);
    // Only the first Finish counts: a later Cancel or deadline keeps the first error.
    if (done) return;
    done = true;
    err = why;
    cv.notify_all();
    while (!callbacks.empty()) {
      auto it = callbacks.begin();
      // The callback is erased before the lock is released, so a concurrent Reset finds nothing to
      // erase and waits on running_id instead.
      auto fn = std::move(it->second);
      running_id = it->first;
      running_thread = std::this_thread::get_id();
      callbacks.erase(it);
      lock.unlock();
      fn();
      lock.lock();
      running_id = 0;
      cv.notify_all();
    }
  }
};

Context Context::Background() {
  static const Context background(std::make_shared<State>());
  return background;
}

Context Context::WithCancel() const {
  auto child = std::make_shared<State>();
  std::weak_ptr<State> weak = child;
  child->parent_link = OnCancel([weak, parent = std::weak_ptr<State>(state_)] {
    auto c = weak.lock();
    auto p = parent.lock();
    // err is always set before callbacks run, so the child takes its parent's exact error, for
    // example DeadlineExceeded. Weak pointers keep the parent's callback from holding the child
    // alive.
    if (c && p) c->Finish(*p->err);
  });
  return Context(child);
}

Context Context::WithTimeout(std::chrono::steady_clock::duration timeout) const {
  Context child = WithCancel();
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::thread([state = child.state_, deadline] {
    std::unique_lock lock(state->mu);
    // The thread holds the State until the deadline passes or the child ends first, in which case
    // it exits without calling Finish.
    if (!state->cv.wait_until(lock, deadline, [&] { return state->done; })) {
      lock.unlock();
      state->Finish(DeadlineExceeded());
    }
  }).detach();
  return child;
}

void Context::Cancel() const { state_->Finish(Canceled()); }

bool Context::Done() const {
  std::lock_guard lock(state_->mu);
  return state_->done;
}

Error Context::Err() const {
  std::lock_guard lock(state_->mu);
  // Before the context ends, err is empty and Canceled is reported.
  return state_->err.value_or(Canceled());
}

bool Context::WaitFor(std::chrono::steady_clock::duration d) const {
  std::unique_lock lock(state_->mu);
  return state_->cv.wait_for(lock, d, [&] { return state_->done; });
}

void Context::Wait() const {
  std::unique_lock lock(state_->mu);
  state_->cv.wait(lock, [&] { return state_->done; });
}

Context::Registration Context::OnCancel(std::function<void()> fn) const {
  {
    std::lock_guard lock(state_->mu);
    if (!state_->done) {
      std::uint64_t id = state_->next_id++;
      state_->callbacks.emplace(id, std::move(fn));
      return Registration(state_, id);
    }
  }
  // On a context that has already ended, fn runs at once on the caller's thread and the returned
  // Registration is empty.
  fn();
  return Registration();
}

Context::Registration::Registration(Registration&& o) noexcept
    : state_(std::move(o.state_)), id_(std::exchange(o.id_, 0)) {}

Context::Registration& Context::Registration::operator=(Registration&& o) noexcept {
  if (this != &o) {
    Reset();
    state_ = std::move(o.state_);
    id_ = std::exchange(o.id_, 0);
  }
  return *this;
}

Context::Registration::~Registration() { Reset(); }

void Context::Registration::Reset() {
  if (!state_) return;
  {
    std::unique_lock lock(state_->mu);
    state_->callbacks.erase(id_);
    // Waiting from inside the running callback on Finish's own thread would never end, so only
    // other threads wait.
    if (state_->running_thread != std::this_thread::get_id()) {
      state_->cv.wait(lock, [&] { return state_->running_id != id_; });
    }
  }
  state_.reset();
  id_ = 0;
}

}  // namespace velquor
