#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "imgx/imgx.h"
#include "imgx/resize.h"
#include "imgx/simd.h"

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

TEST(ReadRow, YCbCrRowsAgreeWithThePerPixelConversionForEveryChromaPair) {
  // Every (Cb, Cr) pair, each with luma 0, 1, 127, 128, 254, 255 and two
  // values that vary from pair to pair (so every luma value shows up), for
  // each horizontal subsampling. Row c holds chroma sample s = (c + s, s),
  // so neighbouring samples differ in both planes and a pixel that reads the
  // wrong sample shows. Widths leave a tail after whole groups of pixels, and
  // reading from column 1 starts halfway into a sample (or off the vector
  // alignment for 4:4:4). Every vector path this processor has is checked.
  constexpr int kSpread = 8;
  auto luma = [](int k, int cb, int cr) {
    constexpr int kFixed[] = {0, 1, 127, 128, 254, 255};
    return k < 6 ? kFixed[k] : (cb * 7 + cr * 13 + k * 101) & 255;
  };
  for (int h_sub : {1, 2, 4}) {
    // Each sample covers h_sub pixels on each of `repeat` rows: kSpread in all.
    const int repeat = kSpread / h_sub;
    // 258 h_sub + 17 pixels: eight 32-pixel steps and one of 16 leave a
    // tail for 4:4:4 and 4:2:2 alike.
    const int w = 258 * h_sub + 17;
    const int cw = (w + h_sub - 1) / h_sub;
    const int h = 256 * repeat;
    Image m = NewYCbCr(w, h, h_sub, 1, w, h, cw, h);
    for (int y = 0; y < h; ++y) {
      const int c = y / repeat;
      for (int s = 0; s < cw; ++s) {
        const std::size_t ci = static_cast<std::size_t>(y) * cw + s;
        m.cb[ci] = static_cast<std::uint8_t>(c + s);
        m.cr[ci] = static_cast<std::uint8_t>(s);
      }
      for (int x = 0; x < w; ++x) {
        const std::size_t ci = static_cast<std::size_t>(y) * cw + x / h_sub;
        const int k = (x % h_sub + (y % repeat) * h_sub + x / h_sub) % kSpread;
        m.pix[static_cast<std::size_t>(y) * w + x] =
            static_cast<std::uint8_t>(luma(k, m.cb[ci], m.cr[ci]));
      }
    }
    for (int min_x : {0, 1}) {
      for (Simd path : {Simd::kScalar, Simd::kSSE2, Simd::kAVX2, Simd::kAVX512}) {
        if (path > BestSimd()) continue;
        UseSimd(path);
        const Rect b{min_x, 0, w, h};
        std::vector<float> floats(static_cast<std::size_t>(b.Dx()) * 4);
        std::vector<std::uint8_t> bytes(floats.size());
        int mismatches = 0;
        for (int y = 0; y < h; ++y) {
          readRow(m, b, y, floats.data());
          readRowBytes(m, b, y, bytes.data());
          for (int x = min_x; x < w; ++x) {
            const std::size_t ci = static_cast<std::size_t>(y) * cw + x / h_sub;
            const auto rgb =
                YCbCrToRGB(m.pix[static_cast<std::size_t>(y) * w + x], m.cb[ci], m.cr[ci]);
            const int want[4] = {rgb[0], rgb[1], rgb[2], 255};
            const std::size_t at = static_cast<std::size_t>(x - min_x) * 4;
            for (int ch = 0; ch < 4; ++ch) {
              if (floats[at + ch] == static_cast<float>(want[ch]) && bytes[at + ch] == want[ch]) {
                continue;
              }
              if (++mismatches <= 5) {
                ADD_FAILURE() << "h_sub " << h_sub << " from column " << min_x << " path "
                              << static_cast<int>(path) << ": pixel (" << x << ", " << y
                              << ") channel " << ch << " is " << floats[at + ch] << " / "
                              << int(bytes[at + ch]) << ", want " << want[ch];
              }
            }
          }
        }
        EXPECT_EQ(mismatches, 0) << "h_sub " << h_sub << " from column " << min_x << " path "
                                 << static_cast<int>(path);
      }
    }
    UseSimd(Simd::kAVX512);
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
