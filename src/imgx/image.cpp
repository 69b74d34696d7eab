/*
 * Builds the images and reads single pixels from them. The New* constructors size the pixel planes
 * but leave the pixels unwritten. For Y'CbCr they size separate padded luma and chroma planes.
 * Offset and ChromaOffset map a point, measured from the bounds' minimum, into those planes. At16
 * uses them to turn one pixel of any kind into a 16-bit premultiplied colour, with YCbCrToRGB as
 * the shared conversion for Y'CbCr.
 */
#include <cstring>

#include "imgx/imgx.h"

namespace velquor::imgx {

namespace {

// Rows are packed with no padding, stride = w × bytes per pixel, and the size is multiplied in
// size_t. For example, w 100, h 50 and 4 bytes give stride 400 and 20000 bytes.
Image makeInterleaved(Kind kind, int w, int h, int bytes_per_pixel) {
  Image m;
  m.kind = kind;
  m.bounds = Rect{0, 0, w, h};
  m.stride = w * bytes_per_pixel;
  m.pix.resize(static_cast<std::size_t>(m.stride) * static_cast<std::size_t>(h));
  return m;
}

// The byte step of one pixel in pix that Offset uses; for kYCbCr this is the one luma byte.
int bytesPerPixel(Kind kind) {
  switch (kind) {
    case Kind::kRGBA:
    case Kind::kNRGBA:
    case Kind::kCMYK:
      return 4;
    case Kind::kNRGBA64:
      return 8;
    case Kind::kGray:
    case Kind::kYCbCr:
    case Kind::kPaletted:
      return 1;
  }
  return 1;
}

}  // namespace

Image NewRGBA(int w, int h) { return makeInterleaved(Kind::kRGBA, w, h, 4); }
Image NewNRGBA(int w, int h) { return makeInterleaved(Kind::kNRGBA, w, h, 4); }
Image NewGray(int w, int h) { return makeInterleaved(Kind::kGray, w, h, 1); }
Image NewNRGBA64(int w, int h) { return makeInterleaved(Kind::kNRGBA64, w, h, 8); }
Image NewCMYK(int w, int h) { return makeInterleaved(Kind::kCMYK, w, h, 4); }

Image NewPaletted(int w, int h, std::vector<Color16> palette) {
  Image m = makeInterleaved(Kind::kPaletted, w, h, 1);
  m.palette = std::move(palette);
  return m;
}

Image NewYCbCr(int w, int h, int h_sub, int v_sub, int luma_stride, int luma_rows,
               int chroma_stride, int chroma_rows) {
  Image m;
  m.kind = Kind::kYCbCr;
  m.bounds = Rect{0, 0, w, h};
  m.stride = luma_stride;
  m.pix.resize(static_cast<std::size_t>(luma_stride) * static_cast<std::size_t>(luma_rows));
  m.c_stride = chroma_stride;
  m.h_sub = h_sub;
  m.v_sub = v_sub;
  const std::size_t chroma =
      static_cast<std::size_t>(chroma_stride) * static_cast<std::size_t>(chroma_rows);
  m.cb.resize(chroma);
  m.cr.resize(chroma);
  return m;
}

// Counting from bounds.min_x and min_y lets the bounds start anywhere. For example, with kRGBA,
// min (10, 5) and stride 400, pixel (12, 7) is at 2 × 400 + 2 × 4 = 808.
std::size_t Image::Offset(int x, int y) const {
  return static_cast<std::size_t>(y - bounds.min_y) * static_cast<std::size_t>(stride) +
         static_cast<std::size_t>(x - bounds.min_x) * static_cast<std::size_t>(bytesPerPixel(kind));
}

// The point and the bounds' minimum are divided separately, so the sample follows the subsampling
// grid. For example, with h_sub 2, min_x 3 and x 4, the column is 4/2 − 3/2 = 1.
std::size_t Image::ChromaOffset(int x, int y) const {
  return static_cast<std::size_t>(y / v_sub - bounds.min_y / v_sub) *
             static_cast<std::size_t>(c_stride) +
         static_cast<std::size_t>(x / h_sub - bounds.min_x / h_sub);
}

std::array<std::uint8_t, 3> YCbCrToRGB(std::uint8_t y, std::uint8_t cb, std::uint8_t cr) {
  // 16.16 fixed point; Y' × 0x10101 makes Y' = 255 with neutral chroma come
  // out as exactly 255.
  const std::int32_t yy = static_cast<std::int32_t>(y) * 0x10101;
  const std::int32_t cb1 = static_cast<std::int32_t>(cb) - 128;
  const std::int32_t cr1 = static_cast<std::int32_t>(cr) - 128;
  // The shift drops the 16 fraction bits before clamping. For example, Y' 0 with Cr 0 gives 91881
  // × −128 for red, which is negative and becomes 0.
  auto clamp = [](std::int32_t v) -> std::uint8_t {
    v >>= 16;
    return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
  };
  return {clamp(yy + 91881 * cr1), clamp(yy - 22554 * cb1 - 46802 * cr1), clamp(yy + 116130 * cb1)};
}

Color16 Image::At16(int x, int y) const {
  const std::uint8_t* p = pix.data() + Offset(x, y);
  auto c16 = [](std::uint32_t v) { return static_cast<std::uint16_t>(v); };
  switch (kind) {
    case Kind::kRGBA:
      // Multiplying by 0x101 widens 8 bits to 16 exactly, so 255 becomes 65535.
      return {c16(p[0] * 0x101u), c16(p[1] * 0x101u), c16(p[2] * 0x101u), c16(p[3] * 0x101u)};
    case Kind::kNRGBA: {
      // Straight alpha is premultiplied here. For example, R 200 with A 128 gives 200 × 257 × 128
      // / 255 = 25800.
      const std::uint32_t a = p[3];
      return {c16(p[0] * 0x101u * a / 0xff), c16(p[1] * 0x101u * a / 0xff),
              c16(p[2] * 0x101u * a / 0xff), c16(a * 0x101u)};
    }
    case Kind::kGray:
      return {c16(p[0] * 0x101u), c16(p[0] * 0x101u), c16(p[0] * 0x101u), 0xffff};
    case Kind::kYCbCr: {
      const std::size_t ci = ChromaOffset(x, y);
      const auto rgb = YCbCrToRGB(p[0], cb[ci], cr[ci]);
      return {c16(rgb[0] * 0x101u), c16(rgb[1] * 0x101u), c16(rgb[2] * 0x101u), 0xffff};
    }
    case Kind::kNRGBA64: {
      std::uint16_t v[4];
      std::memcpy(v, p, sizeof v);
      const std::uint32_t a = v[3];
      // The products stay below 2^32 because 65535 × 65535 fits in 32 bits.
      return {c16(v[0] * a / 0xffff), c16(v[1] * a / 0xffff), c16(v[2] * a / 0xffff), v[3]};
    }
    case Kind::kPaletted:
      if (p[0] < palette.size()) return palette[p[0]];
      return {0, 0, 0, 0xffff};
    case Kind::kCMYK: {
      // w is how much white the K ink leaves, and each inverted ink is scaled by it. For example,
      // K 255 gives w 0, which is black.
      const std::uint32_t w = 0xffff - p[3] * 0x101u;
      return {c16((0xffff - p[0] * 0x101u) * w / 0xffff),
              c16((0xffff - p[1] * 0x101u) * w / 0xffff),
              c16((0xffff - p[2] * 0x101u) * w / 0xffff), 0xffff};
    }
  }
  return {0, 0, 0, 0};
}

}  // namespace velquor::imgx
