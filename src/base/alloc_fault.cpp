/*
 * Keeps one fault plan per thread and answers, for each allocation asked about, whether that plan
 * refuses it. ScopedFaults installs a plan and restores the previous one when it ends, so plans
 * nest.
 */
#include "base/alloc_fault.h"

#include <new>

namespace velquor::alloc {
namespace {

struct ThreadPlan {
  FaultPlan plan;
  std::int64_t seen = 0;
  std::int64_t refused = 0;
  bool active = false;
};

ThreadPlan& current() noexcept {
  // Constant-initialised, so asking costs no guard and no allocation, which
  // matters when the asker is operator new itself.
  static thread_local constinit ThreadPlan plan{};
  return plan;
}

}  // namespace

bool Refused(std::size_t bytes) noexcept {
  ThreadPlan& t = current();
  if (!t.active) return false;
  ++t.seen;
  // The two rules add up. With refuseFrom 1024 and refuseNth 3, a 2000-byte request is refused
  // every time, and the third request is refused whatever its size.
  if (bytes >= t.plan.refuseFrom || t.seen == t.plan.refuseNth) {
    ++t.refused;
    return true;
  }
  return false;
}

void Check(std::size_t bytes) {
  if (Refused(bytes)) throw std::bad_alloc();
}

ScopedFaults::ScopedFaults(FaultPlan plan) noexcept {
  ThreadPlan& t = current();
  saved_ = {t.plan, t.seen, t.refused, t.active};
  t = ThreadPlan{plan, 0, 0, true};
}

ScopedFaults::~ScopedFaults() {
  ThreadPlan& t = current();
  t = ThreadPlan{saved_.plan, saved_.seen, saved_.refused, saved_.active};
}

std::int64_t ScopedFaults::refused() const noexcept { return current().refused; }

}  // namespace velquor::alloc
