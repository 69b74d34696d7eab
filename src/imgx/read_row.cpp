#include <algorithm>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "imgx/resize.h"
#include "imgx/simd.h"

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
// The vector path works in 16-bit lanes, eight pixels per register, so it
// takes the 16.16 sums apart. With Y' × 0x10101 = Y' × 2^16 + Y' × 257 and a
// chroma term T = Th × 2^16 + Tl, Tl being its low 16 bits (0…65535):
//   (Y' × 0x10101 + T) >> 16 = Y' + Th + carry,
// where carry is 1 when Y' × 257 + Tl reaches 2^16 (both are below 2^16, so
// it is never more). That is the unsigned comparison Tl > 65535 − Y' × 257,
// done as a signed one on both sides with the top bit flipped. Each chroma
// sample thus gives, per channel, Th and Tl ^ 0x8000; each pixel channel is
// then an addition, a comparison and a subtraction, the same integer as the
// tables give.
struct ChromaHalves {
  __m128i high;         // Th
  __m128i low_flipped;  // Tl ^ 0x8000
};

struct ChromaParts {
  ChromaHalves r, g, b;
};

// The terms of eight samples from Cb − 128 and Cr − 128 in 16-bit lanes.
// Multipliers beyond 16 bits are split so that _mm_mulhi_epi16 and
// _mm_mullo_epi16 give the high and low halves of exact products:
// 91881 = 2^16 + 26345, 116130 = 2^17 − 14942, −46802 = −2^16 + 18734.
inline ChromaParts chromaParts(__m128i cb, __m128i cr) {
  const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
  const __m128i r_cr = _mm_set1_epi16(26345);
  const __m128i b_cb = _mm_set1_epi16(-14942);
  const __m128i g_cb = _mm_set1_epi16(-22554);
  const __m128i g_cr = _mm_set1_epi16(18734);
  ChromaParts p;
  p.r = {_mm_add_epi16(cr, _mm_mulhi_epi16(cr, r_cr)),
         _mm_xor_si128(_mm_mullo_epi16(cr, r_cr), flip)};
  p.b = {_mm_add_epi16(_mm_add_epi16(cb, cb), _mm_mulhi_epi16(cb, b_cb)),
         _mm_xor_si128(_mm_mullo_epi16(cb, b_cb), flip)};
  // Green adds two products, whose low halves may carry into the high half:
  // the 16-bit sum wraps below its first addend exactly when it carries.
  const __m128i low_cb = _mm_xor_si128(_mm_mullo_epi16(cb, g_cb), flip);
  const __m128i low = _mm_add_epi16(low_cb, _mm_mullo_epi16(cr, g_cr));
  const __m128i carry = _mm_cmpgt_epi16(low_cb, low);  // −1 where it carried
  const __m128i high = _mm_add_epi16(_mm_mulhi_epi16(cb, g_cb), _mm_mulhi_epi16(cr, g_cr));
  p.g = {_mm_sub_epi16(_mm_sub_epi16(high, cr), carry), low};
  return p;
}

// One channel of eight pixels before clamping (−227…481): Y' + Th + carry.
// `y_flipped` is (65535 − Y' × 257) ^ 0x8000.
inline __m128i channel(__m128i y, __m128i y_flipped, const ChromaHalves& t) {
  return _mm_sub_epi16(_mm_add_epi16(y, t.high), _mm_cmpgt_epi16(t.low_flipped, y_flipped));
}

// Four pixels of interleaved R, G, B, A bytes as floats, each pixel two
// pixels after the one before (`step2` floats).
inline void storeEveryOther(__m128i rgba, float* out, std::size_t step2) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo = _mm_unpacklo_epi8(rgba, zero);
  const __m128i hi = _mm_unpackhi_epi8(rgba, zero);
  _mm_storeu_ps(out, _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero)));
  _mm_storeu_ps(out + step2, _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero)));
  _mm_storeu_ps(out + 2 * step2, _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero)));
  _mm_storeu_ps(out + 3 * step2, _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero)));
}

// Sixteen pixels at a time of the conversion above, for chroma that is not
// subsampled (HSub 1) or halved horizontally (HSub 2) and a row that starts
// on a chroma sample, then the four channels interleaved as floats. Returns
// how many pixels it did (a multiple of 16); the caller finishes the row.
// Pixel i goes to out + i × step floats.
//
// The even and the odd pixels go in separate registers: with 4:2:0 chroma
// both then need the same eight samples, lane for lane, and nothing has to
// be repeated per pixel. The pixels come back together when they are
// stored.
template <int HSub>
int ycbcrFloats16(const std::uint8_t* luma, const std::uint8_t* cb, const std::uint8_t* cr, int n,
                  float* out, std::size_t step) {
  static_assert(HSub == 1 || HSub == 2);
  const __m128i low_bytes = _mm_set1_epi16(0x00ff);
  const __m128i bias = _mm_set1_epi16(128);
  const __m128i k257 = _mm_set1_epi16(257);
  const __m128i flip_low = _mm_set1_epi16(0x7fff);
  const __m128i alpha = _mm_set1_epi8(static_cast<char>(255));
  int i = 0;
  for (; i + 16 <= n; i += 16, out += 16 * step) {
    // (65535 − v) ^ 0x8000 = v ^ 0x7fff.
    const __m128i y8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma + i));
    const __m128i y_even = _mm_and_si128(y8, low_bytes);
    const __m128i y_odd = _mm_srli_epi16(y8, 8);
    const __m128i yf_even = _mm_xor_si128(_mm_mullo_epi16(y_even, k257), flip_low);
    const __m128i yf_odd = _mm_xor_si128(_mm_mullo_epi16(y_odd, k257), flip_low);
    ChromaParts even, odd;
    if constexpr (HSub == 1) {
      const __m128i cb8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + i));
      const __m128i cr8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + i));
      even = chromaParts(_mm_sub_epi16(_mm_and_si128(cb8, low_bytes), bias),
                         _mm_sub_epi16(_mm_and_si128(cr8, low_bytes), bias));
      odd = chromaParts(_mm_sub_epi16(_mm_srli_epi16(cb8, 8), bias),
                        _mm_sub_epi16(_mm_srli_epi16(cr8, 8), bias));
    } else {
      const __m128i zero = _mm_setzero_si128();
      const __m128i cb8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + i / 2));
      const __m128i cr8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + i / 2));
      even = chromaParts(_mm_sub_epi16(_mm_unpacklo_epi8(cb8, zero), bias),
                         _mm_sub_epi16(_mm_unpacklo_epi8(cr8, zero), bias));
      odd = even;
    }
    // The unsigned pack to bytes is the clamp to 0…255; each register holds
    // the even pixels in its low and the odd ones in its high half.
    const __m128i r8 =
        _mm_packus_epi16(channel(y_even, yf_even, even.r), channel(y_odd, yf_odd, odd.r));
    const __m128i g8 =
        _mm_packus_epi16(channel(y_even, yf_even, even.g), channel(y_odd, yf_odd, odd.g));
    const __m128i b8 =
        _mm_packus_epi16(channel(y_even, yf_even, even.b), channel(y_odd, yf_odd, odd.b));
    // Interleave to R, G, B, A bytes, four even or four odd pixels per
    // register.
    const __m128i rg_even = _mm_unpacklo_epi8(r8, g8);
    const __m128i rg_odd = _mm_unpackhi_epi8(r8, g8);
    const __m128i ba_even = _mm_unpacklo_epi8(b8, alpha);
    const __m128i ba_odd = _mm_unpackhi_epi8(b8, alpha);
    storeEveryOther(_mm_unpacklo_epi16(rg_even, ba_even), out, 2 * step);             // 0 … 6
    storeEveryOther(_mm_unpacklo_epi16(rg_odd, ba_odd), out + step, 2 * step);        // 1 … 7
    storeEveryOther(_mm_unpackhi_epi16(rg_even, ba_even), out + 8 * step, 2 * step);  // 8 … 14
    storeEveryOther(_mm_unpackhi_epi16(rg_odd, ba_odd), out + 9 * step, 2 * step);    // 9 … 15
  }
  return i;
}
#endif

// Each pixel takes the chroma sample that covers it, without interpolation:
// the chroma terms are computed once per sample and reused for the h_sub
// pixels it covers.
template <class T>
void readYCbCrRow(const Image& src, const Rect& b, int y, T* out, std::size_t step,
                  [[maybe_unused]] Simd simd) {
  const int n = b.Dx();
  const std::uint8_t* luma = src.pix.data() + src.Offset(b.min_x, y);
  if (b.min_x < 0) {
    // Never produced by our decoders; the general formula per pixel.
    for (int i = 0; i < n; ++i, out += step) {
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
#if VELQUOR_IMGX_WIDE
      if (simd >= Simd::kAVX2) i = ycbcrFloatsAVX2(luma, cb, cr, src.h_sub, n, out, step);
#endif
      if (simd >= Simd::kSSE2) {
        // What the wide loop left, or the whole row.
        const std::size_t skip = static_cast<std::size_t>(i);
        const std::size_t cskip = skip / static_cast<std::size_t>(src.h_sub);
        i += src.h_sub == 1 ? ycbcrFloats16<1>(luma + skip, cb + cskip, cr + cskip, n - i,
                                               out + skip * step, step)
                            : ycbcrFloats16<2>(luma + skip, cb + cskip, cr + cskip, n - i,
                                               out + skip * step, step);
      }
      out += step * static_cast<std::size_t>(i);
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
    for (int k = 0; k < run; ++k, ++i, out += step) {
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
// Pixel i goes to out + i × step.
template <class T>
void readRowAs(const Image& src, const Rect& b, int row, T* out, std::size_t step, Simd simd) {
  const int y = b.min_y + row;
  const int n = b.Dx();
  switch (src.kind) {
    case Kind::kRGBA: {
      const std::uint8_t* p = src.pix.data() + src.Offset(b.min_x, y);
      if (sizeof(T) == 1 && step == 4) {
        std::memcpy(out, p, static_cast<std::size_t>(n) * 4);
      } else {
        for (int i = 0; i < n; ++i, p += 4, out += step) {
          for (int c = 0; c < 4; ++c) out[c] = static_cast<T>(p[c]);
        }
      }
      return;
    }
    case Kind::kNRGBA: {
      const std::uint8_t* p = src.pix.data() + src.Offset(b.min_x, y);
      for (int i = 0; i < n; ++i, p += 4, out += step) {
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
      for (int i = 0; i < n; ++i, out += step) {
        out[0] = out[1] = out[2] = static_cast<T>(p[i]);
        out[3] = 255;
      }
      return;
    }
    case Kind::kYCbCr:
      readYCbCrRow(src, b, y, out, step, simd);
      return;
    case Kind::kNRGBA64:
    case Kind::kPaletted:
    case Kind::kCMYK:
      for (int i = 0; i < n; ++i, out += step) {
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
  readRowAs(src, b, row, out, 4, ActiveSimd());
}

void readRow(const Image& src, const Rect& b, int row, float* buf) {
  readRowAs(src, b, row, buf, 4, ActiveSimd());
}

void readRowSideBySide(const Image& src, const Rect& b, int row, float* buf, std::size_t step) {
  readRowAs(src, b, row, buf, step, ActiveSimd());
}

}  // namespace velquor::imgx
