// JPEG decoding through libjpeg. libjpeg reports failures by calling an
// error hook that must not return, so the hook long-jumps back to the
// function that started the libjpeg call. To keep that safe in C++, every
// object with a destructor lives in the heap-held Decoder, and the functions
// holding the jump target have no such locals of their own.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "upload/codec.h"

namespace velquor::upload {

namespace {

// A progressive file may hold any number of scans; a hostile one with
// thousands of tiny scans would keep the decoder busy for minutes.
constexpr int kMaxScans = 1000;

struct ErrorManager {
  jpeg_error_mgr pub;  // first, so libjpeg's pointer is also ours
  std::jmp_buf jump;
  char text[JMSG_LENGTH_MAX];
};

[[noreturn]] void jumpBack(j_common_ptr c) {
  auto* e = reinterpret_cast<ErrorManager*>(c->err);
  std::longjmp(e->jump, 1);
}

[[noreturn]] void onErrorExit(j_common_ptr c) {
  auto* e = reinterpret_cast<ErrorManager*>(c->err);
  (*c->err->format_message)(c, e->text);
  jumpBack(c);
}

// Warnings are libjpeg's way of saying that the data was damaged or cut
// short and that it filled the gap with grey. A half-grey picture must never
// pass for a decoded photo, so those warnings fail the decode. Only the two
// that describe harmless header oddities are let through.
void onEmitMessage(j_common_ptr c, int level) {
  if (level >= 0) return;  // trace output
  const int code = c->err->msg_code;
  if (code == JWRN_ADOBE_XFORM || code == JWRN_JFIF_MAJOR) return;
  onErrorExit(c);
}

// Never print: the program may have no console.
void onOutputMessage(j_common_ptr) {}

void onProgress(j_common_ptr c) {
  if (!c->is_decompressor) return;
  if (reinterpret_cast<j_decompress_ptr>(c)->input_scan_number > kMaxScans) {
    auto* e = reinterpret_cast<ErrorManager*>(c->err);
    std::snprintf(e->text, sizeof e->text, "more than %d scans", kMaxScans);
    jumpBack(c);
  }
}

enum class Layout { kGray, kYCbCrPlanes, kRGB, kCMYK };

struct Decoder {
  jpeg_decompress_struct cinfo{};
  ErrorManager err{};
  jpeg_progress_mgr progress{};
  std::vector<JSAMPROW> rows[3];
  Layout layout = Layout::kGray;

  Decoder() {
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = onErrorExit;
    err.pub.emit_message = onEmitMessage;
    err.pub.output_message = onOutputMessage;
    progress.progress_monitor = onProgress;
  }
  ~Decoder() { jpeg_destroy_decompress(&cinfo); }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  Error failure() const { return Error(std::string("jpeg: ") + err.text); }
};

// Called only from inside a function that has set the jump target.
void start(Decoder& d, std::string_view bytes) {
  jpeg_create_decompress(&d.cinfo);
  d.cinfo.progress = &d.progress;
  jpeg_mem_src(&d.cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&d.cinfo, TRUE);
}

bool planesFit(const jpeg_decompress_struct& c) {
  const jpeg_component_info* k = c.comp_info;
  return k[0].h_samp_factor == c.max_h_samp_factor && k[0].v_samp_factor == c.max_v_samp_factor &&
         k[1].h_samp_factor == k[2].h_samp_factor && k[1].v_samp_factor == k[2].v_samp_factor &&
         c.max_h_samp_factor % k[1].h_samp_factor == 0 &&
         c.max_v_samp_factor % k[1].v_samp_factor == 0;
}

// Chooses how the pixels come out. Colour photos come as Y'CbCr planes at
// their stored resolution (the scaler then takes each pixel's covering
// chroma sample, without the interpolation libjpeg would otherwise apply).
Status chooseLayout(Decoder& d) {
  jpeg_decompress_struct& c = d.cinfo;
  if (static_cast<std::int64_t>(c.image_width) * c.image_height > kMaxPixels) {
    return Fail(tooLarge(c.image_width, c.image_height));
  }
  c.do_fancy_upsampling = FALSE;
  switch (c.num_components) {
    case 1:
      c.out_color_space = JCS_GRAYSCALE;
      d.layout = Layout::kGray;
      return Ok();
    case 3:
      if (c.jpeg_color_space == JCS_YCbCr && planesFit(c)) {
        c.out_color_space = JCS_YCbCr;
        c.raw_data_out = TRUE;
        d.layout = Layout::kYCbCrPlanes;
      } else {
        c.out_color_space = JCS_EXT_RGBA;
        d.layout = Layout::kRGB;
      }
      return Ok();
    case 4:
      c.out_color_space = JCS_CMYK;
      d.layout = Layout::kCMYK;
      return Ok();
    default:
      return Fail("jpeg: unsupported number of components: " + std::to_string(c.num_components));
  }
}

// Prepares `out` and the row pointers once the decoder has started.
void allocate(Decoder& d, imgx::Image& out) {
  jpeg_decompress_struct& c = d.cinfo;
  const int w = static_cast<int>(c.output_width);
  const int h = static_cast<int>(c.output_height);
  switch (d.layout) {
    case Layout::kGray:
      out = imgx::NewGray(w, h);
      break;
    case Layout::kRGB:
      out = imgx::NewRGBA(w, h);
      break;
    case Layout::kCMYK:
      out = imgx::NewCMYK(w, h);
      break;
    case Layout::kYCbCrPlanes: {
      // libjpeg writes whole blocks of whole MCUs, so the planes are padded
      // to them; the bounds cover the picture only.
      const jpeg_component_info* k = c.comp_info;
      auto stride = [](const jpeg_component_info& ci) {
        const int blocks = static_cast<int>(ci.width_in_blocks);
        return (blocks + ci.h_samp_factor - 1) / ci.h_samp_factor * ci.h_samp_factor * DCTSIZE;
      };
      const int imcu_rows = static_cast<int>(c.total_iMCU_rows);
      out = imgx::NewYCbCr(w, h, c.max_h_samp_factor / k[1].h_samp_factor,
                           c.max_v_samp_factor / k[1].v_samp_factor, stride(k[0]),
                           imcu_rows * k[0].v_samp_factor * DCTSIZE, stride(k[1]),
                           imcu_rows * k[1].v_samp_factor * DCTSIZE);
      for (int ci = 0; ci < 3; ++ci) d.rows[ci].resize(k[ci].v_samp_factor * DCTSIZE);
      return;
    }
  }
  d.rows[0].resize(h);
  for (int y = 0; y < h; ++y)
    d.rows[0][y] = out.pix.data() + static_cast<std::size_t>(y) * out.stride;
}

// Points the per-component row arrays at iMCU row `r` of the planes.
void pointAtPlanes(Decoder& d, imgx::Image& out, int r) {
  std::uint8_t* planes[3] = {out.pix.data(), out.cb.data(), out.cr.data()};
  const int strides[3] = {out.stride, out.c_stride, out.c_stride};
  for (int ci = 0; ci < 3; ++ci) {
    const std::size_t n = d.rows[ci].size();
    for (std::size_t k = 0; k < n; ++k) {
      d.rows[ci][k] = planes[ci] + (static_cast<std::size_t>(r) * n + k) * strides[ci];
    }
  }
}

Status readHeader(Decoder& d, std::string_view bytes) {
  if (setjmp(d.err.jump)) return Fail(d.failure());
  start(d, bytes);
  return Ok();
}

// The libjpeg calls of a whole decode. Returns false after a libjpeg failure.
bool readPixels(Decoder& d, imgx::Image& out) {
  if (setjmp(d.err.jump)) return false;
  jpeg_start_decompress(&d.cinfo);
  allocate(d, out);
  jpeg_decompress_struct& c = d.cinfo;
  if (d.layout == Layout::kYCbCrPlanes) {
    const JDIMENSION lines = static_cast<JDIMENSION>(c.max_v_samp_factor * DCTSIZE);
    for (int r = 0; c.output_scanline < c.output_height; ++r) {
      pointAtPlanes(d, out, r);
      JSAMPARRAY planes[3] = {d.rows[0].data(), d.rows[1].data(), d.rows[2].data()};
      jpeg_read_raw_data(&c, planes, lines);
    }
  } else {
    while (c.output_scanline < c.output_height) {
      jpeg_read_scanlines(&c, d.rows[0].data() + c.output_scanline,
                          c.output_height - c.output_scanline);
    }
  }
  jpeg_finish_decompress(&c);
  return true;
}

}  // namespace

Result<ImageSize> decodeJPEGHeader(std::string_view bytes) {
  // The size is in the frame header (SOFn), which comes before the tables
  // and the scans that follow it; nothing after it needs to be intact.
  auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  if (bytes.size() < 2 || at(0) != 0xFF || at(1) != 0xD8) return Fail("jpeg: not a JPEG file");
  std::size_t p = 2;
  for (;;) {
    if (p >= bytes.size() || at(p) != 0xFF) return Fail("jpeg: no frame header");
    while (p < bytes.size() && at(p) == 0xFF) ++p;  // fill bytes
    if (p >= bytes.size()) return Fail("jpeg: no frame header");
    const std::uint8_t marker = at(p++);
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA || marker == 0x00) {
      return Fail("jpeg: no frame header");
    }
    if (p + 2 > bytes.size()) return Fail("jpeg: no frame header");
    const std::size_t len = static_cast<std::size_t>(at(p)) << 8 | at(p + 1);
    if (len < 2 || p + len > bytes.size()) return Fail("jpeg: no frame header");
    const bool frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (len < 8) return Fail("jpeg: bad frame header");
      const int h = at(p + 3) << 8 | at(p + 4);
      const int w = at(p + 5) << 8 | at(p + 6);
      if (w == 0 || h == 0) return Fail("jpeg: empty image");
      return ImageSize{w, h};
    }
    p += len;
  }
}

Result<imgx::Image> decodeJPEG(std::string_view bytes) {
  try {
    auto d = std::make_unique<Decoder>();
    if (auto st = readHeader(*d, bytes); !st) return Fail(st.error());
    // libjpeg quietly accepts some broken segment lengths (an APPn length of
    // 0, say) that our header walk rejects. Such a file is corrupt, and a
    // picture whose size the header reader can't confirm must not decode.
    auto size = decodeJPEGHeader(bytes);
    if (!size) return Fail(size.error());
    if (size->Width != static_cast<int>(d->cinfo.image_width) ||
        size->Height != static_cast<int>(d->cinfo.image_height)) {
      return Fail("jpeg: frame header disagrees with the decoder");
    }
    if (auto st = chooseLayout(*d); !st) return Fail(st.error());
    imgx::Image out;
    if (!readPixels(*d, out)) return Fail(d->failure());
    if (d->layout == Layout::kCMYK && d->cinfo.saw_Adobe_marker) {
      // Adobe's CMYK files store the ink amounts inverted.
      for (std::uint8_t& v : out.pix) v = static_cast<std::uint8_t>(255 - v);
    }
    return out;
  } catch (const std::bad_alloc&) {
    return Fail("jpeg: out of memory");
  }
}

}  // namespace velquor::upload
