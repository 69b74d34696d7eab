#include "imgx/simd.h"

#include <algorithm>
#include <atomic>

namespace velquor::imgx {

namespace {

Simd detect() {
#if VELQUOR_IMGX_WIDE
  // The checks include the operating system's support for saving the wide
  // registers, not only the processor's.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f")) return Simd::kAVX512;
  if (__builtin_cpu_supports("avx2")) return Simd::kAVX2;
#endif
#if defined(__SSE2__)
  return Simd::kSSE2;
#else
  return Simd::kScalar;
#endif
}

std::atomic<Simd>& active() {
  static std::atomic<Simd> a{BestSimd()};
  return a;
}

}  // namespace

Simd BestSimd() {
  static const Simd best = detect();
  return best;
}

Simd ActiveSimd() { return active().load(std::memory_order_relaxed); }

Simd UseSimd(Simd s) {
  const Simd use = std::min(s, BestSimd());
  active().store(use, std::memory_order_relaxed);
  return use;
}

int RowsAtOnce(Simd s) {
  switch (s) {
    case Simd::kAVX512:
      return 4;
    case Simd::kAVX2:
      return 2;
    default:
      return 1;
  }
}

}  // namespace velquor::imgx
