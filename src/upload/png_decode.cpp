// PNG decoding through libspng. Every colour type and bit depth maps to the
// image kind that holds it without loss: 8-bit gray stays gray, opaque 8-bit
// colour becomes RGBA, anything with transparency straight-alpha RGBA,
// palettes stay indexed, and 16-bit samples keep their 16 bits.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include <spng.h>

#include "upload/codec.h"

namespace velquor::upload {

namespace {

// Ancillary chunks (text, profiles) are held in memory while decoding; a
// file has no business carrying more than this.
constexpr std::size_t kMaxChunkBytes = 64u << 20;
constexpr std::size_t kMaxCachedChunkBytes = 128u << 20;

struct CtxFree {
  void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};
using Ctx = std::unique_ptr<spng_ctx, CtxFree>;

Error pngError(int rc) { return Error(std::string("png: ") + spng_strerror(rc)); }

Result<Ctx> open(std::string_view bytes, spng_ihdr& ihdr) {
  Ctx ctx(spng_ctx_new(0));
  if (!ctx) return Fail("png: out of memory");
  spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_ERROR);
  spng_set_chunk_limits(ctx.get(), kMaxChunkBytes, kMaxCachedChunkBytes);
  if (int rc = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()))
    return Fail(pngError(rc));
  if (int rc = spng_get_ihdr(ctx.get(), &ihdr)) return Fail(pngError(rc));
  return ctx;
}

// Spreads packed indices of `depth` bits (1, 2 or 4) to one byte each, in
// place, starting from the end so that nothing is overwritten before use.
void unpackIndices(std::uint8_t* row, int width, int depth) {
  const int per_byte = 8 / depth;
  const unsigned mask = (1u << depth) - 1;
  for (int x = width - 1; x >= 0; --x) {
    const std::uint8_t packed = row[x / per_byte];
    const int shift = 8 - depth * (x % per_byte + 1);
    row[x] = static_cast<std::uint8_t>((packed >> shift) & mask);
  }
}

Result<imgx::Image> decodePaletted(spng_ctx* ctx, const spng_ihdr& ihdr) {
  spng_plte plte{};
  if (int rc = spng_get_plte(ctx, &plte)) return Fail(pngError(rc));
  spng_trns trns{};
  const bool has_trns = spng_get_trns(ctx, &trns) == 0;
  std::vector<imgx::Color16> palette(plte.n_entries);
  for (std::uint32_t i = 0; i < plte.n_entries; ++i) {
    const std::uint32_t a = has_trns && i < trns.n_type3_entries ? trns.type3_alpha[i] : 255;
    const spng_plte_entry& e = plte.entries[i];
    auto premul = [a](std::uint32_t c) { return static_cast<std::uint16_t>(c * 0x101 * a / 0xff); };
    palette[i] = {premul(e.red), premul(e.green), premul(e.blue),
                  static_cast<std::uint16_t>(a * 0x101)};
  }
  const int w = static_cast<int>(ihdr.width);
  const int h = static_cast<int>(ihdr.height);
  imgx::Image out = imgx::NewPaletted(w, h, std::move(palette));
  // The raw rows (packed for depths below 8) are decoded to the front of the
  // index plane, then moved to their own rows and spread out, last row
  // first, so that no row is overwritten before it has been moved.
  std::size_t raw_len = 0;
  if (int rc = spng_decoded_image_size(ctx, SPNG_FMT_PNG, &raw_len)) return Fail(pngError(rc));
  if (raw_len > out.pix.size()) return Fail("png: unexpected row size");
  // Interlaced rows of packed indices are assembled bit by bit into the
  // buffer, which must therefore start out zeroed.
  std::fill(out.pix.begin(), out.pix.begin() + static_cast<std::ptrdiff_t>(raw_len), 0);
  if (int rc = spng_decode_image(ctx, out.pix.data(), raw_len, SPNG_FMT_PNG, 0)) {
    return Fail(pngError(rc));
  }
  const std::size_t raw_stride = raw_len / static_cast<std::size_t>(h);
  for (int y = h - 1; y >= 0; --y) {
    std::uint8_t* row = out.pix.data() + static_cast<std::size_t>(y) * out.stride;
    std::memmove(row, out.pix.data() + static_cast<std::size_t>(y) * raw_stride, raw_stride);
    if (ihdr.bit_depth < 8) unpackIndices(row, w, ihdr.bit_depth);
  }
  return out;
}

}  // namespace

Result<ImageSize> decodePNGHeader(std::string_view bytes) {
  spng_ihdr ihdr{};
  auto ctx = open(bytes, ihdr);
  if (!ctx) return Fail(ctx.error());
  return ImageSize{static_cast<int>(ihdr.width), static_cast<int>(ihdr.height)};
}

Result<imgx::Image> decodePNG(std::string_view bytes) {
  try {
    spng_ihdr ihdr{};
    auto ctx = open(bytes, ihdr);
    if (!ctx) return Fail(ctx.error());
    if (auto st = checkSize(ihdr.width, ihdr.height); !st) return Fail(st.error());
    spng_ctx* c = ctx->get();
    const int w = static_cast<int>(ihdr.width);
    const int h = static_cast<int>(ihdr.height);
    spng_trns trns{};
    const bool has_trns = spng_get_trns(c, &trns) == 0;

    imgx::Image out;
    int fmt = SPNG_FMT_RGBA8;
    if (ihdr.color_type == SPNG_COLOR_TYPE_INDEXED) {
      auto img = decodePaletted(c, ihdr);
      if (!img) return img;
      out = std::move(*img);
    } else {
      if (ihdr.bit_depth == 16) {
        out = imgx::NewNRGBA64(w, h);
        fmt = SPNG_FMT_RGBA16;
      } else if (ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE && !has_trns) {
        out = imgx::NewGray(w, h);
        fmt = SPNG_FMT_G8;
      } else if (ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR && !has_trns) {
        out = imgx::NewRGBA(w, h);  // opaque: straight and premultiplied agree
      } else {
        out = imgx::NewNRGBA(w, h);
      }
      if (int rc = spng_decode_image(c, out.pix.data(), out.pix.size(), fmt, SPNG_DECODE_TRNS)) {
        return Fail(pngError(rc));
      }
    }
    // Read on to the end so that a file cut after its pixel data, or with a
    // damaged chunk after it, fails like any other damaged file.
    if (int rc = spng_decode_chunks(c)) return Fail(pngError(rc));
    return out;
  } catch (const std::bad_alloc&) {
    return Fail("png: out of memory");
  }
}

}  // namespace velquor::upload
