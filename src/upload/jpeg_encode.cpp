// JPEG encoding through libjpeg: baseline, one scan, standard Huffman
// tables, no application segments, so a rendition carries no metadata at
// all. Failures inside libjpeg (only out-of-memory is possible with valid
// input) long-jump back; see jpeg_errors.h.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "imgx/resize.h"
#include "upload/jpeg_errors.h"
#include "upload/jpeg_writer.h"
#include "upload/upload.h"

namespace velquor::upload {

namespace {

// The encoder's only warnings concern odd settings, and ours are fixed.
void ignoreWarning(j_common_ptr, int) {}

}  // namespace

struct JPEGWriter::State {
  jpeg_compress_struct cinfo{};
  JPEGErrors err{};
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  bool failed = false;

  State() { cinfo.err = useJPEGErrors(err, ignoreWarning); }
  ~State() {
    jpeg_destroy_compress(&cinfo);
    std::free(out);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;
};

namespace {

using State = JPEGWriter::State;

// The functions holding the jump targets, one step of libjpeg each.
bool startCall(State& s, int width, int height, bool gray, int quality) {
  if (setjmp(s.err.jump)) return false;
  jpeg_compress_struct& c = s.cinfo;
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, &s.out, &s.out_size);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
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
  return true;
}

bool writeCall(State& s, const std::uint8_t* row) {
  if (setjmp(s.err.jump)) return false;
  JSAMPROW rows[1] = {const_cast<std::uint8_t*>(row)};
  jpeg_write_scanlines(&s.cinfo, rows, 1);
  return true;
}

bool finishCall(State& s) {
  if (setjmp(s.err.jump)) return false;
  jpeg_finish_compress(&s.cinfo);
  return true;
}

}  // namespace

JPEGWriter::JPEGWriter(int width, int height, bool gray, int quality)
    : s_(std::make_unique<State>()) {
  quality = quality < 1 ? 1 : (quality > 100 ? 100 : quality);
  s_->failed = !startCall(*s_, width, height, gray, quality);
}

JPEGWriter::~JPEGWriter() = default;

void JPEGWriter::WriteRow(const std::uint8_t* row) {
  if (!s_->failed) s_->failed = !writeCall(*s_, row);
}

Result<std::string> JPEGWriter::Finish() {
  if (s_->failed || !finishCall(*s_)) return Fail(std::string("jpeg: ") + s_->err.text);
  return std::string(reinterpret_cast<const char*>(s_->out), s_->out_size);
}

Result<std::string> encodeJPEG(const imgx::Image& img, int quality) {
  if (img.Width() <= 0 || img.Height() <= 0) return Fail("jpeg: empty image");
  try {
    const bool gray = img.kind == imgx::Kind::kGray;
    JPEGWriter w(img.Width(), img.Height(), gray, quality);
    const imgx::Rect& b = img.bounds;
    const bool direct = gray || img.kind == imgx::Kind::kRGBA;
    std::vector<std::uint8_t> row(direct ? 0 : static_cast<std::size_t>(img.Width()) * 4);
    for (int y = 0; y < img.Height(); ++y) {
      if (direct) {
        w.WriteRow(img.pix.data() + img.Offset(b.min_x, b.min_y + y));
      } else {
        imgx::readRowBytes(img, b, y, row.data());
        w.WriteRow(row.data());
      }
    }
    return w.Finish();
  } catch (const std::bad_alloc&) {
    return Fail("jpeg: out of memory");
  }
}

}  // namespace velquor::upload
