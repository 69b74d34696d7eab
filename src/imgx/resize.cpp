#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <span>

#include "imgx/resize.h"
#include "imgx/simd.h"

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

void horizontalRow(const float* row, const PaddedTable& table, std::uint8_t* out,
                   [[maybe_unused]] Simd simd) {
  const int w = table.count;
  const int len = table.len;
  int x = 0;
#if defined(__SSE2__)
  // Four target pixels at once, each with its own chain of sums in list
  // order (the four channels of a pixel side by side in one register), so
  // that the chains overlap instead of waiting on each other.
  for (; simd >= Simd::kSSE2 && x + 4 <= w; x += 4, out += 16) {
    const tap* t0 = table.taps.data() + static_cast<std::size_t>(x) * len;
    const tap* t1 = t0 + len;
    const tap* t2 = t1 + len;
    const tap* t3 = t2 + len;
    __m128 s0 = _mm_setzero_ps(), s1 = _mm_setzero_ps(), s2 = _mm_setzero_ps(),
           s3 = _mm_setzero_ps();
    for (int k = 0; k < len; ++k) {
      auto term = [row](const tap& t) {
        return _mm_mul_ps(_mm_loadu_ps(row + 4 * static_cast<std::size_t>(t.idx)),
                          _mm_set1_ps(t.w));
      };
      s0 = _mm_add_ps(s0, term(t0[k]));
      s1 = _mm_add_ps(s1, term(t1[k]));
      s2 = _mm_add_ps(s2, term(t2[k]));
      s3 = _mm_add_ps(s3, term(t3[k]));
    }
    store4(out, clamp8x4(s0));
    store4(out + 4, clamp8x4(s1));
    store4(out + 8, clamp8x4(s2));
    store4(out + 12, clamp8x4(s3));
  }
#endif
  for (; x < w; ++x, out += 4) {
    const tap* list = table.taps.data() + static_cast<std::size_t>(x) * len;
    float r = 0, g = 0, b = 0, a = 0;
    for (int k = 0; k < len; ++k) {
      const float* p = row + 4 * static_cast<std::size_t>(list[k].idx);
      r = r + p[0] * list[k].w;
      g = g + p[1] * list[k].w;
      b = b + p[2] * list[k].w;
      a = a + p[3] * list[k].w;
    }
    out[0] = clamp8(r);
    out[1] = clamp8(g);
    out[2] = clamp8(b);
    out[3] = clamp8(a);
  }
}

// acc[k] = byte × w + acc[k] for every byte of one intermediate row.
void accumulateRow(float* acc, const std::uint8_t* row, float w, std::size_t n,
                   [[maybe_unused]] Simd simd) {
  std::size_t k = 0;
#if defined(__SSE2__)
  const __m128 wv = _mm_set1_ps(w);
  const __m128i zero = _mm_setzero_si128();
  for (; simd >= Simd::kSSE2 && k + 16 <= n; k += 16) {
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

void clampRow(const float* acc, std::uint8_t* out, std::size_t n, [[maybe_unused]] Simd simd) {
  std::size_t k = 0;
#if defined(__SSE2__)
  for (; simd >= Simd::kSSE2 && k + 4 <= n; k += 4)
    store4(out + k, clamp8x4(_mm_loadu_ps(acc + k)));
#endif
  for (; k < n; ++k) out[k] = clamp8(acc[k]);
}

}  // namespace

PaddedTable pad(const WeightTable& t) {
  PaddedTable p;
  p.count = t.size();
  for (int i = 0; i < p.count; ++i) p.len = std::max(p.len, static_cast<int>(t[i].size()));
  p.taps.reserve(static_cast<std::size_t>(p.count) * p.len);
  for (int i = 0; i < p.count; ++i) {
    const auto list = t[i];
    p.taps.insert(p.taps.end(), list.begin(), list.end());
    const int last = list.empty() ? 0 : list.back().idx;
    for (std::size_t k = list.size(); k < static_cast<std::size_t>(p.len); ++k) {
      p.taps.push_back(tap{last, 0.0f});
    }
  }
  return p;
}

WideTable wideTable(const WeightTable& t, int n, std::size_t step) {
  WideTable wide;
  PaddedTable& p = wide.table;
  p.count = t.size();
  for (int i = 0; i < p.count; ++i) p.len = std::max(p.len, static_cast<int>(t[i].size()));
  p.taps.reserve(static_cast<std::size_t>(p.count) * p.len);
  wide.steady.reserve(static_cast<std::size_t>(p.count));
  for (int i = 0; i < p.count; ++i) {
    const auto list = t[i];
    bool steady = true;
    int next = list.empty() ? 0 : list.front().idx;
    for (int k = 0; k < p.len; ++k) {
      int idx = k < static_cast<int>(list.size()) ? list[k].idx : std::min(next, n - 1);
      const float w = k < static_cast<int>(list.size()) ? list[k].w : 0.0f;
      steady = steady && idx == next;
      next = idx + 1;
      p.taps.push_back(tap{static_cast<int>(static_cast<std::size_t>(idx) * step), w});
    }
    wide.steady.push_back(steady ? 1 : 0);
  }
  return wide;
}

namespace {

// The vertical pass of one target, fed the horizontally filtered source rows
// top to bottom. They live in a ring just large enough for the widest tap
// list, plus the rows that are filtered together with the one that
// completes a list: lists move down monotonically, so a target row is made
// as soon as its last source row is in, and no row is overwritten while a
// later list may still read it. The values are those of a whole
// intermediate image, without its memory. Target rows go into `dst` or,
// when it is null, to `sink` one at a time.
class VerticalPass {
 public:
  VerticalPass(Size size, int sh, Image* dst, const RowSink* sink, Simd simd)
      : ty_(weights(sh, size.height)),
        n_(static_cast<std::size_t>(size.width) * 4),
        dst_(dst),
        sink_(sink),
        simd_(simd) {
    int span = 1;
    std::size_t longest = 0;
    for (int y = 0; y < ty_.size(); ++y) {
      const auto list = ty_[y];
      if (!list.empty()) span = std::max(span, list.back().idx - list.front().idx + 1);
      longest = std::max(longest, list.size());
    }
    ring_rows_ = span + RowsAtOnce(simd) - 1;
    ring_.resize(n_ * static_cast<std::size_t>(ring_rows_));
    if (simd_ >= Simd::kAVX2) {
      rows_.resize(longest);
      w_.resize(longest);
    } else {
      acc_.resize(n_);
    }
    if (dst_ == nullptr) row_.resize(n_);
  }

  // True once every target row is made.
  bool Done() const { return y_ >= ty_.size(); }

  // Where the filtered source row `row` goes.
  std::uint8_t* Slot(int row) {
    return ring_.data() + static_cast<std::size_t>(row % ring_rows_) * n_;
  }

  // Source rows up to `row` are in: makes every target row they complete.
  void Filled(int row) {
    for (; !Done(); ++y_) {
      const auto list = ty_[y_];
      if (!list.empty() && list.back().idx > row) return;
      std::uint8_t* out = dst_ != nullptr
                              ? dst_->pix.data() + static_cast<std::size_t>(y_) * dst_->stride
                              : row_.data();
      make(list, out);
      if (dst_ == nullptr) (*sink_)(row_.data());
    }
  }

 private:
  void make(std::span<const tap> list, std::uint8_t* out) {
#if VELQUOR_IMGX_WIDE
    if (simd_ >= Simd::kAVX2) {
      const int taps = static_cast<int>(list.size());
      for (int t = 0; t < taps; ++t) {
        rows_[t] = Slot(list[t].idx);
        w_[t] = list[t].w;
      }
      if (simd_ >= Simd::kAVX512) {
        verticalRowAVX512(rows_.data(), w_.data(), taps, out, n_);
      } else {
        verticalRowAVX2(rows_.data(), w_.data(), taps, out, n_);
      }
      return;
    }
#endif
    std::fill(acc_.begin(), acc_.end(), 0.0f);
    for (const tap& t : list) accumulateRow(acc_.data(), Slot(t.idx), t.w, n_, simd_);
    clampRow(acc_.data(), out, n_, simd_);
  }

  const WeightTable ty_;
  const std::size_t n_;
  Image* dst_;
  const RowSink* sink_;
  const Simd simd_;
  int ring_rows_ = 1;
  int y_ = 0;  // the next target row to make
  std::vector<std::uint8_t> ring_;
  std::vector<float> acc_;
  std::vector<const std::uint8_t*> rows_;  // a list's ring rows, for the wide kernels
  std::vector<float> w_;                   // and its weights
  std::vector<std::uint8_t> row_;
};

// One scaling target: a size, and where its rows go (an image or a sink).
struct Target {
  Size size;
  Image* dst = nullptr;
  const RowSink* sink = nullptr;
};

// The horizontal pass of `lanes` source rows that lie side by side in
// `rows`, into out[0 … lanes − 1].
void horizontalRows(const float* rows, const WideTable& table, std::uint8_t* const* out,
                    Simd simd) {
#if VELQUOR_IMGX_WIDE
  if (simd >= Simd::kAVX512) return horizontalRowsAVX512(rows, table, out);
  if (simd >= Simd::kAVX2) return horizontalRowsAVX2(rows, table, out);
#endif
  horizontalRow(rows, table.table, out[0], simd);
}

// Both passes to every target over a picture with bounds `b` whose rows
// come from the images that `imageOf` gives for them (the picture itself,
// or the band holding the row). Each source row is read into floats once
// for all targets; the wide paths read two or four rows side by side and
// filter them together. False when a row could not be had.
bool scaleRows(const Rect& b, std::span<const Target> targets,
               const std::function<const Image*(int y)>& imageOf) {
  const Simd simd = ActiveSimd();
  const int lanes = RowsAtOnce(simd);
  const std::size_t step = 4 * static_cast<std::size_t>(lanes);
  const int sw = b.Dx();
  const int sh = b.Dy();
  std::vector<WideTable> tx;
  std::vector<VerticalPass> passes;
  // Where the rows beyond the picture's last go when it does not fill all
  // lanes: the kernels always write every lane.
  std::vector<std::vector<std::uint8_t>> spare;
  tx.reserve(targets.size());
  passes.reserve(targets.size());
  for (const Target& t : targets) {
    const WeightTable w = weights(sw, t.size.width);
    tx.push_back(lanes > 1 ? wideTable(w, sw, step) : WideTable{pad(w), {}});
    passes.emplace_back(t.size, sh, t.dst, t.sink, simd);
    spare.emplace_back(lanes > 1 ? static_cast<std::size_t>(t.size.width) * 4 : 0);
  }
  std::vector<float> buf(static_cast<std::size_t>(sw) * step);
  for (int row = 0; row < sh; row += lanes) {
    if (std::all_of(passes.begin(), passes.end(), [](const auto& p) { return p.Done(); })) break;
    const int rows = std::min(lanes, sh - row);
    for (int r = 0; r < rows; ++r) {
      const Image* img = imageOf(b.min_y + row + r);
      if (img == nullptr) return false;
      // A band's own bounds place the row in its planes.
      readRowSideBySide(*img, b, row + r, buf.data() + 4 * r, step);
    }
    for (std::size_t i = 0; i < passes.size(); ++i) {
      if (passes[i].Done()) continue;
      std::uint8_t* out[4];
      for (int r = 0; r < lanes; ++r) out[r] = r < rows ? passes[i].Slot(row + r) : spare[i].data();
      horizontalRows(buf.data(), tx[i], out, simd);
      for (int r = 0; r < rows; ++r) passes[i].Filled(row + r);
    }
  }
  return true;
}

Size atLeastOne(Size s) { return {std::max(s.width, 1), std::max(s.height, 1)}; }

bool empty(const Rect& b) { return b.Dx() <= 0 || b.Dy() <= 0; }

// An empty source has nothing to filter: the result is transparent.
Image transparent(Size s) {
  Image m = NewRGBA(s.width, s.height);
  std::fill(m.pix.begin(), m.pix.end(), 0);
  return m;
}

}  // namespace

Image Scale(const Image& src, int width, int height) {
  return std::move(ScaleMany(src, {{Size{width, height}}})[0]);
}

std::optional<Image> Scale(BandSource& src, int width, int height) {
  const Size size = atLeastOne({width, height});
  if (empty(src.Bounds())) return transparent(size);
  Image dst = NewRGBA(size.width, size.height);
  const Target target{size, &dst, nullptr};
  if (!scaleRows(src.Bounds(), {&target, 1}, [&](int y) { return src.Band(y); })) {
    return std::nullopt;
  }
  return dst;
}

std::vector<Image> ScaleMany(const Image& src, std::span<const Size> sizes) {
  std::vector<Image> out;
  out.reserve(sizes.size());
  std::vector<Target> targets;
  for (const Size& s : sizes) {
    const Size size = atLeastOne(s);
    if (empty(src.bounds)) {
      out.push_back(transparent(size));
      continue;
    }
    out.push_back(NewRGBA(size.width, size.height));
    targets.push_back({size, &out.back(), nullptr});
  }
  if (!targets.empty()) scaleRows(src.bounds, targets, [&](int) { return &src; });
  return out;
}

void ScaleToSinks(const Image& src, std::span<const Size> sizes, std::span<const RowSink> sinks) {
  if (empty(src.bounds)) {
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      const Image m = transparent(atLeastOne(sizes[i]));
      for (int y = 0; y < m.Height(); ++y)
        sinks[i](m.pix.data() + static_cast<std::size_t>(y) * m.stride);
    }
    return;
  }
  std::vector<Target> targets;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    targets.push_back({atLeastOne(sizes[i]), nullptr, &sinks[i]});
  }
  scaleRows(src.bounds, targets, [&](int) { return &src; });
}

}  // namespace velquor::imgx
