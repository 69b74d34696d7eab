// The horizontal pass's sums for four target pixels side by side, shared by
// the AVX2 and AVX-512 kernels. `Ops` gives the register type, its width in
// floats and its operations. Each kernel's file includes this after its
// target pragma, so the code is compiled for that file's instruction set;
// the anonymous namespace keeps the two compilations apart.
#pragma once

#include <cstddef>

#include "imgx/simd.h"

namespace velquor::imgx {
namespace {

// One tap's product: the floats at p times the weight. (A function, not a
// lambda: GCC does not carry the target pragma into a lambda's body.)
template <class Ops>
inline typename Ops::Reg term(const float* p, float w) {
  return Ops::mul(Ops::load(p), Ops::splat(w));
}

// Sums every tap of target pixels x … x + 3, each chain in list order; the
// four chains are independent so that they overlap.
template <class Ops>
inline void sumFourPixels(const float* rows, const WideTable& wide, int x,
                          typename Ops::Reg (&sums)[4]) {
  using Reg = typename Ops::Reg;
  const PaddedTable& table = wide.table;
  const int len = table.len;
  const tap* t0 = table.taps.data() + static_cast<std::size_t>(x) * len;
  const tap* t1 = t0 + len;
  const tap* t2 = t1 + len;
  const tap* t3 = t2 + len;
  Reg s0 = Ops::zero(), s1 = Ops::zero(), s2 = Ops::zero(), s3 = Ops::zero();
  if (wide.steady[x] & wide.steady[x + 1] & wide.steady[x + 2] & wide.steady[x + 3]) {
    // Tap k of each pixel is the pixel after its tap k − 1.
    const float* p0 = rows + t0[0].idx;
    const float* p1 = rows + t1[0].idx;
    const float* p2 = rows + t2[0].idx;
    const float* p3 = rows + t3[0].idx;
    for (int k = 0; k < len; ++k) {
      const std::size_t at = static_cast<std::size_t>(k) * Ops::kFloats;
      s0 = Ops::add(s0, term<Ops>(p0 + at, t0[k].w));
      s1 = Ops::add(s1, term<Ops>(p1 + at, t1[k].w));
      s2 = Ops::add(s2, term<Ops>(p2 + at, t2[k].w));
      s3 = Ops::add(s3, term<Ops>(p3 + at, t3[k].w));
    }
  } else {
    for (int k = 0; k < len; ++k) {
      s0 = Ops::add(s0, term<Ops>(rows + t0[k].idx, t0[k].w));
      s1 = Ops::add(s1, term<Ops>(rows + t1[k].idx, t1[k].w));
      s2 = Ops::add(s2, term<Ops>(rows + t2[k].idx, t2[k].w));
      s3 = Ops::add(s3, term<Ops>(rows + t3[k].idx, t3[k].w));
    }
  }
  sums[0] = s0;
  sums[1] = s1;
  sums[2] = s2;
  sums[3] = s3;
}

// The sum of every tap of target pixel x alone, for the pixels after the
// last group of four.
template <class Ops>
inline typename Ops::Reg sumOnePixel(const float* rows, const PaddedTable& table, int x) {
  const tap* t = table.taps.data() + static_cast<std::size_t>(x) * table.len;
  typename Ops::Reg s = Ops::zero();
  for (int k = 0; k < table.len; ++k) {
    s = Ops::add(s, term<Ops>(rows + t[k].idx, t[k].w));
  }
  return s;
}

}  // namespace
}  // namespace velquor::imgx
