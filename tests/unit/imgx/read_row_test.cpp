#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "imgx/imgx.h"
#include "imgx/resize.h"

namespace velquor::imgx {
namespace {

std::vector<float> row0(const Image& m) {
  std::vector<float> buf(static_cast<std::size_t>(m.Width()) * 4);
  readRow(m, m.bounds, 0, buf.data());
  return buf;
}

TEST(ReadRow, StraightAlphaIsPremultiplied) {
  Image m = NewNRGBA(3, 1);
  const std::uint8_t px[] = {200, 100, 50, 128, 255, 255, 255, 0, 9, 8, 7, 255};
  std::memcpy(m.pix.data(), px, sizeof px);
  EXPECT_EQ(row0(m), (std::vector<float>{100, 50, 25, 128, 0, 0, 0, 0, 9, 8, 7, 255}));
  // And so it leaves the scaler.
  const Image out = Scale(m, 3, 1);
  EXPECT_EQ(std::vector<std::uint8_t>(out.pix.begin(), out.pix.end()),
            (std::vector<std::uint8_t>{100, 50, 25, 128, 0, 0, 0, 0, 9, 8, 7, 255}));
}

TEST(ReadRow, GenericKindsUseTheHighByteOf16BitPremultipliedColour) {
  Image pal =
      NewPaletted(2, 1, {{0x8000, 0x4080, 0x0000, 0x8080}, {0xffff, 0xffff, 0xffff, 0xffff}});
  pal.pix = {1, 0};
  EXPECT_EQ(row0(pal), (std::vector<float>{255, 255, 255, 255, 0x80, 0x40, 0, 0x80}));

  Image deep = NewNRGBA64(1, 1);
  const std::uint16_t v[] = {0xffff, 0x1234, 0x0000, 0x8000};
  std::memcpy(deep.pix.data(), v, sizeof v);
  // 0xffff × 0x8000 / 0xffff = 0x8000; 0x1234 × 0x8000 / 0xffff = 0x091a.
  EXPECT_EQ(row0(deep), (std::vector<float>{0x80, 0x09, 0, 0x80}));

  Image cmyk = NewCMYK(2, 1);
  const std::uint8_t ink[] = {255, 0, 0, 0, 0, 0, 0, 255};
  std::memcpy(cmyk.pix.data(), ink, sizeof ink);
  EXPECT_EQ(row0(cmyk), (std::vector<float>{0, 255, 255, 255, 0, 0, 0, 255}));
}

TEST(ReadRow, YCbCrTakesTheCoveringChromaSample) {
  // 4 × 2 pixels, 4:2:0: two chroma samples, each covering a 2 × 2 block.
  Image m = NewYCbCr(4, 2, 2, 2, 4, 2, 2, 1);
  m.pix = {10, 20, 30, 40, 50, 60, 70, 80};
  m.cb = {100, 160};
  m.cr = {200, 60};
  for (int y = 0; y < 2; ++y) {
    std::vector<float> buf(16);
    readRow(m, m.bounds, y, buf.data());
    for (int x = 0; x < 4; ++x) {
      const auto rgb = YCbCrToRGB(m.pix[y * 4 + x], m.cb[x / 2], m.cr[x / 2]);
      EXPECT_EQ((std::vector<float>(buf.begin() + 4 * x, buf.begin() + 4 * x + 4)),
                (std::vector<float>{float(rgb[0]), float(rgb[1]), float(rgb[2]), 255}))
          << x << "," << y;
    }
  }
  // An image whose bounds start on an odd column: pixel 1 is the second
  // half of chroma sample 0, pixels 2 and 3 share sample 1, pixel 4 starts
  // sample 2.
  Image odd = NewYCbCr(4, 1, 2, 1, 4, 1, 3, 1);
  odd.bounds = Rect{1, 0, 5, 1};
  odd.pix = {50, 50, 50, 50};
  odd.cb = {60, 120, 200};
  odd.cr = {200, 128, 60};
  const std::uint8_t want_chroma[] = {0, 1, 1, 2};
  std::vector<float> buf(16);
  readRow(odd, odd.bounds, 0, buf.data());
  for (int i = 0; i < 4; ++i) {
    const auto rgb = YCbCrToRGB(50, odd.cb[want_chroma[i]], odd.cr[want_chroma[i]]);
    EXPECT_EQ((std::vector<float>(buf.begin() + 4 * i, buf.begin() + 4 * i + 3)),
              (std::vector<float>{float(rgb[0]), float(rgb[1]), float(rgb[2])}))
        << "pixel " << i + 1;
  }
}

TEST(ReadRow, YCbCrRowsAgreeWithThePerPixelConversion) {
  // Every luma value against a spread of chroma pairs, for each horizontal
  // subsampling and for widths that leave a tail after groups of pixels.
  std::vector<std::pair<int, int>> pairs;
  for (int cb = 0; cb < 256; cb += 5) {
    for (int cr = 0; cr < 256; cr += 5) pairs.emplace_back(cb, cr);
  }
  pairs.emplace_back(255, 255);
  const int h = static_cast<int>(pairs.size());
  for (int h_sub : {1, 2, 4}) {
    for (int w : {256, 255, 7}) {
      const int cw = (w + h_sub - 1) / h_sub;
      Image m = NewYCbCr(w, h, h_sub, 1, w, h, cw, h);
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) m.pix[y * w + x] = static_cast<std::uint8_t>(x * 37 + y);
        for (int x = 0; x < cw; ++x) {
          // Neighbouring samples differ, so a pixel reading the wrong one shows.
          m.cb[y * cw + x] = static_cast<std::uint8_t>(pairs[y].first + 3 * x);
          m.cr[y * cw + x] = static_cast<std::uint8_t>(pairs[y].second + 5 * x);
        }
      }
      std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w) * 4);
      std::vector<float> floats(static_cast<std::size_t>(w) * 4);
      int mismatches = 0;
      for (int y = 0; y < h; ++y) {
        readRowBytes(m, m.bounds, y, bytes.data());
        readRow(m, m.bounds, y, floats.data());
        for (int x = 0; x < w; ++x) {
          const std::size_t ci = static_cast<std::size_t>(y) * cw + x / h_sub;
          const auto want = YCbCrToRGB(m.pix[y * w + x], m.cb[ci], m.cr[ci]);
          for (int c = 0; c < 4; ++c) {
            const int v = c < 3 ? want[c] : 255;
            mismatches += bytes[4 * x + c] != v || floats[4 * x + c] != static_cast<float>(v);
          }
        }
      }
      EXPECT_EQ(mismatches, 0) << "h_sub " << h_sub << " width " << w;
    }
  }
}

TEST(YCbCrToRGB, FixedPointFollowsTheJFIFFormulas) {
  // Exact points: neutral black and white, and saturation at both ends.
  EXPECT_EQ(YCbCrToRGB(255, 128, 128), (std::array<std::uint8_t, 3>{255, 255, 255}));
  EXPECT_EQ(YCbCrToRGB(0, 128, 128), (std::array<std::uint8_t, 3>{0, 0, 0}));
  EXPECT_EQ(YCbCrToRGB(255, 255, 255)[0], 255);
  EXPECT_EQ(YCbCrToRGB(0, 0, 0)[0], 0);
  EXPECT_EQ(YCbCrToRGB(0, 0, 0)[1], 135);  // (22554·128 + 46802·128) >> 16
  // Everywhere else within one step of the real-valued formulas.
  for (int y = 0; y < 256; y += 15) {
    for (int cb = 0; cb < 256; cb += 17) {
      for (int cr = 0; cr < 256; cr += 17) {
        const auto got = YCbCrToRGB(y, cb, cr);
        const double r = y + 1.402 * (cr - 128);
        const double g = y - 0.34414 * (cb - 128) - 0.71414 * (cr - 128);
        const double b = y + 1.772 * (cb - 128);
        auto near = [](int v, double want) {
          return std::abs(v - std::clamp(want, 0.0, 255.0)) <= 1.0;
        };
        EXPECT_TRUE(near(got[0], r) && near(got[1], g) && near(got[2], b))
            << y << " " << cb << " " << cr;
      }
    }
  }
}

}  // namespace
}  // namespace velquor::imgx
