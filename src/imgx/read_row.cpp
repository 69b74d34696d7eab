#include <algorithm>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "imgx/resize.h"

namespace velquor::imgx {

namespace {

// The JFIF products of every possible sample value, so that converting a
// pixel is a few additions; the sums are the same integers as computing the
// products each time.
struct YCbCrTables {
  std::int32_t y[256];
  std::int32_t r_cr[256];
  std::int32_t g_cb[256];
  std::int32_t g_cr[256];
  std::int32_t b_cb[256];
};

constexpr YCbCrTables makeYCbCrTables() {
  YCbCrTables t{};
  for (int v = 0; v < 256; ++v) {
    t.y[v] = v * 0x10101;
    t.r_cr[v] = 91881 * (v - 128);
    t.g_cb[v] = -22554 * (v - 128);
    t.g_cr[v] = -46802 * (v - 128);
    t.b_cb[v] = 116130 * (v - 128);
  }
  return t;
}

constexpr YCbCrTables kJFIF = makeYCbCrTables();

inline std::int32_t shiftClamp(std::int32_t v) {
  v >>= 16;
  return v < 0 ? 0 : (v > 255 ? 255 : v);
}

#if defined(__SSE2__)
// The chroma terms of four samples as 32-bit sums, exactly the integers in
// the tables above. `pairs` holds one sample per 32-bit lane, Cb − 128 in the
// low and Cr − 128 in the high 16 bits. The multipliers that do not fit in 16
// bits are split into a shift and a 16-bit one, so _mm_madd_epi16 gives
// exact products: 91881 = 2^16 + 26345, 116130 = 2^17 − 14942 and
// −46802 = −2^16 + 18734.
struct ChromaTerms {
  __m128i r, g, b;
};

inline __m128i pairOf(std::int16_t lo, std::int16_t hi) {
  return _mm_setr_epi16(lo, hi, lo, hi, lo, hi, lo, hi);
}

inline ChromaTerms chromaTerms(__m128i pairs) {
  // Cr' × 2^16 is the lane with its low half cleared; Cb' × 2^17 is the lane
  // shifted left by 17, which drops Cr' and keeps Cb''s sign.
  const __m128i cr_shifted = _mm_and_si128(pairs, _mm_set1_epi32(static_cast<int>(0xffff0000u)));
  return {
      _mm_add_epi32(_mm_madd_epi16(pairs, pairOf(0, 26345)), cr_shifted),
      _mm_sub_epi32(_mm_madd_epi16(pairs, pairOf(-22554, 18734)), cr_shifted),
      _mm_add_epi32(_mm_madd_epi16(pairs, pairOf(-14942, 0)), _mm_slli_epi32(pairs, 17)),
  };
}

// Cb − 128 and Cr − 128 of eight samples, interleaved into the pairs that
// chromaTerms takes: samples 0–3 in lo, 4–7 in hi.
inline void chromaPairs(__m128i cb8, __m128i cr8, __m128i& lo, __m128i& hi) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i bias = _mm_set1_epi16(128);
  const __m128i cb = _mm_sub_epi16(_mm_unpacklo_epi8(cb8, zero), bias);
  const __m128i cr = _mm_sub_epi16(_mm_unpacklo_epi8(cr8, zero), bias);
  lo = _mm_unpacklo_epi16(cb, cr);
  hi = _mm_unpackhi_epi16(cb, cr);
}

// One channel of 16 pixels: luma plus chroma term, shifted and clamped to
// 0…255 as bytes. The shifted sums lie within −227…481, so the signed pack
// to 16 bits is exact and the unsigned pack to bytes is the clamp.
inline __m128i channelBytes(const __m128i yy[4], const __m128i t[4]) {
  __m128i s[4];
  for (int k = 0; k < 4; ++k) s[k] = _mm_srai_epi32(_mm_add_epi32(yy[k], t[k]), 16);
  return _mm_packus_epi16(_mm_packs_epi32(s[0], s[1]), _mm_packs_epi32(s[2], s[3]));
}

// Four pixels of interleaved R, G, B, A bytes as 16 floats.
inline void storeFloats(__m128i rgba, float* out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo = _mm_unpacklo_epi8(rgba, zero);
  const __m128i hi = _mm_unpackhi_epi8(rgba, zero);
  _mm_storeu_ps(out, _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero)));
  _mm_storeu_ps(out + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero)));
  _mm_storeu_ps(out + 8, _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero)));
  _mm_storeu_ps(out + 12, _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero)));
}

// Sixteen pixels at a time of the conversion above, for chroma that is not
// subsampled (HSub 1) or halved horizontally (HSub 2) and a row that starts
// on a chroma sample: the same integer sums, shifts and clamps, then the
// four channels interleaved as floats. Returns how many pixels it did (a
// multiple of 16); the caller finishes the row.
template <int HSub>
int ycbcrFloats16(const std::uint8_t* luma, const std::uint8_t* cb, const std::uint8_t* cr, int n,
                  float* out) {
  static_assert(HSub == 1 || HSub == 2);
  const __m128i zero = _mm_setzero_si128();
  const __m128i alpha = _mm_set1_epi8(static_cast<char>(255));
  int i = 0;
  for (; i + 16 <= n; i += 16, out += 64) {
    // Y' × 0x10101 = (Y' << 16) + Y' × 257, and Y' × 257 is the byte
    // unpacked next to itself.
    const __m128i y8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma + i));
    const __m128i y_lo = _mm_unpacklo_epi8(y8, zero);
    const __m128i y_hi = _mm_unpackhi_epi8(y8, zero);
    const __m128i y257_lo = _mm_unpacklo_epi8(y8, y8);
    const __m128i y257_hi = _mm_unpackhi_epi8(y8, y8);
    const __m128i yy[4] = {_mm_unpacklo_epi16(y257_lo, y_lo), _mm_unpackhi_epi16(y257_lo, y_lo),
                           _mm_unpacklo_epi16(y257_hi, y_hi), _mm_unpackhi_epi16(y257_hi, y_hi)};
    // The chroma terms of each group of four pixels.
    __m128i rt[4], gt[4], bt[4];
    if constexpr (HSub == 1) {
      const __m128i cb8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + i));
      const __m128i cr8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + i));
      __m128i p[4];
      chromaPairs(cb8, cr8, p[0], p[1]);
      chromaPairs(_mm_unpackhi_epi64(cb8, cb8), _mm_unpackhi_epi64(cr8, cr8), p[2], p[3]);
      for (int k = 0; k < 4; ++k) {
        const ChromaTerms t = chromaTerms(p[k]);
        rt[k] = t.r;
        gt[k] = t.g;
        bt[k] = t.b;
      }
    } else {
      // Eight samples, each repeated for the two pixels it covers.
      __m128i p[2];
      chromaPairs(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + i / 2)),
                  _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + i / 2)), p[0], p[1]);
      for (int k = 0; k < 2; ++k) {
        const ChromaTerms t = chromaTerms(p[k]);
        rt[2 * k] = _mm_unpacklo_epi32(t.r, t.r);
        rt[2 * k + 1] = _mm_unpackhi_epi32(t.r, t.r);
        gt[2 * k] = _mm_unpacklo_epi32(t.g, t.g);
        gt[2 * k + 1] = _mm_unpackhi_epi32(t.g, t.g);
        bt[2 * k] = _mm_unpacklo_epi32(t.b, t.b);
        bt[2 * k + 1] = _mm_unpackhi_epi32(t.b, t.b);
      }
    }
    const __m128i r8 = channelBytes(yy, rt);
    const __m128i g8 = channelBytes(yy, gt);
    const __m128i b8 = channelBytes(yy, bt);
    // Interleave to R, G, B, A bytes, four pixels per register.
    const __m128i rg_lo = _mm_unpacklo_epi8(r8, g8);
    const __m128i rg_hi = _mm_unpackhi_epi8(r8, g8);
    const __m128i ba_lo = _mm_unpacklo_epi8(b8, alpha);
    const __m128i ba_hi = _mm_unpackhi_epi8(b8, alpha);
    storeFloats(_mm_unpacklo_epi16(rg_lo, ba_lo), out);
    storeFloats(_mm_unpackhi_epi16(rg_lo, ba_lo), out + 16);
    storeFloats(_mm_unpacklo_epi16(rg_hi, ba_hi), out + 32);
    storeFloats(_mm_unpackhi_epi16(rg_hi, ba_hi), out + 48);
  }
  return i;
}
#endif

// Each pixel takes the chroma sample that covers it, without interpolation:
// the chroma terms are computed once per sample and reused for the h_sub
// pixels it covers.
template <class T>
void readYCbCrRow(const Image& src, const Rect& b, int y, T* out) {
  const int n = b.Dx();
  const std::uint8_t* luma = src.pix.data() + src.Offset(b.min_x, y);
  if (b.min_x < 0) {
    // Never produced by our decoders; the general formula per pixel.
    for (int i = 0; i < n; ++i, out += 4) {
      const std::size_t ci = src.ChromaOffset(b.min_x + i, y);
      const auto rgb = YCbCrToRGB(luma[i], src.cb[ci], src.cr[ci]);
      out[0] = static_cast<T>(rgb[0]);
      out[1] = static_cast<T>(rgb[1]);
      out[2] = static_cast<T>(rgb[2]);
      out[3] = 255;
    }
    return;
  }
  const std::size_t ci = src.ChromaOffset(b.min_x, y);
  const std::uint8_t* cb = src.cb.data() + ci;
  const std::uint8_t* cr = src.cr.data() + ci;
  int phase = b.min_x % src.h_sub;
  int i = 0;
#if defined(__SSE2__)
  if constexpr (std::is_same_v<T, float>) {
    if ((src.h_sub == 1 || src.h_sub == 2) && phase == 0) {
      i = src.h_sub == 1 ? ycbcrFloats16<1>(luma, cb, cr, n, out)
                         : ycbcrFloats16<2>(luma, cb, cr, n, out);
      out += 4 * static_cast<std::size_t>(i);
      cb += i / src.h_sub;
      cr += i / src.h_sub;
    }
  }
#endif
  for (; i < n; ++cb, ++cr) {
    const std::int32_t rc = kJFIF.r_cr[*cr];
    const std::int32_t gc = kJFIF.g_cb[*cb] + kJFIF.g_cr[*cr];
    const std::int32_t bc = kJFIF.b_cb[*cb];
    const int run = std::min(src.h_sub - phase, n - i);
    for (int k = 0; k < run; ++k, ++i, out += 4) {
      const std::int32_t yy = kJFIF.y[luma[i]];
      out[0] = static_cast<T>(shiftClamp(yy + rc));
      out[1] = static_cast<T>(shiftClamp(yy + gc));
      out[2] = static_cast<T>(shiftClamp(yy + bc));
      out[3] = 255;
    }
    phase = 0;
  }
}

// One source row as premultiplied R, G, B, A values of type T (bytes for the
// encoder, floats for the scaler); the values are whole numbers 0–255.
template <class T>
void readRowAs(const Image& src, const Rect& b, int row, T* out) {
  const int y = b.min_y + row;
  const int n = b.Dx();
  switch (src.kind) {
    case Kind::kRGBA: {
      const std::uint8_t* p = src.pix.data() + src.Offset(b.min_x, y);
      if constexpr (sizeof(T) == 1) {
        std::memcpy(out, p, static_cast<std::size_t>(n) * 4);
      } else {
        for (int i = 0; i < n * 4; ++i) out[i] = static_cast<T>(p[i]);
      }
      return;
    }
    case Kind::kNRGBA: {
      const std::uint8_t* p = src.pix.data() + src.Offset(b.min_x, y);
      for (int i = 0; i < n; ++i, p += 4, out += 4) {
        const unsigned a = p[3];
        out[0] = static_cast<T>(p[0] * a / 255);
        out[1] = static_cast<T>(p[1] * a / 255);
        out[2] = static_cast<T>(p[2] * a / 255);
        out[3] = static_cast<T>(a);
      }
      return;
    }
    case Kind::kGray: {
      const std::uint8_t* p = src.pix.data() + src.Offset(b.min_x, y);
      for (int i = 0; i < n; ++i, out += 4) {
        out[0] = out[1] = out[2] = static_cast<T>(p[i]);
        out[3] = 255;
      }
      return;
    }
    case Kind::kYCbCr:
      readYCbCrRow(src, b, y, out);
      return;
    case Kind::kNRGBA64:
    case Kind::kPaletted:
    case Kind::kCMYK:
      for (int i = 0; i < n; ++i, out += 4) {
        const Color16 c = src.At16(b.min_x + i, y);
        out[0] = static_cast<T>(c[0] >> 8);
        out[1] = static_cast<T>(c[1] >> 8);
        out[2] = static_cast<T>(c[2] >> 8);
        out[3] = static_cast<T>(c[3] >> 8);
      }
      return;
  }
}

}  // namespace

void readRowBytes(const Image& src, const Rect& b, int row, std::uint8_t* out) {
  readRowAs(src, b, row, out);
}

void readRow(const Image& src, const Rect& b, int row, float* buf) { readRowAs(src, b, row, buf); }

}  // namespace velquor::imgx
