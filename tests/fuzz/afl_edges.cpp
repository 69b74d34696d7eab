// Edge coverage for AFL++ from GCC's own instrumentation: GCC calls
// __sanitizer_cov_trace_pc at every basic block (-fsanitize-coverage=trace-pc)
// and this records the edge from the previous block in AFL++'s shared map.
// It lets a GCC-built target run in AFL++'s persistent mode, which the
// classic assembler instrumentation cannot. Built without instrumentation.
#include <cstdint>

extern "C" std::uint8_t* __afl_area_ptr;

namespace {
thread_local std::uintptr_t previous = 0;
constexpr std::uintptr_t kMapMask = (1u << 16) - 1;
}  // namespace

extern "C" void __sanitizer_cov_trace_pc() {
  const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  // Mix the address so nearby blocks spread over the map.
  const std::uintptr_t here = ((pc >> 4) ^ (pc << 8) ^ (pc >> 17)) & kMapMask;
  __afl_area_ptr[here ^ previous]++;
  previous = here >> 1;
}
