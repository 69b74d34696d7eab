#include <cstdint>
#include <new>

#include "base/alloc_fault.h"
#include "imgx/imgx.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace velquor::imgx {

#if defined(__linux__)
namespace {

// Planes from this size up get a mapping of their own on a 2 MiB boundary,
// marked for huge pages, and go back to the system when freed. Only the
// whole huge pages inside the plane are marked: a huge page for the last
// partial one would hold up to 2 MiB that nothing uses, and it would count
// in the process's memory all the same.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kHugeFrom = 2 * kHugePage;
constexpr std::size_t kPage = 4096;  // the smallest page on every Linux we build for

std::size_t roundUp(std::size_t bytes, std::size_t unit) {
  return (bytes + unit - 1) / unit * unit;
}

}  // namespace

void* AllocatePixels(std::size_t bytes) {
  if (bytes < kHugeFrom) return ::operator new(bytes);
  alloc::Check(bytes);
  if (bytes > SIZE_MAX - 2 * kHugePage) throw std::bad_alloc();
  const std::size_t size = roundUp(bytes, kPage);
  // Map a huge page more than needed, then give back the parts before the
  // first boundary and after the end.
  void* raw =
      ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = roundUp(start, kHugePage);
  if (aligned > start) ::munmap(raw, aligned - start);
  const std::size_t tail = start + kHugePage - aligned;
  if (tail > 0) ::munmap(reinterpret_cast<void*>(aligned + size), tail);
  // Only advice: without huge pages the memory works as it is.
  (void)::madvise(reinterpret_cast<void*>(aligned), bytes / kHugePage * kHugePage, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void FreePixels(void* p, std::size_t bytes) noexcept {
  if (bytes < kHugeFrom) {
    ::operator delete(p, bytes);
    return;
  }
  ::munmap(p, roundUp(bytes, kPage));
}

#else

void* AllocatePixels(std::size_t bytes) { return ::operator new(bytes); }

void FreePixels(void* p, std::size_t bytes) noexcept { ::operator delete(p, bytes); }

#endif

}  // namespace velquor::imgx
