// The scaler's kernels for AVX2: the operations of the SSE2 path, on twice
// as many values per instruction. The functions are compiled for AVX2 by the
// pragma below and called only when the processor has it; everything
// included before the pragma stays baseline code. No fused multiply-add:
// the products and sums must round separately, as on every other path.
#include "imgx/simd.h"

#if VELQUOR_IMGX_WIDE

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#pragma GCC push_options
#pragma GCC target("avx2,no-fma")

// After the pragma: the shared sums are compiled for this instruction set.
#include "imgx/wide_sums.h"

namespace velquor::imgx {

namespace {

// clamp8 on eight lanes, as the SSE2 path does it on four.
inline __m256i clamp8x8(__m256 v) {
  v = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
  return _mm256_cvttps_epi32(_mm256_add_ps(v, _mm256_set1_ps(0.5f)));
}

inline __m256 bytesToFloats(const std::uint8_t* p) {
  return _mm256_cvtepi32_ps(
      _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}

// The register operations the shared sums are written in.
struct Ops256 {
  using Reg = __m256;
  static constexpr std::size_t kFloats = 8;
  static Reg zero() { return _mm256_setzero_ps(); }
  static Reg load(const float* p) { return _mm256_loadu_ps(p); }
  static Reg splat(float w) { return _mm256_set1_ps(w); }
  static Reg mul(Reg a, Reg b) { return _mm256_mul_ps(a, b); }
  static Reg add(Reg a, Reg b) { return _mm256_add_ps(a, b); }
};

}  // namespace

// Each register holds one target pixel of both source rows, so the weights
// are shared lane for lane; four target pixels go side by side so that
// their chains of sums overlap.
void horizontalRowsAVX2(const float* rows, const WideTable& wide, std::uint8_t* const* out) {
  const PaddedTable& table = wide.table;
  const int w = table.count;
  std::uint8_t* out0 = out[0];
  std::uint8_t* out1 = out[1];
  int x = 0;
  for (; x + 4 <= w; x += 4) {
    __m256 sums[4];
    sumFourPixels<Ops256>(rows, wide, x, sums);
    // The packs work per 128-bit half: the low half ends up with the four
    // pixels of the first row, the high half with those of the second.
    const __m256i p01 = _mm256_packs_epi32(clamp8x8(sums[0]), clamp8x8(sums[1]));
    const __m256i p23 = _mm256_packs_epi32(clamp8x8(sums[2]), clamp8x8(sums[3]));
    const __m256i bytes = _mm256_packus_epi16(p01, p23);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out0 + 4 * static_cast<std::size_t>(x)),
                     _mm256_castsi256_si128(bytes));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out1 + 4 * static_cast<std::size_t>(x)),
                     _mm256_extracti128_si256(bytes, 1));
  }
  for (; x < w; ++x) {
    const __m256 s = sumOnePixel<Ops256>(rows, table, x);
    const __m256i v = clamp8x8(s);
    __m128i p = _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    p = _mm_packus_epi16(p, p);
    const std::uint32_t first = static_cast<std::uint32_t>(_mm_cvtsi128_si32(p));
    const std::uint32_t second = static_cast<std::uint32_t>(_mm_extract_epi32(p, 1));
    __builtin_memcpy(out0 + 4 * static_cast<std::size_t>(x), &first, 4);
    __builtin_memcpy(out1 + 4 * static_cast<std::size_t>(x), &second, 4);
  }
}

// Thirty-two bytes of the row at a time with their sums kept in registers
// across all taps, instead of an accumulator row in memory per tap.
void verticalRowAVX2(const std::uint8_t* const* rows, const float* w, int taps, std::uint8_t* out,
                     std::size_t n) {
  std::size_t k = 0;
  // The packs below leave the eight-byte groups in the order 0, 2, 4, 6,
  // 1, 3, 5, 7.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  for (; k + 32 <= n; k += 32) {
    __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps(), a2 = _mm256_setzero_ps(),
           a3 = _mm256_setzero_ps();
    for (int t = 0; t < taps; ++t) {
      const std::uint8_t* p = rows[t] + k;
      const __m256 wv = _mm256_set1_ps(w[t]);
      a0 = _mm256_add_ps(_mm256_mul_ps(bytesToFloats(p), wv), a0);
      a1 = _mm256_add_ps(_mm256_mul_ps(bytesToFloats(p + 8), wv), a1);
      a2 = _mm256_add_ps(_mm256_mul_ps(bytesToFloats(p + 16), wv), a2);
      a3 = _mm256_add_ps(_mm256_mul_ps(bytesToFloats(p + 24), wv), a3);
    }
    const __m256i p01 = _mm256_packs_epi32(clamp8x8(a0), clamp8x8(a1));
    const __m256i p23 = _mm256_packs_epi32(clamp8x8(a2), clamp8x8(a3));
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(p01, p23), order);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), bytes);
  }
  for (; k + 8 <= n; k += 8) {
    __m256 a = _mm256_setzero_ps();
    for (int t = 0; t < taps; ++t) {
      a = _mm256_add_ps(_mm256_mul_ps(bytesToFloats(rows[t] + k), _mm256_set1_ps(w[t])), a);
    }
    const __m256i v = clamp8x8(a);
    __m128i p = _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(p, p));
  }
  for (; k < n; ++k) {
    float a = 0;
    for (int t = 0; t < taps; ++t) a = static_cast<float>(rows[t][k]) * w[t] + a;
    out[k] = clamp8(a);
  }
}

namespace {

// The chroma terms of read_row.cpp's SSE2 conversion (see there for the
// split of the 16.16 sums into 16-bit halves), on sixteen samples.
struct ChromaHalves {
  __m256i high;
  __m256i low_flipped;
};

struct ChromaParts {
  ChromaHalves r, g, b;
};

inline ChromaParts chromaParts(__m256i cb, __m256i cr) {
  const __m256i flip = _mm256_set1_epi16(static_cast<short>(0x8000));
  const __m256i r_cr = _mm256_set1_epi16(26345);
  const __m256i b_cb = _mm256_set1_epi16(-14942);
  const __m256i g_cb = _mm256_set1_epi16(-22554);
  const __m256i g_cr = _mm256_set1_epi16(18734);
  ChromaParts p;
  p.r = {_mm256_add_epi16(cr, _mm256_mulhi_epi16(cr, r_cr)),
         _mm256_xor_si256(_mm256_mullo_epi16(cr, r_cr), flip)};
  p.b = {_mm256_add_epi16(_mm256_add_epi16(cb, cb), _mm256_mulhi_epi16(cb, b_cb)),
         _mm256_xor_si256(_mm256_mullo_epi16(cb, b_cb), flip)};
  const __m256i low_cb = _mm256_xor_si256(_mm256_mullo_epi16(cb, g_cb), flip);
  const __m256i low = _mm256_add_epi16(low_cb, _mm256_mullo_epi16(cr, g_cr));
  const __m256i carry = _mm256_cmpgt_epi16(low_cb, low);
  const __m256i high = _mm256_add_epi16(_mm256_mulhi_epi16(cb, g_cb), _mm256_mulhi_epi16(cr, g_cr));
  p.g = {_mm256_sub_epi16(_mm256_sub_epi16(high, cr), carry), low};
  return p;
}

inline __m256i channel(__m256i y, __m256i y_flipped, const ChromaHalves& t) {
  return _mm256_sub_epi16(_mm256_add_epi16(y, t.high),
                          _mm256_cmpgt_epi16(t.low_flipped, y_flipped));
}

// Four pixels of R, G, B, A bytes, each two pixels after the one before, as
// floats `step2` apart.
inline void storeFour(__m128i rgba, float* out, std::size_t step2) {
  const __m256 f01 = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(rgba));
  const __m256 f23 = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_unpackhi_epi64(rgba, rgba)));
  _mm_storeu_ps(out, _mm256_castps256_ps128(f01));
  _mm_storeu_ps(out + step2, _mm256_extractf128_ps(f01, 1));
  _mm_storeu_ps(out + 2 * step2, _mm256_castps256_ps128(f23));
  _mm_storeu_ps(out + 3 * step2, _mm256_extractf128_ps(f23, 1));
}

// The SSE2 loop's registers hold sixteen pixels; here each 128-bit half does
// the same for its own sixteen, the low half pixels 0–15 and the high half
// pixels 16–31, so the lane-wise packs and unpacks need no crossing.
template <int HSub>
int ycbcrFloats32(const std::uint8_t* luma, const std::uint8_t* cb, const std::uint8_t* cr, int n,
                  float* out, std::size_t step) {
  const __m256i low_bytes = _mm256_set1_epi16(0x00ff);
  const __m256i bias = _mm256_set1_epi16(128);
  const __m256i k257 = _mm256_set1_epi16(257);
  const __m256i flip_low = _mm256_set1_epi16(0x7fff);
  const __m256i alpha = _mm256_set1_epi8(static_cast<char>(255));
  int i = 0;
  for (; i + 32 <= n; i += 32, out += 32 * step) {
    const __m256i y8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(luma + i));
    const __m256i y_even = _mm256_and_si256(y8, low_bytes);
    const __m256i y_odd = _mm256_srli_epi16(y8, 8);
    const __m256i yf_even = _mm256_xor_si256(_mm256_mullo_epi16(y_even, k257), flip_low);
    const __m256i yf_odd = _mm256_xor_si256(_mm256_mullo_epi16(y_odd, k257), flip_low);
    ChromaParts even, odd;
    if constexpr (HSub == 1) {
      const __m256i cb8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cb + i));
      const __m256i cr8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cr + i));
      even = chromaParts(_mm256_sub_epi16(_mm256_and_si256(cb8, low_bytes), bias),
                         _mm256_sub_epi16(_mm256_and_si256(cr8, low_bytes), bias));
      odd = chromaParts(_mm256_sub_epi16(_mm256_srli_epi16(cb8, 8), bias),
                        _mm256_sub_epi16(_mm256_srli_epi16(cr8, 8), bias));
    } else {
      // Samples 0–7 widen into the low half, 8–15 into the high half.
      const __m256i cb16 =
          _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + i / 2)));
      const __m256i cr16 =
          _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + i / 2)));
      even = chromaParts(_mm256_sub_epi16(cb16, bias), _mm256_sub_epi16(cr16, bias));
      odd = even;
    }
    const __m256i r8 =
        _mm256_packus_epi16(channel(y_even, yf_even, even.r), channel(y_odd, yf_odd, odd.r));
    const __m256i g8 =
        _mm256_packus_epi16(channel(y_even, yf_even, even.g), channel(y_odd, yf_odd, odd.g));
    const __m256i b8 =
        _mm256_packus_epi16(channel(y_even, yf_even, even.b), channel(y_odd, yf_odd, odd.b));
    const __m256i rg_even = _mm256_unpacklo_epi8(r8, g8);
    const __m256i rg_odd = _mm256_unpackhi_epi8(r8, g8);
    const __m256i ba_even = _mm256_unpacklo_epi8(b8, alpha);
    const __m256i ba_odd = _mm256_unpackhi_epi8(b8, alpha);
    const __m256i quads[4] = {
        _mm256_unpacklo_epi16(rg_even, ba_even),  // 0, 2, 4, 6 | 16 … 22
        _mm256_unpacklo_epi16(rg_odd, ba_odd),    // 1, 3, 5, 7 | 17 … 23
        _mm256_unpackhi_epi16(rg_even, ba_even),  // 8 … 14 | 24 … 30
        _mm256_unpackhi_epi16(rg_odd, ba_odd),    // 9 … 15 | 25 … 31
    };
    constexpr int kFirst[4] = {0, 1, 8, 9};
    for (int q = 0; q < 4; ++q) {
      float* at = out + static_cast<std::size_t>(kFirst[q]) * step;
      storeFour(_mm256_castsi256_si128(quads[q]), at, 2 * step);
      storeFour(_mm256_extracti128_si256(quads[q], 1), at + 16 * step, 2 * step);
    }
  }
  return i;
}

}  // namespace

int ycbcrFloatsAVX2(const std::uint8_t* luma, const std::uint8_t* cb, const std::uint8_t* cr,
                    int h_sub, int n, float* out, std::size_t step) {
  return h_sub == 1 ? ycbcrFloats32<1>(luma, cb, cr, n, out, step)
                    : ycbcrFloats32<2>(luma, cb, cr, n, out, step);
}

}  // namespace velquor::imgx

#pragma GCC pop_options

#endif
