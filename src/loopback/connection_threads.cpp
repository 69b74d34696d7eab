/*
 * A task queue for the HTTP server that starts one detached thread per task and, at shutdown,
 * waits a bounded time for those threads. A counter in shared state, guarded by a mutex, counts
 * each task from enqueue until its thread finishes. The last thread to finish wakes shutdown
 * through the condition variable.
 */
#include <condition_variable>
#include <mutex>
#include <thread>

#include "loopback/loopback.h"

namespace velquor::loopback {
namespace {

class ThreadPerConnection final : public httplib::TaskQueue {
 public:
  explicit ThreadPerConnection(std::chrono::milliseconds grace)
      : state_(std::make_shared<State>()), grace_(grace) {}

  void enqueue(std::function<void()> fn) override {
    {
      std::lock_guard lock(state_->mu);
      // Counted before the thread exists, so a shutdown that races with this call still waits for
      // the task.
      ++state_->running;
    }
    // Detached: each thread holds the shared state, so it may outlive the
    // queue when shutdown stops waiting for it.
    std::thread([state = state_, fn = std::move(fn)] {
      fn();
      std::lock_guard lock(state->mu);
      if (--state->running == 0) state->idle.notify_all();
    }).detach();
  }

  void shutdown() override {
    std::unique_lock lock(state_->mu);
    // Returns after grace even if tasks remain; the predicate also covers spurious wakeups.
    state_->idle.wait_for(lock, grace_, [this] { return state_->running == 0; });
  }

 private:
  struct State {
    std::mutex mu;
    std::condition_variable idle;
    int running = 0;
  };
  std::shared_ptr<State> state_;
  std::chrono::milliseconds grace_;
};

}  // namespace

std::function<httplib::TaskQueue*()> ConnectionThreads(std::chrono::milliseconds grace) {
  return [grace] { return new ThreadPerConnection(grace); };
}

}  // namespace velquor::loopback
