// The pieces of the scaler, visible to its tests. Everything here follows a
// fixed arithmetic (64-bit weights rounded to 32 bits, 32-bit products and
// sums in list order) so that every build gives the same bytes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "imgx/imgx.h"

namespace velquor::imgx {

// One term of a weighted sum: a source index within 0 … n − 1 and its weight.
struct tap {
  int idx;
  float w;
};

// For each target index the taps in increasing order of source position,
// stored back to back.
class WeightTable {
 public:
  int size() const { return static_cast<int>(start_.size()) - 1; }
  std::span<const tap> operator[](int i) const {
    return std::span<const tap>(taps_.data() + start_[i], start_[i + 1] - start_[i]);
  }

 private:
  friend WeightTable weights(int n, int m);
  std::vector<std::uint32_t> start_{0};
  std::vector<tap> taps_;
};

// The cubic convolution kernel with a = −0.5, for x ≥ 0.
double catmullRom(double x);

// Weight table for scaling n source positions to m target positions.
WeightTable weights(int n, int m);

// v ≤ 0 → 0, v ≥ 255 → 255, otherwise the integer part of v + 0.5.
std::uint8_t clamp8(float v);

// Source row `row` (counted from the top of `b`) as premultiplied R, G, B, A
// bytes, 4 × b.Dx() of them.
void readRowBytes(const Image& src, const Rect& b, int row, std::uint8_t* out);

// The same row as 32-bit floats, 4 × b.Dx() of them.
void readRow(const Image& src, const Rect& b, int row, float* buf);

// The same floats with pixel i at buf + i × step (step at least 4), so that
// several rows can lie side by side for the scaler's wide paths.
void readRowSideBySide(const Image& src, const Rect& b, int row, float* buf, std::size_t step);

// A weight table with every list extended to the longest one by taps of
// weight 0 at its end (on the list's last position), so that several
// target pixels can be summed side by side. Adding 0 × value to a sum
// changes no output byte.
struct PaddedTable {
  int count = 0;  // target positions
  int len = 0;    // taps per position
  std::vector<tap> taps;
};
PaddedTable pad(const WeightTable& t);

}  // namespace velquor::imgx
