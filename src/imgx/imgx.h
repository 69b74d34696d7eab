// Decoded images and the one scaler of the system. An image is a bounds
// rectangle plus pixels of one kind; the scaler reads every kind and always
// produces a new 8-bit RGBA image with premultiplied alpha.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace velquor::imgx {

// Minimum inclusive, maximum exclusive; the minimum need not be 0.
struct Rect {
  int min_x = 0;
  int min_y = 0;
  int max_x = 0;
  int max_y = 0;

  int Dx() const { return max_x - min_x; }
  int Dy() const { return max_y - min_y; }
  bool operator==(const Rect&) const = default;
};

enum class Kind : std::uint8_t {
  kRGBA,      // 4 bytes R, G, B, A; alpha premultiplied
  kNRGBA,     // 4 bytes R, G, B, A; straight alpha
  kGray,      // 1 byte
  kYCbCr,     // luma plane in pix, chroma planes in cb/cr, subsampled by h_sub × v_sub
  kNRGBA64,   // 4 native-order uint16 R, G, B, A; straight alpha
  kPaletted,  // 1 byte index into palette
  kCMYK,      // 4 bytes C, M, Y, K (ink amounts, 255 = full ink)
};

// Memory for pixel planes. Large planes are asked for in huge pages where
// the system offers them: a fresh 40 MB buffer otherwise costs ten thousand
// page faults, more time than decoding into it.
void* AllocatePixels(std::size_t bytes);
void FreePixels(void* p, std::size_t bytes) noexcept;

// Vector storage for pixel planes that leaves new elements uninitialised:
// every producer writes all the pixels it hands out, and zero-filling tens of
// megabytes first is a measurable part of decoding and scaling.
template <class T>
struct DefaultInitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };
  DefaultInitAllocator() = default;
  template <class U>
  DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(AllocatePixels(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { FreePixels(p, n * sizeof(T)); }
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

using Pixels = std::vector<std::uint8_t, DefaultInitAllocator<std::uint8_t>>;

// A colour as 16-bit premultiplied R, G, B, A (0–65535).
using Color16 = std::array<std::uint16_t, 4>;

struct Image {
  Kind kind = Kind::kRGBA;
  Rect bounds;
  // Pixel rows of the bounds, `stride` bytes apart; for kYCbCr the luma plane.
  Pixels pix;
  int stride = 0;
  // kYCbCr only: chroma planes, each `c_stride` bytes per row, one sample per
  // h_sub × v_sub luma pixels.
  Pixels cb;
  Pixels cr;
  int c_stride = 0;
  int h_sub = 1;
  int v_sub = 1;
  // kPaletted only: the colours, already premultiplied. An index beyond the
  // palette reads as opaque black.
  std::vector<Color16> palette;

  int Width() const { return bounds.Dx(); }
  int Height() const { return bounds.Dy(); }

  // Byte offset of pixel (x, y) in pix (luma for kYCbCr).
  std::size_t Offset(int x, int y) const;
  // Byte offset of the chroma sample covering pixel (x, y) (kYCbCr only).
  std::size_t ChromaOffset(int x, int y) const;

  // The pixel at (x, y), which must lie inside the bounds, as a 16-bit
  // premultiplied colour. Works for every kind; the scaler uses it only for
  // the kinds it cannot read directly.
  Color16 At16(int x, int y) const;
};

// New images with bounds (0, 0)–(w, h) whose pixels are not initialised.
Image NewRGBA(int w, int h);
Image NewNRGBA(int w, int h);
Image NewGray(int w, int h);
Image NewNRGBA64(int w, int h);
Image NewCMYK(int w, int h);
Image NewPaletted(int w, int h, std::vector<Color16> palette);
// Luma planes padded to `luma_stride` bytes and `luma_rows` rows, chroma
// planes to `chroma_stride` × `chroma_rows`, so that a decoder can write
// whole blocks; the bounds cover w × h.
Image NewYCbCr(int w, int h, int h_sub, int v_sub, int luma_stride, int luma_rows,
               int chroma_stride, int chroma_rows);

// The Y'CbCr → R'G'B' conversion of JFIF in 16.16 fixed point.
std::array<std::uint8_t, 3> YCbCrToRGB(std::uint8_t y, std::uint8_t cb, std::uint8_t cr);

// Scales `src` to max(width, 1) × max(height, 1) pixels with a separable
// Catmull-Rom filter that widens with the reduction factor. Always returns a
// new kRGBA image with bounds starting at (0, 0), even when the size is the
// source's own.
Image Scale(const Image& src, int width, int height);

struct Size {
  int width = 0;
  int height = 0;
};

// Scale to each of several sizes in one pass over the source, which reads
// every source row once for all of them; each result holds the bytes that
// Scale gives for its size.
std::vector<Image> ScaleMany(const Image& src, std::span<const Size> sizes);

// Receives the rows of a scaled picture top to bottom, 4 × width bytes of
// premultiplied R, G, B, A each, valid only during the call.
using RowSink = std::function<void(const std::uint8_t* row)>;

// ScaleMany without holding the results: the rows of size i go to sinks[i]
// as soon as they are made. A 3840-pixel rendition is 40 MB as a picture;
// an encoder fed row by row needs a few rows of it.
void ScaleToSinks(const Image& src, std::span<const Size> sizes, std::span<const RowSink> sinks);

// A picture that arrives a band of rows at a time, top to bottom, as one
// being decoded does: scaling it needs the band at hand, never the whole
// picture in memory.
class BandSource {
 public:
  virtual ~BandSource() = default;
  // The bounds of the whole picture.
  virtual Rect Bounds() const = 0;
  // The band holding row y of the picture: an image of the picture's kind
  // and width whose bounds cover the band's rows (a Y'CbCr band starts on a
  // chroma row). Rows are asked for in increasing order, so the source may
  // reuse its memory for the next band. Null when the source failed.
  virtual const Image* Band(int y) = 0;
};

// The same pixels as Scale of the whole picture, made band by band; nothing
// when the source failed.
std::optional<Image> Scale(BandSource& src, int width, int height);

}  // namespace velquor::imgx
