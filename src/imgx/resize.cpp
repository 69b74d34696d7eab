#include <algorithm>
#include <cmath>
#include <cstring>

#include "imgx/resize.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velquor::imgx {

double catmullRom(double x) {
  if (x < 1) return x * ((1.5 * x - 2.5) * x) + 1;
  if (x < 2) return x * ((-0.5 * x + 2.5) * x - 4) + 2;
  return 0;
}

WeightTable weights(int n, int m) {
  WeightTable t;
  const double scale = static_cast<double>(m) / static_cast<double>(n);
  double support = 2;
  double filter_scale = 1;
  if (scale < 1) {
    // A reduction widens the kernel so that every source position counts.
    support = 2 / scale;
    filter_scale = scale;
  }
  t.start_.reserve(static_cast<std::size_t>(m) + 1);
  t.taps_.reserve(static_cast<std::size_t>(m) * static_cast<std::size_t>(2 * support + 2));
  for (int i = 0; i < m; ++i) {
    const double centre = (i + 0.5) / scale - 0.5;
    const long first = static_cast<long>(std::ceil(centre - support));
    const long last = static_cast<long>(std::floor(centre + support));
    const std::size_t begin = t.taps_.size();
    double sum = 0;
    for (long j = first; j <= last; ++j) {
      const double x = std::fabs((static_cast<double>(j) - centre) * filter_scale);
      const double w = catmullRom(x);
      if (w == 0) continue;
      // Positions beyond an edge read the edge pixel.
      const long idx = std::clamp<long>(j, 0, n - 1);
      t.taps_.push_back(tap{static_cast<int>(idx), static_cast<float>(w)});
      sum += w;
    }
    if (sum != 0) {
      const float f = static_cast<float>(1 / sum);
      for (std::size_t k = begin; k < t.taps_.size(); ++k) t.taps_[k].w = t.taps_[k].w * f;
    }
    t.start_.push_back(static_cast<std::uint32_t>(t.taps_.size()));
  }
  return t;
}

std::uint8_t clamp8(float v) {
  if (v <= 0) return 0;
  if (v >= 255) return 255;
  return static_cast<std::uint8_t>(v + 0.5f);
}

namespace {

#if defined(__SSE2__)
// clamp8 on four lanes: clamping to 0…255 first leaves v + 0.5 unchanged
// inside the range and maps the outside to 0 and 255, as clamp8 does.
inline __m128i clamp8x4(__m128 v) {
  v = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(255.0f));
  return _mm_cvttps_epi32(_mm_add_ps(v, _mm_set1_ps(0.5f)));
}

inline void store4(std::uint8_t* out, __m128i v) {
  const __m128i w = _mm_packs_epi32(v, v);
  const __m128i b = _mm_packus_epi16(w, w);
  const int packed = _mm_cvtsi128_si32(b);
  std::memcpy(out, &packed, 4);
}
#endif

void horizontalRow(const float* row, const WeightTable& table, int w, std::uint8_t* out) {
  for (int x = 0; x < w; ++x, out += 4) {
    const std::span<const tap> list = table[x];
#if defined(__SSE2__)
    // The four channels of one pixel side by side: each lane does exactly
    // the scalar sequence sum = sum + value × w.
    __m128 sum = _mm_setzero_ps();
    for (const tap& t : list) {
      const __m128 v = _mm_loadu_ps(row + 4 * static_cast<std::size_t>(t.idx));
      sum = _mm_add_ps(sum, _mm_mul_ps(v, _mm_set1_ps(t.w)));
    }
    store4(out, clamp8x4(sum));
#else
    float r = 0, g = 0, b = 0, a = 0;
    for (const tap& t : list) {
      const float* p = row + 4 * static_cast<std::size_t>(t.idx);
      r = r + p[0] * t.w;
      g = g + p[1] * t.w;
      b = b + p[2] * t.w;
      a = a + p[3] * t.w;
    }
    out[0] = clamp8(r);
    out[1] = clamp8(g);
    out[2] = clamp8(b);
    out[3] = clamp8(a);
#endif
  }
}

// acc[k] = byte × w + acc[k] for every byte of one intermediate row.
void accumulateRow(float* acc, const std::uint8_t* row, float w, std::size_t n) {
  std::size_t k = 0;
#if defined(__SSE2__)
  const __m128 wv = _mm_set1_ps(w);
  const __m128i zero = _mm_setzero_si128();
  for (; k + 16 <= n; k += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + k));
    const __m128i lo = _mm_unpacklo_epi8(bytes, zero);
    const __m128i hi = _mm_unpackhi_epi8(bytes, zero);
    const __m128 f0 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero));
    const __m128 f1 = _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero));
    const __m128 f2 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero));
    const __m128 f3 = _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero));
    _mm_storeu_ps(acc + k, _mm_add_ps(_mm_mul_ps(f0, wv), _mm_loadu_ps(acc + k)));
    _mm_storeu_ps(acc + k + 4, _mm_add_ps(_mm_mul_ps(f1, wv), _mm_loadu_ps(acc + k + 4)));
    _mm_storeu_ps(acc + k + 8, _mm_add_ps(_mm_mul_ps(f2, wv), _mm_loadu_ps(acc + k + 8)));
    _mm_storeu_ps(acc + k + 12, _mm_add_ps(_mm_mul_ps(f3, wv), _mm_loadu_ps(acc + k + 12)));
  }
#endif
  for (; k < n; ++k) acc[k] = static_cast<float>(row[k]) * w + acc[k];
}

void clampRow(const float* acc, std::uint8_t* out, std::size_t n) {
  std::size_t k = 0;
#if defined(__SSE2__)
  for (; k + 4 <= n; k += 4) store4(out + k, clamp8x4(_mm_loadu_ps(acc + k)));
#endif
  for (; k < n; ++k) out[k] = clamp8(acc[k]);
}

}  // namespace

void scaleHorizontal(std::uint8_t* out, const Image& src, const Rect& b, int row,
                     const WeightTable& table, float* buf) {
  readRow(src, b, row, buf);
  horizontalRow(buf, table, table.size(), out);
}

void scaleVertical(Image& dst, const Image& src, const Rect& b, const WeightTable& tx, int h) {
  const int sw = b.Dx();
  const int sh = b.Dy();
  const int w = tx.size();
  const WeightTable ty = weights(sh, h);
  // The rows of the horizontal pass live in a ring just large enough for
  // the widest tap list: lists move down monotonically, so a row is made
  // once, right before the first list that needs it, and is not overwritten
  // while a later list may still read it. The values are those of a whole
  // intermediate image, without its memory.
  int span = 1;
  for (int y = 0; y < h; ++y) {
    const auto list = ty[y];
    if (!list.empty()) span = std::max(span, list.back().idx - list.front().idx + 1);
  }
  const std::size_t n = static_cast<std::size_t>(w) * 4;
  std::vector<std::uint8_t> ring(n * static_cast<std::size_t>(span));
  std::vector<float> buf(static_cast<std::size_t>(sw) * 4);
  std::vector<float> acc(n);
  auto slot = [&](int row) { return ring.data() + static_cast<std::size_t>(row % span) * n; };
  int next = 0;  // the next source row to filter horizontally
  for (int y = 0; y < h; ++y) {
    const auto list = ty[y];
    for (; !list.empty() && next <= list.back().idx; ++next) {
      scaleHorizontal(slot(next), src, b, next, tx, buf.data());
    }
    std::fill(acc.begin(), acc.end(), 0.0f);
    for (const tap& t : list) accumulateRow(acc.data(), slot(t.idx), t.w, n);
    clampRow(acc.data(), dst.pix.data() + static_cast<std::size_t>(y) * dst.stride, n);
  }
}

Image Scale(const Image& src, int width, int height) {
  const Rect b = src.bounds;
  const int sw = b.Dx();
  const int sh = b.Dy();
  const int w = std::max(width, 1);
  const int h = std::max(height, 1);
  // An empty source has nothing to filter: the result is transparent.
  if (sw <= 0 || sh <= 0) return NewRGBA(w, h);
  Image dst = NewRGBA(w, h);
  scaleVertical(dst, src, b, weights(sw, w), h);
  return dst;
}

}  // namespace velquor::imgx
