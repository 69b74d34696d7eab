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

inline __m512 term(const float* rows, const tap& t) {
  return _mm512_mul_ps(_mm512_loadu_ps(rows + t.idx), _mm512_set1_ps(t.w));
}

inline void store4(std::uint8_t* p, std::uint32_t v) { __builtin_memcpy(p, &v, 4); }

}  // namespace

void horizontalRowsAVX512(const float* rows, const WideTable& wide, std::uint8_t* const* out) {
  const PaddedTable& table = wide.table;
  const int w = table.count;
  const int len = table.len;
  int x = 0;
  for (; x + 4 <= w; x += 4) {
    const tap* t0 = table.taps.data() + static_cast<std::size_t>(x) * len;
    const tap* t1 = t0 + len;
    const tap* t2 = t1 + len;
    const tap* t3 = t2 + len;
    __m512 s0 = _mm512_setzero_ps(), s1 = _mm512_setzero_ps(), s2 = _mm512_setzero_ps(),
           s3 = _mm512_setzero_ps();
    if (wide.steady[x] & wide.steady[x + 1] & wide.steady[x + 2] & wide.steady[x + 3]) {
      // Tap k of each pixel is the pixel after its tap k − 1.
      const float* p0 = rows + t0[0].idx;
      const float* p1 = rows + t1[0].idx;
      const float* p2 = rows + t2[0].idx;
      const float* p3 = rows + t3[0].idx;
      for (int k = 0; k < len; ++k) {
        const std::size_t at = static_cast<std::size_t>(k) * 16;
        s0 = _mm512_add_ps(s0, _mm512_mul_ps(_mm512_loadu_ps(p0 + at), _mm512_set1_ps(t0[k].w)));
        s1 = _mm512_add_ps(s1, _mm512_mul_ps(_mm512_loadu_ps(p1 + at), _mm512_set1_ps(t1[k].w)));
        s2 = _mm512_add_ps(s2, _mm512_mul_ps(_mm512_loadu_ps(p2 + at), _mm512_set1_ps(t2[k].w)));
        s3 = _mm512_add_ps(s3, _mm512_mul_ps(_mm512_loadu_ps(p3 + at), _mm512_set1_ps(t3[k].w)));
      }
    } else {
      for (int k = 0; k < len; ++k) {
        s0 = _mm512_add_ps(s0, term(rows, t0[k]));
        s1 = _mm512_add_ps(s1, term(rows, t1[k]));
        s2 = _mm512_add_ps(s2, term(rows, t2[k]));
        s3 = _mm512_add_ps(s3, term(rows, t3[k]));
      }
    }
    // Each pixel's sixteen bytes are its four rows; transposed as 4-byte
    // groups they become four pixels of each row.
    const __m128i p0 = clamp8x16(s0), p1 = clamp8x16(s1), p2 = clamp8x16(s2), p3 = clamp8x16(s3);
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
    const tap* t0 = table.taps.data() + static_cast<std::size_t>(x) * len;
    __m512 s = _mm512_setzero_ps();
    for (int k = 0; k < len; ++k) s = _mm512_add_ps(s, term(rows, t0[k]));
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
