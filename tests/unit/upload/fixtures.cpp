/*
 * Builds small test images in memory and takes JPEG files apart. makeJpeg runs libjpeg compression
 * into a malloc'd buffer. Its error handler longjmps back into compress, so a fatal libjpeg error
 * becomes a false return and then an exception, after cleanup has run. makePng sets the libspng
 * header, palette and tRNS chunks, then encodes into a buffer. pattern makes interleaved gradient
 * samples to feed either encoder. jpegSegments walks the length-prefixed marker segments from SOI
 * up to the first SOS.
 */
#include "fixtures.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <jpeglib.h>
#include <spng.h>

namespace velquor::upload::testing {

namespace {

// pub must stay the first member: libjpeg hands back a pointer to it, and onError casts that
// pointer to Fatal to reach jump.
struct Fatal {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

// Jumps back to the setjmp in compress, so a libjpeg fatal error does not fall through to a
// handler that returns.
[[noreturn]] void onError(j_common_ptr c) {
  std::longjmp(reinterpret_cast<Fatal*>(c->err)->jump, 1);
}

bool compress(jpeg_compress_struct& c, Fatal& err, const JpegSpec& s, const std::uint8_t* px,
              unsigned char** out, unsigned long* size) {
  // setjmp returns 0 on the way in; a nonzero return means onError fired midway, and the caller
  // still destroys c and frees the buffer.
  if (setjmp(err.jump)) return false;
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, out, size);
  c.image_width = s.width;
  c.image_height = s.height;
  // kYCbCr and kRGB both take RGB samples and differ only in the stored colour space chosen below;
  // kCMYK and kYCCK likewise both take four ink samples.
  switch (s.layout) {
    case JpegLayout::kGray:
      c.input_components = 1;
      c.in_color_space = JCS_GRAYSCALE;
      break;
    case JpegLayout::kYCbCr:
    case JpegLayout::kRGB:
      c.input_components = 3;
      c.in_color_space = JCS_RGB;
      break;
    case JpegLayout::kCMYK:
    case JpegLayout::kYCCK:
      c.input_components = 4;
      c.in_color_space = JCS_CMYK;
      break;
  }
  // jpeg_set_defaults derives the stored colour space and sampling from in_color_space, so the
  // overrides that follow must come after it.
  jpeg_set_defaults(&c);
  if (s.layout == JpegLayout::kRGB) jpeg_set_colorspace(&c, JCS_RGB);
  if (s.layout == JpegLayout::kYCCK) jpeg_set_colorspace(&c, JCS_YCCK);
  jpeg_set_quality(&c, s.quality, TRUE);
  // Only the first component's factors change, and the others keep 1 × 1; h_samp 2 with v_samp 1
  // gives 4:2:2. A one-component gray image skips this.
  if (c.num_components >= 3) {
    c.comp_info[0].h_samp_factor = s.h_samp;
    c.comp_info[0].v_samp_factor = s.v_samp;
  }
  // Set after jpeg_set_colorspace, which also decides this flag, so the spec has the last word.
  c.write_Adobe_marker = s.adobe ? TRUE : FALSE;
  if (s.progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  // The pixels must hold width × height × components bytes; for example, 300 × 200 RGB is 180,000.
  const int stride = s.width * c.input_components;
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<std::uint8_t*>(px) + c.next_scanline * stride;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  return true;
}

}  // namespace

std::string makeJpeg(const JpegSpec& spec, const std::vector<std::uint8_t>& pixels) {
  jpeg_compress_struct c{};
  Fatal err{};
  // The handler is installed before compress reaches jpeg_create_compress, so errors raised from
  // then on land in onError.
  c.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = onError;
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const bool ok = compress(c, err, spec, pixels.data(), &out, &size);
  // Runs on success and on failure alike; the jump buffer belongs to c's lifetime, which ends
  // here.
  jpeg_destroy_compress(&c);
  // On failure any partial output is still copied and freed before the throw, so the buffer is
  // released on both paths.
  std::string bytes(reinterpret_cast<char*>(out), size);
  std::free(out);
  if (!ok) throw std::runtime_error("test JPEG could not be written");
  return bytes;
}

std::vector<std::uint8_t> pattern(int w, int h, int channels) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * channels);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < channels; ++c) {
        // The x ramp grows with the channel and the y ramp is weighted 3 − c % 3, and the sum is
        // quartered. For w = h = 300, the bottom-right pixel gives 255 on channels 0 to 2, while
        // channel 3 gives (1020 + 765) / 4 = 446, kept as 446 & 255 = 190. max(…, 1) avoids
        // division by zero when a side is 1.
        const int v =
            (x * 255 / std::max(w - 1, 1) * (c + 1) + y * 255 / std::max(h - 1, 1) * (3 - c % 3)) /
            4;
        px[(static_cast<std::size_t>(y) * w + x) * channels + c] =
            static_cast<std::uint8_t>(v & 255);
      }
    }
  }
  return px;
}

std::string makePng(const PngSpec& s, const std::vector<std::uint8_t>& rows) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  // The encoder keeps the file in its own buffer, which is fetched after encoding.
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = s.width;
  ihdr.height = s.height;
  ihdr.color_type = static_cast<std::uint8_t>(s.color_type);
  ihdr.bit_depth = static_cast<std::uint8_t>(s.bit_depth);
  ihdr.interlace_method = s.interlaced ? 1 : 0;
  spng_set_ihdr(ctx, &ihdr);
  if (!s.palette.empty()) {
    spng_plte plte{};
    // Each entry takes three bytes; leftover bytes are dropped.
    plte.n_entries = static_cast<std::uint32_t>(s.palette.size() / 3);
    for (std::uint32_t i = 0; i < plte.n_entries; ++i) {
      plte.entries[i] = {s.palette[3 * i], s.palette[3 * i + 1], s.palette[3 * i + 2], 0};
    }
    spng_set_plte(ctx, &plte);
  }
  if (!s.trns.empty()) {
    spng_trns trns{};
    // Type 3 takes one alpha byte per palette entry. Gray (type 0) takes one big-endian 16-bit
    // sample, so {0x01, 0x02} gives 0x0102. Any other type reads three such samples from six
    // bytes.
    if (s.color_type == 3) {
      trns.n_type3_entries = static_cast<std::uint32_t>(s.trns.size());
      for (std::size_t i = 0; i < s.trns.size(); ++i) trns.type3_alpha[i] = s.trns[i];
    } else if (s.color_type == 0) {
      trns.gray = static_cast<std::uint16_t>(s.trns[0] << 8 | s.trns[1]);
    } else {
      trns.red = static_cast<std::uint16_t>(s.trns[0] << 8 | s.trns[1]);
      trns.green = static_cast<std::uint16_t>(s.trns[2] << 8 | s.trns[3]);
      trns.blue = static_cast<std::uint16_t>(s.trns[4] << 8 | s.trns[5]);
    }
    spng_set_trns(ctx, &trns);
  }
  // 16-bit rows are given in the file's big-endian order (SPNG_FMT_RAW);
  // libspng takes the other depths in its SPNG_FMT_PNG layout.
  const int fmt = s.bit_depth == 16 ? SPNG_FMT_RAW : SPNG_FMT_PNG;
  // FINALIZE ends the stream, so the fetched buffer is a complete file.
  int rc = spng_encode_image(ctx, rows.data(), rows.size(), fmt, SPNG_ENCODE_FINALIZE);
  std::string bytes;
  if (rc == 0) {
    std::size_t len = 0;
    int err = 0;
    // The caller owns the returned buffer and releases it with free.
    void* buf = spng_get_png_buffer(ctx, &len, &err);
    if (buf != nullptr) {
      bytes.assign(static_cast<char*>(buf), len);
      std::free(buf);
    }
    // A failed buffer fetch also ends in the exception below.
    rc = err;
  }
  spng_ctx_free(ctx);
  if (rc != 0)
    throw std::runtime_error(std::string("test PNG could not be written: ") + spng_strerror(rc));
  return bytes;
}

std::vector<Segment> jpegSegments(const std::string& jpeg) {
  std::vector<Segment> out;
  if (jpeg.size() < 4 || static_cast<std::uint8_t>(jpeg[0]) != 0xFF ||
      static_cast<std::uint8_t>(jpeg[1]) != 0xD8) {
    return {};
  }
  std::size_t p = 2;
  // Each segment is FF, a marker byte and a big-endian length that counts its own two bytes; DQT
  // FF DB 00 43 gives a 65-byte body.
  while (p + 4 <= jpeg.size()) {
    // Any other byte where a segment should start yields an empty result.
    if (static_cast<std::uint8_t>(jpeg[p]) != 0xFF) return {};
    const std::uint8_t marker = static_cast<std::uint8_t>(jpeg[p + 1]);
    const std::size_t len =
        static_cast<std::uint8_t>(jpeg[p + 2]) << 8 | static_cast<std::uint8_t>(jpeg[p + 3]);
    // A length below 2 cannot cover its own field, and one that runs past the end means a
    // truncated file; both give an empty result.
    if (len < 2 || p + 2 + len > jpeg.size()) return {};
    out.push_back({marker, jpeg.substr(p + 4, len - 2)});
    p += 2 + len;
    // Entropy-coded data follows SOS without a length, so the walk stops here.
    if (marker == 0xDA) break;
  }
  // The scan data in between is skipped, and only trailing FF D9 bytes add EOI.
  if (jpeg.size() >= 2 && jpeg.substr(jpeg.size() - 2) == "\xFF\xD9") out.push_back({0xD9, {}});
  return out;
}

}  // namespace velquor::upload::testing
