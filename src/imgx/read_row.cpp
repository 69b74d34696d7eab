#include <cstring>

#include "imgx/resize.h"

namespace velquor::imgx {

namespace {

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
    case Kind::kYCbCr: {
      const std::uint8_t* luma = src.pix.data() + src.Offset(b.min_x, y);
      // Each pixel takes the chroma sample that covers it, no interpolation.
      // Walking the columns with a phase counter avoids a division per pixel;
      // negative coordinates (never produced by our decoders) take the
      // general formula.
      std::size_t ci = src.ChromaOffset(b.min_x, y);
      int phase = b.min_x >= 0 ? b.min_x % src.h_sub : 0;
      for (int i = 0; i < n; ++i, out += 4) {
        if (b.min_x < 0) {
          ci = src.ChromaOffset(b.min_x + i, y);
        } else if (i > 0 && ++phase == src.h_sub) {
          phase = 0;
          ++ci;
        }
        const auto rgb = YCbCrToRGB(luma[i], src.cb[ci], src.cr[ci]);
        out[0] = static_cast<T>(rgb[0]);
        out[1] = static_cast<T>(rgb[1]);
        out[2] = static_cast<T>(rgb[2]);
        out[3] = 255;
      }
      return;
    }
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
