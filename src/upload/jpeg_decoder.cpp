// Failures inside libjpeg long-jump back (see jpeg_errors.h): every object
// with a destructor lives in the heap-held State.
#include "upload/jpeg_decoder.h"
#include "upload/jpeg_errors.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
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

// Rows per band when libjpeg hands out scanlines rather than planes.
constexpr int kScanlineBand = 16;

// Warnings are libjpeg's way of saying that the data was damaged or cut
// short and that it filled the gap with grey. A half-grey picture must never
// pass for a decoded photo, so those warnings fail the decode. Only the two
// that describe harmless header oddities are let through.
void onEmitMessage(j_common_ptr c, int level) {
  if (level >= 0) return;  // trace output
  const int code = c->err->msg_code;
  if (code == JWRN_ADOBE_XFORM || code == JWRN_JFIF_MAJOR) return;
  failWithMessage(c);
}

void onProgress(j_common_ptr c) {
  if (!c->is_decompressor) return;
  if (reinterpret_cast<j_decompress_ptr>(c)->input_scan_number > kMaxScans) {
    auto* e = reinterpret_cast<JPEGErrors*>(c->err);
    std::snprintf(e->text, sizeof e->text, "more than %d scans", kMaxScans);
    jumpBack(c);
  }
}

enum class Layout { kGray, kYCbCrPlanes, kRGB, kCMYK };

bool planesFit(const jpeg_decompress_struct& c) {
  const jpeg_component_info* k = c.comp_info;
  return k[0].h_samp_factor == c.max_h_samp_factor && k[0].v_samp_factor == c.max_v_samp_factor &&
         k[1].h_samp_factor == k[2].h_samp_factor && k[1].v_samp_factor == k[2].v_samp_factor &&
         c.max_h_samp_factor % k[1].h_samp_factor == 0 &&
         c.max_v_samp_factor % k[1].v_samp_factor == 0;
}

}  // namespace

struct JPEGDecoder::State {
  jpeg_decompress_struct cinfo{};
  JPEGErrors err{};
  jpeg_progress_mgr progress{};
  std::vector<JSAMPROW> rows[3];
  Layout layout = Layout::kGray;
  bool failed = false;

  State() {
    cinfo.err = useJPEGErrors(err, onEmitMessage);
    progress.progress_monitor = onProgress;
  }
  ~State() { jpeg_destroy_decompress(&cinfo); }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  Error failure() const { return Error(std::string("jpeg: ") + err.text); }
};

namespace {

using State = JPEGDecoder::State;

// The functions holding the jump targets, one libjpeg call each.
bool readHeaderCall(State& s, std::string_view bytes) {
  if (setjmp(s.err.jump)) return false;
  jpeg_create_decompress(&s.cinfo);
  s.cinfo.progress = &s.progress;
  jpeg_mem_src(&s.cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&s.cinfo, TRUE);
  return true;
}

bool startCall(State& s) {
  if (setjmp(s.err.jump)) return false;
  jpeg_start_decompress(&s.cinfo);
  return true;
}

bool readRawCall(State& s, JDIMENSION lines) {
  if (setjmp(s.err.jump)) return false;
  JSAMPARRAY planes[3] = {s.rows[0].data(), s.rows[1].data(), s.rows[2].data()};
  jpeg_read_raw_data(&s.cinfo, planes, lines);
  return true;
}

bool readScanlinesCall(State& s, JDIMENSION lines) {
  if (setjmp(s.err.jump)) return false;
  JDIMENSION done = 0;
  while (done < lines) done += jpeg_read_scanlines(&s.cinfo, s.rows[0].data() + done, lines - done);
  return true;
}

bool finishCall(State& s) {
  if (setjmp(s.err.jump)) return false;
  jpeg_finish_decompress(&s.cinfo);
  return true;
}

// Chooses how the pixels come out. Colour photos come as Y'CbCr planes at
// their stored resolution (the scaler then takes each pixel's covering
// chroma sample, without the interpolation libjpeg would otherwise apply).
Status chooseLayout(State& s) {
  jpeg_decompress_struct& c = s.cinfo;
  if (auto st = checkSize(c.image_width, c.image_height); !st) return st;
  c.do_fancy_upsampling = FALSE;
  switch (c.num_components) {
    case 1:
      c.out_color_space = JCS_GRAYSCALE;
      s.layout = Layout::kGray;
      return Ok();
    case 3:
      if (c.jpeg_color_space == JCS_YCbCr && planesFit(c)) {
        c.out_color_space = JCS_YCbCr;
        c.raw_data_out = TRUE;
        s.layout = Layout::kYCbCrPlanes;
      } else {
        c.out_color_space = JCS_EXT_RGBA;
        s.layout = Layout::kRGB;
      }
      return Ok();
    case 4:
      c.out_color_space = JCS_CMYK;
      s.layout = Layout::kCMYK;
      return Ok();
    default:
      return Fail("jpeg: unsupported number of components: " + std::to_string(c.num_components));
  }
}

}  // namespace

JPEGDecoder::JPEGDecoder(std::unique_ptr<State> s) : s_(std::move(s)) {}
JPEGDecoder::~JPEGDecoder() = default;

Result<std::unique_ptr<JPEGDecoder>> JPEGDecoder::Open(std::string_view bytes) {
  try {
    auto s = std::make_unique<State>();
    if (!readHeaderCall(*s, bytes)) return Fail(s->failure());
    // libjpeg quietly accepts some broken segment lengths (an APPn length of
    // 0, say) that our header walk rejects. Such a file is corrupt, and a
    // picture whose size the header reader can't confirm must not decode.
    auto size = decodeJPEGHeader(bytes);
    if (!size) return Fail(size.error());
    if (size->Width != static_cast<int>(s->cinfo.image_width) ||
        size->Height != static_cast<int>(s->cinfo.image_height)) {
      return Fail("jpeg: frame header disagrees with the decoder");
    }
    if (auto st = chooseLayout(*s); !st) return Fail(st.error());
    return std::unique_ptr<JPEGDecoder>(new JPEGDecoder(std::move(s)));
  } catch (const std::bad_alloc&) {
    return Fail("jpeg: out of memory");
  }
}

int JPEGDecoder::Width() const { return static_cast<int>(s_->cinfo.image_width); }
int JPEGDecoder::Height() const { return static_cast<int>(s_->cinfo.image_height); }

int JPEGDecoder::BandRows() const {
  // Raw planes come a whole row of MCUs at a time, never less.
  if (s_->layout == Layout::kYCbCrPlanes) return s_->cinfo.max_v_samp_factor * DCTSIZE;
  return kScanlineBand;
}

int JPEGDecoder::NextRow() const { return static_cast<int>(s_->cinfo.output_scanline); }

bool JPEGDecoder::Done() const { return s_->cinfo.output_scanline >= s_->cinfo.output_height; }

imgx::Image JPEGDecoder::NewImage(int rows) const {
  const jpeg_decompress_struct& c = s_->cinfo;
  const int w = Width();
  switch (s_->layout) {
    case Layout::kGray:
      return imgx::NewGray(w, rows);
    case Layout::kRGB:
      return imgx::NewRGBA(w, rows);
    case Layout::kCMYK:
      return imgx::NewCMYK(w, rows);
    case Layout::kYCbCrPlanes:
      break;
  }
  // libjpeg writes whole blocks of whole MCUs, so the planes are padded to
  // them; the bounds cover the picture's rows only.
  const jpeg_component_info* k = c.comp_info;
  auto stride = [](const jpeg_component_info& ci) {
    const int blocks = static_cast<int>(ci.width_in_blocks);
    return (blocks + ci.h_samp_factor - 1) / ci.h_samp_factor * ci.h_samp_factor * DCTSIZE;
  };
  const int band = BandRows();
  const int bands = (rows + band - 1) / band;
  return imgx::NewYCbCr(w, rows, c.max_h_samp_factor / k[1].h_samp_factor,
                        c.max_v_samp_factor / k[1].v_samp_factor, stride(k[0]),
                        bands * k[0].v_samp_factor * DCTSIZE, stride(k[1]),
                        bands * k[1].v_samp_factor * DCTSIZE);
}

Status JPEGDecoder::Start() {
  if (!startCall(*s_)) {
    s_->failed = true;
    return Fail(s_->failure());
  }
  return Ok();
}

Status JPEGDecoder::ReadBand(imgx::Image& img) {
  State& s = *s_;
  if (s.failed) return Fail(s.failure());
  jpeg_decompress_struct& c = s.cinfo;
  const int first = static_cast<int>(c.output_scanline);
  const int lines = std::min(BandRows(), Height() - first);
  const std::size_t at = static_cast<std::size_t>(first - img.bounds.min_y);
  bool ok = false;
  if (s.layout == Layout::kYCbCrPlanes) {
    // Each component's rows of this band, in its own plane.
    std::uint8_t* planes[3] = {img.pix.data(), img.cb.data(), img.cr.data()};
    const int strides[3] = {img.stride, img.c_stride, img.c_stride};
    for (int ci = 0; ci < 3; ++ci) {
      const int n = c.comp_info[ci].v_samp_factor * DCTSIZE;
      const std::size_t top = at / static_cast<std::size_t>(BandRows()) * n;
      s.rows[ci].resize(static_cast<std::size_t>(n));
      for (int k = 0; k < n; ++k) {
        s.rows[ci][k] = planes[ci] + (top + static_cast<std::size_t>(k)) * strides[ci];
      }
    }
    ok = readRawCall(s, static_cast<JDIMENSION>(BandRows()));
  } else {
    s.rows[0].resize(static_cast<std::size_t>(lines));
    for (int k = 0; k < lines; ++k) {
      s.rows[0][k] = img.pix.data() + (at + static_cast<std::size_t>(k)) * img.stride;
    }
    ok = readScanlinesCall(s, static_cast<JDIMENSION>(lines));
  }
  if (!ok) {
    s.failed = true;
    return Fail(s.failure());
  }
  if (s.layout == Layout::kCMYK && c.saw_Adobe_marker) {
    // Adobe's CMYK files store the ink amounts inverted.
    std::uint8_t* p = img.pix.data() + at * img.stride;
    const std::size_t n = static_cast<std::size_t>(lines) * img.stride;
    for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(255 - p[i]);
  }
  return Ok();
}

Status JPEGDecoder::Finish() {
  if (s_->failed || !finishCall(*s_)) {
    s_->failed = true;
    return Fail(s_->failure());
  }
  return Ok();
}

}  // namespace velquor::upload
