// A scaled JPEG of a photo file made while the photo decodes. A 24-megapixel
// photo's planes take 36 MB, and fresh memory of that size costs more to
// fault in than the scaling itself; a band of rows stays in the cache.
#include <algorithm>
#include <new>

#include "upload/codec.h"
#include "upload/jpeg_decoder.h"
#include "upload/upload.h"

namespace velquor::upload {

namespace {

// The picture as the decoder writes it, one band at a time, into the same
// small image.
class JPEGBands final : public imgx::BandSource {
 public:
  explicit JPEGBands(JPEGDecoder& d) : d_(d), band_(d.NewImage(d.BandRows())) {
    band_.bounds.max_y = 0;  // nothing read yet
  }

  imgx::Rect Bounds() const override { return {0, 0, d_.Width(), d_.Height()}; }

  const imgx::Image* Band(int y) override {
    while (y >= band_.bounds.max_y) {
      if (!next()) return nullptr;
    }
    return &band_;
  }

  // Reads what the scaler did not need, then the end of the file: a photo
  // damaged below its last needed row still fails, as a whole decode would.
  // After a failure the decoder repeats its error here.
  Status Finish() {
    while (!d_.Done()) {
      if (auto st = next(); !st) return st;
    }
    return d_.Finish();
  }

 private:
  Status next() {
    const int first = d_.NextRow();
    band_.bounds.min_y = first;
    band_.bounds.max_y = first;
    if (auto st = d_.ReadBand(band_); !st) return st;
    band_.bounds.max_y = std::min(first + d_.BandRows(), d_.Height());
    return Ok();
  }

  JPEGDecoder& d_;
  imgx::Image band_;
};

Result<std::string> scaleWhileDecoding(JPEGDecoder& d, int nw, int nh, int quality) {
  if (auto st = d.Start(); !st) return Fail(st.error());
  JPEGBands bands(d);
  std::optional<imgx::Image> scaled = imgx::Scale(bands, nw, nh);
  if (auto st = bands.Finish(); !st) return Fail(st.error());
  if (!scaled) return Fail("jpeg: scaling stopped early");  // Finish would have said why
  return encodeJPEG(*scaled, quality);
}

}  // namespace

Result<std::string> decodeEncodeScaled(std::string_view bytes, int limit, double q) {
  try {
    if (sniff(bytes) == Format::kJPEG) {
      // A JPEG that does not open would not decode whole either.
      auto d = JPEGDecoder::Open(bytes);
      if (!d) return Fail(d.error());
      const auto [nw, nh] = fit((*d)->Width(), (*d)->Height(), limit);
      if (nw != (*d)->Width() || nh != (*d)->Height()) {
        return scaleWhileDecoding(**d, nw, nh, qualityOf(q));
      }
    }
    // Nothing to shrink, or not a JPEG: decode the whole picture.
    auto img = decode(bytes);
    if (!img) return Fail(img.error());
    return encodeScaled(*img, limit, q);
  } catch (const std::bad_alloc&) {
    return Fail("out of memory");
  }
}

}  // namespace velquor::upload
