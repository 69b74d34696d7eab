#include <cstdint>

#include "upload/codec.h"
#include "upload/upload.h"

namespace velquor::upload {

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

int qualityOf(double q) { return static_cast<int>(100 * q + 0.5); }

std::string encodeScaled(const imgx::Image& img, int limit, double q) {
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
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text = "#";
  for (unsigned s : sum) {
    const unsigned v = s / 64;  // at most 255: 64 bytes summed
    text += kHex[v >> 4];
    text += kHex[v & 15];
  }
  return text;
}

}  // namespace

std::string dominantColor(const imgx::Image& img) {
  return averageColor(imgx::Scale(img, kColorSide, kColorSide));
}

std::vector<std::string> encodeScaledMany(const imgx::Image& img,
                                          std::span<const RenditionSize> sizes,
                                          std::string* color) {
  // Sizes that need no scaling are encoded from the picture itself, as
  // encodeScaled does; the others, and the colour's 8 × 8, share one pass.
  std::vector<imgx::Size> scaled;
  std::vector<std::size_t> slot(sizes.size(), SIZE_MAX);
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const auto [nw, nh] = fit(img.Width(), img.Height(), sizes[i].limit);
    if (nw == img.Width() && nh == img.Height()) continue;
    slot[i] = scaled.size();
    scaled.push_back({nw, nh});
  }
  if (color != nullptr) scaled.push_back({kColorSide, kColorSide});
  std::vector<imgx::Image> made = imgx::ScaleMany(img, scaled);
  std::vector<std::string> out;
  out.reserve(sizes.size());
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const imgx::Image& src = slot[i] == SIZE_MAX ? img : made[slot[i]];
    out.push_back(encodeJPEG(src, qualityOf(sizes[i].q)));
    // Each scaled picture goes once it is encoded, so they are not all held.
    if (slot[i] != SIZE_MAX) made[slot[i]] = imgx::Image();
  }
  if (color != nullptr) *color = averageColor(made.back());
  return out;
}

}  // namespace velquor::upload
