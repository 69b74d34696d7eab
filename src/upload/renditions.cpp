/*
 * Turns a decoded picture into JPEG renditions no larger than a side limit, plus a "#rrggbb"
 * average colour. fit picks each target size and qualityOf the libjpeg quality. encodeScaledMany
 * encodes sizes that need no scaling straight from the picture. It feeds every scaled size, and
 * the colour's 8 × 8, from one ScaleToSinks pass into row-fed JPEGWriters.
 */
#include <cstdint>
#include <cstring>
#include <memory>

#include "base/hex.h"
#include "upload/codec.h"
#include "upload/jpeg_writer.h"
#include "upload/upload.h"

namespace velquor::upload {

// The longer side becomes limit and the other keeps the ratio, rounded down: 4000 × 3000 at limit
// 1200 gives 1200 × 900. A 5000 × 1 picture at limit 1000 gives 1000 × 0, which is lifted to 1000
// × 1.
std::pair<int, int> fit(int w, int h, int limit) {
  if (w <= limit && h <= limit) return {w, h};  // never enlarged
  int nw = limit;
  int nh = limit;
  if (h <= w) {
    nh = static_cast<int>(static_cast<double>(h) * limit / w);
  } else {
    nw = static_cast<int>(static_cast<double>(w) * limit / h);
  }
  return {nw < 1 ? 1 : nw, nh < 1 ? 1 : nh};
}

// Adding 0.5 before truncating rounds a non-negative q to the nearest step: 0.854 gives 85.9,
// which becomes 85.
int qualityOf(double q) { return static_cast<int>(100 * q + 0.5); }

Result<std::string> encodeScaled(const imgx::Image& img, int limit, double q) {
  const auto [nw, nh] = fit(img.Width(), img.Height(), limit);
  const int quality = qualityOf(q);
  if (nw == img.Width() && nh == img.Height()) return encodeJPEG(img, quality);
  return encodeJPEG(imgx::Scale(img, nw, nh), quality);
}

namespace {

constexpr int kColorSide = 8;

// "#rrggbb" of the average colour of an 8 × 8 picture.
std::string averageColor(const imgx::Image& small) {
  unsigned sum[3] = {0, 0, 0};
  for (std::size_t i = 0; i < small.pix.size(); i += 4) {
    for (int c = 0; c < 3; ++c) sum[c] += small.pix[i + c];
  }
  std::string text = "#";
  for (unsigned s : sum) {
    hex::Append(text, static_cast<std::uint8_t>(s / 64));  // at most 255: 64 bytes summed
  }
  return text;
}

}  // namespace

std::string dominantColor(const imgx::Image& img) {
  return averageColor(imgx::Scale(img, kColorSide, kColorSide));
}

Result<std::vector<std::string>> encodeScaledMany(const imgx::Image& img,
                                                  std::span<const RenditionSize> sizes,
                                                  std::string* color) {
  // Sizes that need no scaling are encoded from the picture itself, as
  // encodeScaled does. The others, and the colour's 8 × 8, share one pass
  // over the picture whose rows go straight into their encoders.
  std::vector<std::string> out(sizes.size());
  // writers is indexed like sizes and stays null for sizes encoded directly. scaled and sinks are
  // parallel lists in push order, with the colour's entry last.
  std::vector<std::unique_ptr<JPEGWriter>> writers(sizes.size());
  std::vector<imgx::Size> scaled;
  std::vector<imgx::RowSink> sinks;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const auto [nw, nh] = fit(img.Width(), img.Height(), sizes[i].limit);
    const int quality = qualityOf(sizes[i].q);
    if (nw == img.Width() && nh == img.Height()) {
      auto jpeg = encodeJPEG(img, quality);
      if (!jpeg) return Fail(jpeg.error());
      out[i] = std::move(*jpeg);
      continue;
    }
    // Scaled pictures are always colour, as Scale's are.
    writers[i] = std::make_unique<JPEGWriter>(nw, nh, false, quality);
    scaled.push_back({nw, nh});
    // WriteRow keeps a failure inside the writer instead of returning it, so any encoding failure
    // surfaces only at Finish below.
    sinks.emplace_back([w = writers[i].get()](const std::uint8_t* row) { w->WriteRow(row); });
  }
  imgx::Image small;
  if (color != nullptr) {
    small = imgx::NewRGBA(kColorSide, kColorSide);
    scaled.push_back({kColorSide, kColorSide});
    // y counts the rows received so far, so each row lands below the one before it as ScaleToSinks
    // hands them over.
    sinks.emplace_back([&small, y = 0](const std::uint8_t* row) mutable {
      std::memcpy(small.pix.data() + static_cast<std::size_t>(y++) * small.stride, row,
                  static_cast<std::size_t>(small.stride));
    });
  }
  imgx::ScaleToSinks(img, scaled, sinks);
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    if (!writers[i]) continue;
    auto jpeg = writers[i]->Finish();
    if (!jpeg) return Fail(jpeg.error());
    out[i] = std::move(*jpeg);
  }
  if (color != nullptr) *color = averageColor(small);
  return out;
}

}  // namespace velquor::upload
