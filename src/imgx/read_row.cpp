#include <algorithm>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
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
// Four pixels at a time of the conversion above, for chroma that is not
// subsampled or halved horizontally: the same integer sums, shifts and
// clamps, then the four channels interleaved as floats. Returns how many
// pixels it did (a multiple of 4).
int ycbcrFloats4(const std::uint8_t* luma, const std::uint8_t* cb, const std::uint8_t* cr,
                 int h_sub, int n, float* out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i max8 = _mm_set1_epi16(255);
  const __m128 alpha = _mm_set1_ps(255.0f);
  int i = 0;
  for (; i + 4 <= n; i += 4, out += 16) {
    std::int32_t lum;
    std::memcpy(&lum, luma + i, 4);
    const __m128i y8 = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(lum), zero), zero);
    // Y' × 0x10101 as shifts and additions.
    const __m128i yy =
        _mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(y8, 16), _mm_slli_epi32(y8, 8)), y8);
    int c[4];
    for (int k = 0; k < 4; ++k) c[k] = (i + k) / h_sub;
    auto terms = [&](const std::int32_t* tab, const std::uint8_t* s) {
      return _mm_setr_epi32(tab[s[c[0]]], tab[s[c[1]]], tab[s[c[2]]], tab[s[c[3]]]);
    };
    const __m128i rc = terms(kJFIF.r_cr, cr);
    const __m128i gc = _mm_add_epi32(terms(kJFIF.g_cb, cb), terms(kJFIF.g_cr, cr));
    const __m128i bc = terms(kJFIF.b_cb, cb);
    const __m128i r = _mm_srai_epi32(_mm_add_epi32(yy, rc), 16);
    const __m128i g = _mm_srai_epi32(_mm_add_epi32(yy, gc), 16);
    const __m128i bl = _mm_srai_epi32(_mm_add_epi32(yy, bc), 16);
    // The shifted sums fit in 16 bits; clamp there to 0…255.
    const __m128i rg = _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(r, g), zero), max8);
    const __m128i bb = _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(bl, bl), zero), max8);
    __m128 fr = _mm_cvtepi32_ps(_mm_unpacklo_epi16(rg, zero));
    __m128 fg = _mm_cvtepi32_ps(_mm_unpackhi_epi16(rg, zero));
    __m128 fb = _mm_cvtepi32_ps(_mm_unpacklo_epi16(bb, zero));
    __m128 fa = alpha;
    _MM_TRANSPOSE4_PS(fr, fg, fb, fa);
    _mm_storeu_ps(out, fr);
    _mm_storeu_ps(out + 4, fg);
    _mm_storeu_ps(out + 8, fb);
    _mm_storeu_ps(out + 12, fa);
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
    if (src.h_sub <= 2 && phase == 0) {
      i = ycbcrFloats4(luma, cb, cr, src.h_sub, n, out);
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
