// Running out of memory on demand. Every path that handles an allocation
// failure must run in the tests at least once, and exhausting real memory
// is no way to get there on a shared machine. Production code asks Check
// before it takes memory of its own (pixel planes); the tests' replacement of
// the global operator new asks it for everything else. The plan belongs to
// the calling thread, so servers and helpers running beside a test are not
// touched.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velquor::alloc {

struct FaultPlan {
  // Every allocation of at least this many bytes is refused.
  std::size_t refuseFrom = SIZE_MAX;
  // The n-th allocation from the plan's start is refused (1 = the next
  // one), and only that one; 0 refuses none by count.
  std::int64_t refuseNth = 0;
};

// Throws std::bad_alloc when the calling thread's plan refuses `bytes`.
void Check(std::size_t bytes);

// True when the calling thread's plan refuses `bytes`, counting it as one
// allocation; for callers that report failure by value instead of throwing.
bool Refused(std::size_t bytes) noexcept;

// Puts `plan` in force on the calling thread until the object ends; the
// earlier plan comes back then.
class ScopedFaults {
 public:
  explicit ScopedFaults(FaultPlan plan) noexcept;
  ~ScopedFaults();
  ScopedFaults(const ScopedFaults&) = delete;
  ScopedFaults& operator=(const ScopedFaults&) = delete;

  // How many allocations were refused while this plan was in force.
  std::int64_t refused() const noexcept;

 private:
  struct Saved {
    FaultPlan plan;
    std::int64_t seen;
    std::int64_t refused;
    bool active;
  };
  Saved saved_;
};

}  // namespace velquor::alloc
