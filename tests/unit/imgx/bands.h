// A picture handed out in bands, as the decoder does it, for the scaler's
// tests: each band is a separate image holding only its rows, and what an
// earlier band held is gone, as when a decoder reuses its memory. The wide
// paths read several rows at once, which may lie in different bands.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "imgx/imgx.h"

namespace velquor::imgx {

class Bands final : public BandSource {
 public:
  // Bands of `rows` rows; the source fails from row `fail_at` on.
  Bands(const Image& whole, int rows, int fail_at = INT_MAX)
      : whole_(whole), rows_(rows), fail_at_(fail_at) {}
  Rect Bounds() const override { return whole_.bounds; }
  const Image* Band(int y) override {
    EXPECT_GE(y, last_) << "rows asked for out of order";
    last_ = y;
    if (y >= fail_at_) return nullptr;
    const int first = whole_.bounds.min_y + (y - whole_.bounds.min_y) / rows_ * rows_;
    const int end = std::min(first + rows_, whole_.bounds.max_y);
    band_ = NewRGBA(whole_.Width(), end - first);
    band_.bounds = Rect{whole_.bounds.min_x, first, whole_.bounds.max_x, end};
    for (int r = first; r < end; ++r) {
      std::copy_n(whole_.pix.data() + whole_.Offset(whole_.bounds.min_x, r), band_.stride,
                  band_.pix.data() + band_.Offset(band_.bounds.min_x, r));
    }
    return &band_;
  }

 private:
  const Image& whole_;
  int rows_;
  int fail_at_;
  int last_ = INT_MIN;
  Image band_;
};

}  // namespace velquor::imgx
