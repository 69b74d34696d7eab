// JPEG encoding through libjpeg: baseline, one scan, standard Huffman
// tables, no application segments, so a rendition carries no metadata at
// all. Failures inside libjpeg (only out-of-memory is possible with valid
// input) long-jump back as in the decoder; see jpeg_decode.cpp.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "imgx/resize.h"
#include "upload/upload.h"

namespace velquor::upload {

namespace {

struct ErrorManager {
  jpeg_error_mgr pub;  // first, so libjpeg's pointer is also ours
  std::jmp_buf jump;
};

[[noreturn]] void onErrorExit(j_common_ptr c) {
  std::longjmp(reinterpret_cast<ErrorManager*>(c->err)->jump, 1);
}
void onEmitMessage(j_common_ptr, int) {}
void onOutputMessage(j_common_ptr) {}

struct Encoder {
  jpeg_compress_struct cinfo{};
  ErrorManager err{};
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  std::vector<std::uint8_t> row;

  Encoder() {
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = onErrorExit;
    err.pub.emit_message = onEmitMessage;
    err.pub.output_message = onOutputMessage;
  }
  ~Encoder() {
    jpeg_destroy_compress(&cinfo);
    std::free(out);
  }
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;
};

// The libjpeg calls of one encode; false after a libjpeg failure.
bool run(Encoder& e, const imgx::Image& img, int quality) {
  if (setjmp(e.err.jump)) return false;
  jpeg_compress_struct& c = e.cinfo;
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, &e.out, &e.out_size);
  const bool gray = img.kind == imgx::Kind::kGray;
  c.image_width = static_cast<JDIMENSION>(img.Width());
  c.image_height = static_cast<JDIMENSION>(img.Height());
  // Premultiplied R, G, B with the fourth byte ignored: transparent parts
  // come out black.
  c.input_components = gray ? 1 : 4;
  c.in_color_space = gray ? JCS_GRAYSCALE : JCS_EXT_RGBX;
  // Defaults: Y'CbCr with 2 × 2 luma sampling (4:2:0) for colour, the
  // standard Huffman tables, no optimisation, baseline, one scan.
  jpeg_set_defaults(&c);
  c.write_JFIF_header = FALSE;
  c.write_Adobe_marker = FALSE;
  c.optimize_coding = FALSE;
  c.dct_method = JDCT_ISLOW;
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  const imgx::Rect& b = img.bounds;
  const bool direct = gray || img.kind == imgx::Kind::kRGBA;
  while (c.next_scanline < c.image_height) {
    const int y = static_cast<int>(c.next_scanline);
    JSAMPROW row;
    if (direct) {
      row = const_cast<std::uint8_t*>(img.pix.data()) + img.Offset(b.min_x, b.min_y + y);
    } else {
      imgx::readRowBytes(img, b, y, e.row.data());
      row = e.row.data();
    }
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  return true;
}

}  // namespace

std::string encodeJPEG(const imgx::Image& img, int quality) {
  if (img.Width() <= 0 || img.Height() <= 0) return {};
  quality = quality < 1 ? 1 : (quality > 100 ? 100 : quality);
  try {
    auto e = std::make_unique<Encoder>();
    e->row.resize(static_cast<std::size_t>(img.Width()) * 4);
    if (!run(*e, img, quality)) return {};
    return std::string(reinterpret_cast<const char*>(e->out), e->out_size);
  } catch (const std::bad_alloc&) {
    return {};
  }
}

}  // namespace velquor::upload
