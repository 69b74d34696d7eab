// The scaler's kernels for AVX-512: a register holds one target pixel of
// four source rows (horizontal) or sixteen bytes of a row (vertical). Only
// the foundation instructions are used. As in the AVX2 file, the pragma
// compiles just these functions for the wider set, and products and sums
// round separately.
#include "imgx/simd.h"

#if VELQUOR_IMGX_WIDE

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#pragma GCC push_options
#pragma GCC target("avx512f,no-fma")
// GCC 12's AVX-512 intrinsics start some results from a deliberately
// undefined register, which its flow analysis reports as uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// After the pragma: the shared sums are compiled for this instruction set.
#include "imgx/wide_sums.h"

namespace velquor::imgx {

namespace {

// clamp8 on sixteen lanes, then each lane's low byte: the values are 0…255.
inline __m128i clamp8x16(__m512 v) {
  v = _mm512_min_ps(_mm512_max_ps(v, _mm512_setzero_ps()), _mm512_set1_ps(255.0f));
  return _mm512_cvtepi32_epi8(_mm512_cvttps_epi32(_mm512_add_ps(v, _mm512_set1_ps(0.5f))));
}

inline __m512 bytesToFloats(const std::uint8_t* p) {
  return _mm512_cvtepi32_ps(
      _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
}

// The register operations the shared sums are written in.
struct Ops512 {
  using Reg = __m512;
  static constexpr std::size_t kFloats = 16;
  static Reg zero() { return _mm512_setzero_ps(); }
  static Reg load(const float* p) { return _mm512_loadu_ps(p); }
  static Reg splat(float w) { return _mm512_set1_ps(w); }
  static Reg mul(Reg a, Reg b) { return _mm512_mul_ps(a, b); }
  static Reg add(Reg a, Reg b) { return _mm512_add_ps(a, b); }
};

inline void store4(std::uint8_t* p, std::uint32_t v) { __builtin_memcpy(p, &v, 4); }

}  // namespace

void horizontalRowsAVX512(const float* rows, const WideTable& wide, std::uint8_t* const* out) {
  const PaddedTable& table = wide.table;
  const int w = table.count;
  int x = 0;
  for (; x + 4 <= w; x += 4) {
    __m512 sums[4];
    sumFourPixels<Ops512>(rows, wide, x, sums);
    // Each pixel's sixteen bytes are its four rows; transposed as 4-byte
    // groups they become four pixels of each row.
    const __m128i p0 = clamp8x16(sums[0]), p1 = clamp8x16(sums[1]), p2 = clamp8x16(sums[2]),
                  p3 = clamp8x16(sums[3]);
    const __m128i a = _mm_unpacklo_epi32(p0, p1);
    const __m128i b = _mm_unpacklo_epi32(p2, p3);
    const __m128i c = _mm_unpackhi_epi32(p0, p1);
    const __m128i d = _mm_unpackhi_epi32(p2, p3);
    const std::size_t at = 4 * static_cast<std::size_t>(x);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out[0] + at), _mm_unpacklo_epi64(a, b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out[1] + at), _mm_unpackhi_epi64(a, b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out[2] + at), _mm_unpacklo_epi64(c, d));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out[3] + at), _mm_unpackhi_epi64(c, d));
  }
  for (; x < w; ++x) {
    const __m512 s = sumOnePixel<Ops512>(rows, table, x);
    const __m128i p = clamp8x16(s);
    const std::size_t at = 4 * static_cast<std::size_t>(x);
    store4(out[0] + at, static_cast<std::uint32_t>(_mm_cvtsi128_si32(p)));
    store4(out[1] + at, static_cast<std::uint32_t>(_mm_extract_epi32(p, 1)));
    store4(out[2] + at, static_cast<std::uint32_t>(_mm_extract_epi32(p, 2)));
    store4(out[3] + at, static_cast<std::uint32_t>(_mm_extract_epi32(p, 3)));
  }
}

void verticalRowAVX512(const std::uint8_t* const* rows, const float* w, int taps, std::uint8_t* out,
                       std::size_t n) {
  std::size_t k = 0;
  for (; k + 64 <= n; k += 64) {
    __m512 a0 = _mm512_setzero_ps(), a1 = _mm512_setzero_ps(), a2 = _mm512_setzero_ps(),
           a3 = _mm512_setzero_ps();
    for (int t = 0; t < taps; ++t) {
      const std::uint8_t* p = rows[t] + k;
      const __m512 wv = _mm512_set1_ps(w[t]);
      a0 = _mm512_add_ps(_mm512_mul_ps(bytesToFloats(p), wv), a0);
      a1 = _mm512_add_ps(_mm512_mul_ps(bytesToFloats(p + 16), wv), a1);
      a2 = _mm512_add_ps(_mm512_mul_ps(bytesToFloats(p + 32), wv), a2);
      a3 = _mm512_add_ps(_mm512_mul_ps(bytesToFloats(p + 48), wv), a3);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), clamp8x16(a0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k + 16), clamp8x16(a1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k + 32), clamp8x16(a2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k + 48), clamp8x16(a3));
  }
  for (; k + 16 <= n; k += 16) {
    __m512 a = _mm512_setzero_ps();
    for (int t = 0; t < taps; ++t) {
      a = _mm512_add_ps(_mm512_mul_ps(bytesToFloats(rows[t] + k), _mm512_set1_ps(w[t])), a);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), clamp8x16(a));
  }
  for (; k < n; ++k) {
    float a = 0;
    for (int t = 0; t < taps; ++t) a = static_cast<float>(rows[t][k]) * w[t] + a;
    out[k] = clamp8(a);
  }
}

}  // namespace velquor::imgx

#pragma GCC diagnostic pop
#pragma GCC pop_options

#endif
