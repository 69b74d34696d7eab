// Every vector path of the scaler against the plain loops, byte for byte, on
// every kind of picture and on sizes that leave tails after whole registers
// and whole groups of rows. Paths the processor lacks are left out (the list
// is printed), so this machine's widest path is the one held to the others.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bands.h"
#include "imgx/imgx.h"
#include "imgx/resize.h"
#include "imgx/simd.h"

namespace velquor::imgx {
namespace {

const char* nameOf(Simd s) {
  switch (s) {
    case Simd::kScalar:
      return "scalar";
    case Simd::kSSE2:
      return "SSE2";
    case Simd::kAVX2:
      return "AVX2";
    case Simd::kAVX512:
      return "AVX-512";
  }
  return "?";
}

// The paths this processor runs, narrowest first.
std::vector<Simd> paths() {
  std::vector<Simd> out;
  for (Simd s : {Simd::kScalar, Simd::kSSE2, Simd::kAVX2, Simd::kAVX512}) {
    if (s <= BestSimd()) out.push_back(s);
  }
  return out;
}

// Uses one path for the life of the scope, then the widest again.
class UsePath {
 public:
  explicit UsePath(Simd s) { EXPECT_EQ(UseSimd(s), s); }
  ~UsePath() { UseSimd(Simd::kAVX512); }
};

void fillRandom(Pixels& p, std::mt19937& rng) {
  for (auto& v : p) v = static_cast<std::uint8_t>(rng());
}

Image ycbcr(int w, int h, int h_sub, int v_sub, std::mt19937& rng) {
  const int cw = (w + h_sub - 1) / h_sub + 1;
  const int ch = (h + v_sub - 1) / v_sub;
  Image m = NewYCbCr(w, h, h_sub, v_sub, w + 3, h, cw, ch);
  fillRandom(m.pix, rng);
  fillRandom(m.cb, rng);
  fillRandom(m.cr, rng);
  return m;
}

struct Picture {
  std::string name;
  Image img;
};

// One picture of every kind the scaler reads, 77 × 41 (widths and heights
// that no register or group of rows divides), some with bounds that do not
// start at 0.
std::vector<Picture> pictures() {
  std::mt19937 rng(15);
  const int w = 77, h = 41;
  std::vector<Picture> out;
  {
    Image m = NewRGBA(w, h);
    for (std::size_t i = 0; i < m.pix.size(); i += 4) {
      const std::uint8_t a = static_cast<std::uint8_t>(rng());
      for (int c = 0; c < 3; ++c) m.pix[i + c] = static_cast<std::uint8_t>(rng() % (a + 1u));
      m.pix[i + 3] = a;
    }
    out.push_back({"rgba", m});
    m.bounds = Rect{-4, 9, w - 4, h + 9};
    out.push_back({"rgba, bounds off the origin", m});
  }
  {
    Image m = NewNRGBA(w, h);
    fillRandom(m.pix, rng);
    out.push_back({"straight alpha", m});
  }
  {
    Image m = NewGray(w, h);
    fillRandom(m.pix, rng);
    out.push_back({"gray", m});
  }
  out.push_back({"ycbcr 4:2:0", ycbcr(w, h, 2, 2, rng)});
  out.push_back({"ycbcr 4:2:2", ycbcr(w, h, 2, 1, rng)});
  out.push_back({"ycbcr 4:4:4", ycbcr(w, h, 1, 1, rng)});
  out.push_back({"ycbcr 4:1:1", ycbcr(w, h, 4, 1, rng)});
  {
    // Starting halfway into a chroma sample: the conversion's vector loops
    // only take rows that start on one.
    Image m = ycbcr(w + 1, h, 2, 2, rng);
    m.bounds.min_x = 1;
    out.push_back({"ycbcr 4:2:0 from column 1", m});
  }
  {
    // Wide enough for several 32-pixel steps of the conversion, then a
    // 16-pixel one, then single pixels.
    out.push_back({"ycbcr 4:2:0 wide", ycbcr(310, 13, 2, 2, rng)});
    out.push_back({"ycbcr 4:4:4 wide", ycbcr(310, 13, 1, 1, rng)});
  }
  {
    // One column and one row: every tap reads the same source pixel.
    Image column = NewGray(1, h);
    fillRandom(column.pix, rng);
    out.push_back({"one column", column});
    out.push_back({"one row, ycbcr 4:2:0", ycbcr(w, 1, 2, 2, rng)});
  }
  {
    Image m = NewNRGBA64(w, h);
    fillRandom(m.pix, rng);
    out.push_back({"16-bit", m});
  }
  {
    std::vector<Color16> palette;
    for (int i = 0; i < 200; ++i) {
      const std::uint16_t a = static_cast<std::uint16_t>(rng());
      palette.push_back({static_cast<std::uint16_t>(rng() % (a + 1u)),
                         static_cast<std::uint16_t>(rng() % (a + 1u)),
                         static_cast<std::uint16_t>(rng() % (a + 1u)), a});
    }
    Image m = NewPaletted(w, h, palette);
    fillRandom(m.pix, rng);  // indices beyond the palette read as black
    out.push_back({"paletted", m});
  }
  {
    Image m = NewCMYK(w, h);
    fillRandom(m.pix, rng);
    out.push_back({"cmyk", m});
  }
  return out;
}

// Reductions of every strength down to the 8 × 8 of the colour, widths and
// heights of 1, odd tails, the picture's own size and enlargements.
const Size kSizes[] = {{8, 8},   {1, 1},   {1, 41},  {77, 1},  {3, 2},  {38, 20},
                       {76, 40}, {77, 41}, {78, 43}, {161, 5}, {5, 97}, {250, 130}};

std::vector<std::vector<std::uint8_t>> scaleAll(const Image& src) {
  std::vector<std::vector<std::uint8_t>> out;
  for (const Size& s : kSizes) {
    const Image m = Scale(src, s.width, s.height);
    out.emplace_back(m.pix.begin(), m.pix.end());
  }
  // All sizes in one pass, row by row into sinks, as the renditions are made.
  std::vector<std::vector<std::uint8_t>> rows(std::size(kSizes));
  std::vector<RowSink> sinks;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::size_t n = static_cast<std::size_t>(kSizes[i].width) * 4;
    sinks.emplace_back(
        [&rows, i, n](const std::uint8_t* row) { rows[i].insert(rows[i].end(), row, row + n); });
  }
  ScaleToSinks(src, kSizes, sinks);
  out.insert(out.end(), rows.begin(), rows.end());
  return out;
}

TEST(Simd, EveryPathScalesEveryKindToTheBytesOfThePlainLoops) {
  std::string covered;
  for (Simd s : paths()) covered += std::string(" ") + nameOf(s);
  std::printf("paths checked:%s\n", covered.c_str());
  ASSERT_EQ(paths().front(), Simd::kScalar);
  for (const Picture& p : pictures()) {
    std::vector<std::vector<std::uint8_t>> want;
    {
      UsePath plain(Simd::kScalar);
      want = scaleAll(p.img);
    }
    for (Simd s : paths()) {
      if (s == Simd::kScalar) continue;
      UsePath use(s);
      const auto got = scaleAll(p.img);
      ASSERT_EQ(got.size(), want.size());
      for (std::size_t i = 0; i < got.size(); ++i) {
        const Size size = kSizes[i % std::size(kSizes)];
        EXPECT_EQ(got[i], want[i])
            << p.name << " to " << size.width << "x" << size.height
            << (i < std::size(kSizes) ? "" : " (one pass into sinks)") << " on " << nameOf(s);
      }
    }
  }
}

TEST(Simd, EveryPathScalesBandByBandToTheBytesOfThePlainLoops) {
  const Image src = pictures().front().img;
  for (Size s : {Size{30, 22}, Size{8, 8}, Size{77, 41}, Size{100, 97}}) {
    for (int rows : {1, 3, 16}) {
      std::vector<std::uint8_t> want;
      {
        UsePath plain(Simd::kScalar);
        Bands bands(src, rows);
        auto m = Scale(bands, s.width, s.height);
        ASSERT_TRUE(m);
        want.assign(m->pix.begin(), m->pix.end());
      }
      for (Simd path : paths()) {
        UsePath use(path);
        Bands bands(src, rows);
        auto m = Scale(bands, s.width, s.height);
        ASSERT_TRUE(m);
        EXPECT_EQ(std::vector<std::uint8_t>(m->pix.begin(), m->pix.end()), want)
            << s.width << "x" << s.height << " in bands of " << rows << " on " << nameOf(path);
      }
    }
  }
}

TEST(Simd, RowsSideBySideHoldTheRowAsReadAlone) {
  for (const Picture& p : pictures()) {
    const Rect& b = p.img.bounds;
    const std::size_t n = static_cast<std::size_t>(b.Dx());
    const int row = std::min(3, b.Dy() - 1);
    std::vector<float> alone(n * 4);
    {
      UsePath plain(Simd::kScalar);
      readRow(p.img, b, row, alone.data());
    }
    for (Simd s : paths()) {
      UsePath use(s);
      for (std::size_t step : {std::size_t{4}, std::size_t{8}, std::size_t{16}}) {
        // Lanes between the pixels keep what they held.
        std::vector<float> side(n * step, -1.0f);
        readRowSideBySide(p.img, b, row, side.data(), step);
        std::vector<float> got, rest;
        for (std::size_t i = 0; i < n; ++i) {
          got.insert(got.end(), side.begin() + i * step, side.begin() + i * step + 4);
          rest.insert(rest.end(), side.begin() + i * step + 4, side.begin() + (i + 1) * step);
        }
        EXPECT_EQ(got, alone) << p.name << ", step " << step << " on " << nameOf(s);
        EXPECT_TRUE(std::all_of(rest.begin(), rest.end(), [](float v) { return v == -1.0f; }))
            << p.name << ", step " << step << " on " << nameOf(s);
      }
    }
  }
}

TEST(Simd, NarrowingStopsAtWhatTheProcessorHas) {
  EXPECT_EQ(UseSimd(Simd::kScalar), Simd::kScalar);
  EXPECT_EQ(ActiveSimd(), Simd::kScalar);
  EXPECT_EQ(UseSimd(Simd::kAVX512), BestSimd());
  EXPECT_EQ(ActiveSimd(), BestSimd());
  EXPECT_EQ(RowsAtOnce(Simd::kSSE2), 1);
  EXPECT_EQ(RowsAtOnce(Simd::kAVX2), 2);
  EXPECT_EQ(RowsAtOnce(Simd::kAVX512), 4);
}

}  // namespace
}  // namespace velquor::imgx
