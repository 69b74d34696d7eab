#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bands.h"
#include "imgx/imgx.h"
#include "imgx/resize.h"

namespace velquor::imgx {
namespace {

struct ExpectedTap {
  int idx;
  float w;
};

void expectTaps(const WeightTable& t, int i, const std::vector<ExpectedTap>& want) {
  const auto list = t[i];
  ASSERT_EQ(list.size(), want.size()) << "target " << i;
  for (std::size_t k = 0; k < want.size(); ++k) {
    EXPECT_EQ(list[k].idx, want[k].idx) << "target " << i << " tap " << k;
    EXPECT_EQ(list[k].w, want[k].w) << "target " << i << " tap " << k;
  }
}

TEST(Weights, FourToTwoWidensTheKernelAndNormalises) {
  const WeightTable t = weights(4, 2);
  ASSERT_EQ(t.size(), 2);
  // Positions −3 … 4 around centre 0.5; the raw weights sum to 2, so each is
  // stored halved. Positions below 0 read source 0, position 4 source 3.
  expectTaps(t, 0,
             {{0, -0.0234375f / 2},
              {0, -0.0703125f / 2},
              {0, 0.2265625f / 2},
              {0, 0.8671875f / 2},
              {1, 0.8671875f / 2},
              {2, 0.2265625f / 2},
              {3, -0.0703125f / 2},
              {3, -0.0234375f / 2}});
  // Target 1 (centre 2.5) mirrors target 0.
  expectTaps(t, 1,
             {{0, -0.0234375f / 2},
              {0, -0.0703125f / 2},
              {1, 0.2265625f / 2},
              {2, 0.8671875f / 2},
              {3, 0.8671875f / 2},
              {3, 0.2265625f / 2},
              {3, -0.0703125f / 2},
              {3, -0.0234375f / 2}});
}

TEST(Weights, TwoToFourKeepsTheNarrowKernel) {
  const WeightTable t = weights(2, 4);
  ASSERT_EQ(t.size(), 4);
  // Centre −0.25: positions −2, −1, 0, 1 (the weights already sum to 1).
  expectTaps(t, 0, {{0, -0.0234375f}, {0, 0.2265625f}, {0, 0.8671875f}, {1, -0.0703125f}});
  // Centre 0.25 mirrors it: positions −1, 0, 1, 2.
  expectTaps(t, 1, {{0, -0.0703125f}, {0, 0.8671875f}, {1, 0.2265625f}, {1, -0.0234375f}});
}

TEST(Weights, StrongReductionAveragesEverySourcePosition) {
  const WeightTable t = weights(4000, 400);
  ASSERT_EQ(t.size(), 400);
  const auto first = t[0];
  ASSERT_EQ(first.size(), 40u);
  // Positions −15 … 24: the 15 below 0 and position 0 itself read source 0.
  for (std::size_t k = 0; k < first.size(); ++k) {
    EXPECT_EQ(first[k].idx, k <= 15 ? 0 : static_cast<int>(k) - 15) << "tap " << k;
  }
  // Every source position is used by some target.
  std::vector<bool> used(4000);
  for (int i = 0; i < t.size(); ++i) {
    for (const tap& p : t[i]) used[p.idx] = true;
  }
  for (int j = 0; j < 4000; ++j) EXPECT_TRUE(used[j]) << "source " << j;
}

TEST(Weights, IdentityHasOneTapOfWeightOne) {
  for (int n : {1, 2, 7, 640}) {
    const WeightTable t = weights(n, n);
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(t[i].size(), 1u) << n;
      EXPECT_EQ(t[i][0].idx, i);
      EXPECT_EQ(t[i][0].w, 1.0f);
    }
  }
}

TEST(CatmullRom, KernelShape) {
  struct Case {
    double x, want;
  } cases[] = {{0, 1}, {0.5, 0.5625}, {1, 0}, {1.5, -0.0625}, {2, 0}, {3.5, 0}, {0.25, 0.8671875}};
  for (const auto& c : cases) EXPECT_EQ(catmullRom(c.x), c.want) << c.x;
}

TEST(Clamp8, RoundsHalfUpAndClamps) {
  struct Case {
    float v;
    std::uint8_t want;
  } cases[] = {{-3.0f, 0},  {0.0f, 0},      {0.49f, 0},    {0.5f, 1},     {54.4f, 54},
               {53.5f, 54}, {254.49f, 254}, {254.5f, 255}, {255.0f, 255}, {1e9f, 255}};
  for (const auto& c : cases) EXPECT_EQ(clamp8(c.v), c.want) << c.v;
}

Image grayRow(std::vector<std::uint8_t> values) {
  Image m = NewGray(static_cast<int>(values.size()), 1);
  m.pix.assign(values.begin(), values.end());
  return m;
}

TEST(Scale, GrayRowFourToTwo) {
  const Image out = Scale(grayRow({0, 100, 200, 255}), 2, 1);
  ASSERT_EQ(out.kind, Kind::kRGBA);
  ASSERT_EQ(out.Width(), 2);
  ASSERT_EQ(out.Height(), 1);
  EXPECT_EQ(std::vector<std::uint8_t>(out.pix.begin(), out.pix.end()),
            (std::vector<std::uint8_t>{54, 54, 54, 255, 226, 226, 226, 255}));
}

TEST(Scale, SizesBelowOneBecomeOne) {
  const Image src = grayRow({10, 20, 30});
  for (auto [w, h] : {std::pair{0, 0}, {-5, 1}, {2, -1}}) {
    const Image out = Scale(src, w, h);
    EXPECT_EQ(out.Width(), std::max(w, 1));
    EXPECT_EQ(out.Height(), std::max(h, 1));
    EXPECT_EQ(out.bounds.min_x, 0);
  }
}

Image randomRGBA(int w, int h, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Image m = NewRGBA(w, h);
  for (std::size_t i = 0; i < m.pix.size(); i += 4) {
    const std::uint8_t a = static_cast<std::uint8_t>(rng());
    for (int c = 0; c < 3; ++c) m.pix[i + c] = static_cast<std::uint8_t>(rng() % (a + 1u));
    m.pix[i + 3] = a;
  }
  return m;
}

// One pass to several sizes gives each size the bytes of its own Scale;
// Y'CbCr exercises the shared row read with subsampled chroma.
TEST(ScaleMany, EachSizeGetsTheBytesOfItsOwnScale) {
  const Image rgba = randomRGBA(61, 45, 5);
  Image ycc = NewYCbCr(61, 45, 2, 2, 64, 46, 32, 23);
  std::mt19937 rng(9);
  for (auto* plane : {&ycc.pix, &ycc.cb, &ycc.cr}) {
    for (auto& v : *plane) v = static_cast<std::uint8_t>(rng());
  }
  const Size sizes[] = {{7, 5}, {61, 45}, {97, 3}, {8, 8}, {0, -2}};
  for (const Image* src : {&rgba, static_cast<const Image*>(&ycc)}) {
    const std::vector<Image> many = ScaleMany(*src, sizes);
    ASSERT_EQ(many.size(), std::size(sizes));
    for (std::size_t i = 0; i < many.size(); ++i) {
      const Image one = Scale(*src, sizes[i].width, sizes[i].height);
      EXPECT_EQ(many[i].bounds, one.bounds) << i;
      EXPECT_EQ(many[i].pix, one.pix) << i;
    }
    // Row by row into sinks: the same bytes, every row once, in order.
    std::vector<std::vector<std::uint8_t>> rows(std::size(sizes));
    std::vector<RowSink> sinks;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const std::size_t n = static_cast<std::size_t>(many[i].stride);
      sinks.emplace_back(
          [&rows, i, n](const std::uint8_t* row) { rows[i].insert(rows[i].end(), row, row + n); });
    }
    ScaleToSinks(*src, sizes, sinks);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i], std::vector<std::uint8_t>(many[i].pix.begin(), many[i].pix.end())) << i;
    }
  }
  // An empty source has nothing to filter: every result is transparent.
  Image empty = NewRGBA(0, 4);
  for (const Image& m : ScaleMany(empty, sizes)) {
    EXPECT_TRUE(std::all_of(m.pix.begin(), m.pix.end(), [](std::uint8_t v) { return v == 0; }));
  }
  Image none = NewRGBA(5, 5);
  none.bounds = Rect{2, 2, 2, 5};
  const Image clear = Scale(none, 3, 3);
  EXPECT_TRUE(
      std::all_of(clear.pix.begin(), clear.pix.end(), [](std::uint8_t v) { return v == 0; }));
}

// Pixel planes above the huge-page threshold get memory of their own; it
// must hold every byte written, whatever the size, and go back intact.
TEST(PixelMemory, LargeAndSmallPlanesHoldTheirBytes) {
  for (std::size_t n : {std::size_t{1}, std::size_t{4096}, (std::size_t{4} << 20) - 1,
                        std::size_t{4} << 20, (std::size_t{9} << 20) + 123}) {
    Pixels p(n);
    // Every page, and the very last byte.
    auto value = [](std::size_t i) { return static_cast<std::uint8_t>(i * 7 + 1); };
    for (std::size_t i = 0; i < n; i += 4093) p[i] = value(i);
    p.back() = value(n);
    for (std::size_t i = 0; i + 1 < n; i += 4093) ASSERT_EQ(p[i], value(i)) << n;
    EXPECT_EQ(p.back(), value(n)) << n;
  }
}

#if defined(__linux__)
// The VmFlags line of the mapping in /proc/self/smaps that holds `at`.
std::string mappingFlags(const void* at) {
  std::ifstream smaps("/proc/self/smaps");
  const auto addr = reinterpret_cast<std::uintptr_t>(at);
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    std::uintptr_t lo = 0, hi = 0;
    // A mapping's first line starts with its range; no field name parses so.
    if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR, &lo, &hi) == 2) {
      inside = lo <= addr && addr < hi;
    } else if (inside && line.starts_with("VmFlags:")) {
      return line;
    }
  }
  return "";
}

// Only whole huge pages are asked for: one for the last partial 2 MiB of a
// plane would count up to 2 MiB that nothing uses in the process's memory.
TEST(PixelMemory, OnlyWholeHugePagesAreAskedFor) {
  const std::size_t n = (std::size_t{6} << 20) + 300 * 1024;
  Pixels p(n);
  const std::string first = mappingFlags(p.data());
  if (first.find(" hg") == std::string::npos) {
    GTEST_SKIP() << "no huge-page advice on this system: " << first;
  }
  const std::string last = mappingFlags(p.data() + n - 1);
  ASSERT_FALSE(last.empty());
  EXPECT_EQ(last.find(" hg"), std::string::npos) << last;
  EXPECT_NE(mappingFlags(p.data() + (std::size_t{6} << 20) - 1).find(" hg"), std::string::npos);
}
#endif

TEST(Scale, OwnSizeReproducesEveryPixel) {
  Image rgba = randomRGBA(37, 11, 1);
  // A bounds rectangle that does not start at the origin.
  rgba.bounds = Rect{5, -3, 42, 8};
  Image gray = NewGray(19, 6);
  for (std::size_t i = 0; i < gray.pix.size(); ++i) gray.pix[i] = static_cast<std::uint8_t>(i * 37);

  const Image out = Scale(rgba, 37, 11);
  EXPECT_EQ(out.bounds, (Rect{0, 0, 37, 11}));
  EXPECT_EQ(out.pix, rgba.pix);
  EXPECT_NE(out.pix.data(), rgba.pix.data());

  const Image g = Scale(gray, 19, 6);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 19; ++x) {
      const std::uint8_t v = gray.pix[y * 19 + x];
      const std::uint8_t* p = g.pix.data() + g.Offset(x, y);
      EXPECT_EQ((std::vector<std::uint8_t>(p, p + 4)), (std::vector<std::uint8_t>{v, v, v, 255}));
    }
  }
}

TEST(Scale, SingleColourStaysExact) {
  struct Source {
    const char* name;
    Image img;
    std::array<std::uint8_t, 4> colour;
  };
  std::vector<Source> sources;
  {
    Image m = NewRGBA(53, 29);
    for (std::size_t i = 0; i < m.pix.size(); i += 4) {
      m.pix[i] = 171, m.pix[i + 1] = 205, m.pix[i + 2] = 239, m.pix[i + 3] = 255;
    }
    sources.push_back({"rgba opaque", m, {171, 205, 239, 255}});
    for (std::size_t i = 0; i < m.pix.size(); i += 4) {
      m.pix[i] = 40, m.pix[i + 1] = 0, m.pix[i + 2] = 90, m.pix[i + 3] = 90;
    }
    sources.push_back({"rgba translucent", m, {40, 0, 90, 90}});
  }
  {
    Image m = NewGray(31, 47);
    std::fill(m.pix.begin(), m.pix.end(), 77);
    sources.push_back({"gray", m, {77, 77, 77, 255}});
  }
  {
    Image m = NewYCbCr(30, 20, 2, 2, 32, 32, 16, 16);
    std::fill(m.pix.begin(), m.pix.end(), 150);
    std::fill(m.cb.begin(), m.cb.end(), 90);
    std::fill(m.cr.begin(), m.cr.end(), 200);
    const auto rgb = YCbCrToRGB(150, 90, 200);
    sources.push_back({"ycbcr", m, {rgb[0], rgb[1], rgb[2], 255}});
  }
  const std::pair<int, int> sizes[] = {{1, 1}, {8, 8}, {5, 3}, {200, 7}, {13, 90}, {400, 266}};
  for (const auto& s : sources) {
    for (auto [w, h] : sizes) {
      const Image out = Scale(s.img, w, h);
      bool same = true;
      for (std::size_t i = 0; i < out.pix.size(); ++i) same &= out.pix[i] == s.colour[i % 4];
      EXPECT_TRUE(same) << s.name << " to " << w << "x" << h;
    }
  }
}

// The scaler written out plainly, one channel at a time, from the public
// pieces; the production passes work on whole pixels and rows at once and
// must give the same bytes at every size (including the odd tails).
Image plainScale(const Image& src, int w, int h) {
  const int sw = src.Width(), sh = src.Height();
  const WeightTable tx = weights(sw, w), ty = weights(sh, h);
  Image mid = NewRGBA(w, sh);
  std::vector<float> row(static_cast<std::size_t>(sw) * 4);
  for (int y = 0; y < sh; ++y) {
    readRow(src, src.bounds, y, row.data());
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < 4; ++c) {
        float sum = 0;
        for (const tap& t : tx[x]) sum = sum + row[4 * t.idx + c] * t.w;
        mid.pix[mid.Offset(x, y) + c] = clamp8(sum);
      }
    }
  }
  Image out = NewRGBA(w, h);
  for (int y = 0; y < h; ++y) {
    for (int k = 0; k < 4 * w; ++k) {
      float acc = 0;
      for (const tap& t : ty[y])
        acc = static_cast<float>(mid.pix[t.idx * mid.stride + k]) * t.w + acc;
      out.pix[y * out.stride + k] = clamp8(acc);
    }
  }
  return out;
}

TEST(Scale, MatchesThePlainArithmetic) {
  const Image src = randomRGBA(61, 45, 7);
  const std::pair<int, int> sizes[] = {{7, 5}, {30, 22}, {61, 9}, {97, 45}, {150, 111}, {3, 200}};
  for (auto [w, h] : sizes) {
    EXPECT_EQ(Scale(src, w, h).pix, plainScale(src, w, h).pix) << w << "x" << h;
  }
}

TEST(Scale, BandByBandMatchesTheWholePicture) {
  Image src = randomRGBA(61, 45, 11);
  src.bounds = Rect{-3, 7, 58, 52};  // the bounds need not start at 0
  for (auto [w, h] : {std::pair{7, 5}, {30, 22}, {61, 45}, {97, 90}}) {
    for (int rows : {1, 4, 16, 45}) {
      Bands bands(src, rows, src.bounds.max_y);
      auto scaled = Scale(bands, w, h);
      ASSERT_TRUE(scaled) << w << "x" << h << " in bands of " << rows;
      EXPECT_EQ(scaled->pix, Scale(src, w, h).pix) << w << "x" << h << " in bands of " << rows;
    }
  }
  Bands failing(src, 16, 30);
  EXPECT_FALSE(Scale(failing, 30, 22));
}

}  // namespace
}  // namespace velquor::imgx
