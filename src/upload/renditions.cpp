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

std::string dominantColor(const imgx::Image& img) {
  const imgx::Image small = imgx::Scale(img, 8, 8);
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

}  // namespace velquor::upload
