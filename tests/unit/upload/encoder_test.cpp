/*
 * Tests the JPEG encoder by parsing the segments it writes and by decoding its output again. parse
 * walks the fixture's segment list and collects the marker order, the quantisation tables by id,
 * each component's sampling byte, the frame size and the code-length counts of each Huffman table.
 * The tests compare these with the standard tables scaled for the requested quality. Round trips
 * check gray output, colour within a tolerance, and that straight alpha is written premultiplied.
 */
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "imgx/resize.h"
#include "upload/upload.h"

namespace velquor::upload {
namespace {

// The example tables of the JPEG standard, in natural (row by row) order.
constexpr std::array<int, 64> kLuma = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr std::array<int, 64> kChroma = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
// Natural index of the k-th coefficient in zig-zag order (the file's order).
constexpr std::array<int, 64> kZigZag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The table a file at `quality` must carry, in file order.
std::vector<int> scaledTable(const std::array<int, 64>& base, int quality) {
  // Below quality 50 the factor is 5000 / quality percent, otherwise 200 - 2 * quality: at 80 the
  // factor is 40, so a base 16 becomes (640 + 50) / 100 = 6. At 100 the factor is 0 and every
  // entry clamps to 1; at 1 every entry clamps to 255.
  const int factor = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  std::vector<int> out;
  for (int k = 0; k < 64; ++k) {
    const int v = (base[kZigZag[k]] * factor + 50) / 100;
    out.push_back(std::clamp(v, 1, 255));
  }
  return out;
}

struct Parsed {
  std::vector<std::uint8_t> markers;
  std::vector<std::vector<int>> tables;  // by table id
  std::vector<std::uint8_t> sampling;    // per component, 0xHV
  std::vector<std::vector<std::uint8_t>> huffman_bits;
  int width = 0, height = 0;
};

Parsed parse(const std::string& jpeg) {
  Parsed p;
  for (const auto& s : testing::jpegSegments(jpeg)) {
    p.markers.push_back(s.marker);
    const auto* b = reinterpret_cast<const std::uint8_t*>(s.body.data());
    if (s.marker == 0xDB) {
      // Each table is one byte whose low four bits are the id, then 64 values in file order; this
      // reads 65-byte entries, so only 8-bit precision tables are parsed.
      for (std::size_t at = 0; at + 65 <= s.body.size(); at += 65) {
        const int id = b[at] & 15;
        if (p.tables.size() <= static_cast<std::size_t>(id)) p.tables.resize(id + 1);
        p.tables[id].assign(b + at + 1, b + at + 65);
      }
    } else if (s.marker == 0xC0) {
      // The body starts after the length bytes: precision, height, width, component count, then
      // three bytes per component, the second of which is the sampling byte.
      p.height = b[1] << 8 | b[2];
      p.width = b[3] << 8 | b[4];
      for (int c = 0; c < b[5]; ++c) p.sampling.push_back(b[6 + 3 * c + 1]);
    } else if (s.marker == 0xC4) {
      // Each Huffman table is a class and id byte, 16 counts, then as many symbols as the counts
      // add up to, which is how far the loop skips.
      for (std::size_t at = 0; at + 17 <= s.body.size();) {
        std::vector<std::uint8_t> bits(b + at + 1, b + at + 17);
        int n = 0;
        for (auto v : bits) n += v;
        p.huffman_bits.push_back(bits);
        at += 17 + n;
      }
    }
  }
  return p;
}

imgx::Image colourImage(int w, int h) {
  imgx::Image m = imgx::NewRGBA(w, h);
  const auto src = testing::pattern(w, h, 3);
  // Copies the three-channel pattern into packed RGBA with alpha 255; the round-trip test indexes
  // pix as y * 256, which relies on this packing at 64 pixels wide.
  for (std::size_t i = 0, j = 0; i < m.pix.size(); i += 4, j += 3) {
    m.pix[i] = src[j], m.pix[i + 1] = src[j + 1], m.pix[i + 2] = src[j + 2], m.pix[i + 3] = 255;
  }
  return m;
}

// The standard Huffman tables' code-length counts: DC and AC for luma, then
// for chroma.
const std::vector<std::uint8_t> kDCLumaBits = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
const std::vector<std::uint8_t> kACLumaBits = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
const std::vector<std::uint8_t> kDCChromaBits = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
const std::vector<std::uint8_t> kACChromaBits = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};

TEST(EncodeJPEG, ColourIsBaselineWithStandardTablesAndNoMetadata) {
  const imgx::Image img = colourImage(40, 30);
  // Quality 1 and 100 hit the clamps, and 49 and 50 sit on either side of the change of formula.
  for (int q : {1, 10, 49, 50, 80, 82, 85, 92, 100}) {
    SCOPED_TRACE(q);
    const Parsed p = parse(encodeJPEG(img, q).value());
    // Quantisation tables, baseline frame, Huffman tables, one scan, end:
    // no APPn segment, no comment, no second frame or scan.
    EXPECT_EQ(p.markers,
              (std::vector<std::uint8_t>{0xDB, 0xDB, 0xC0, 0xC4, 0xC4, 0xC4, 0xC4, 0xDA, 0xD9}));
    EXPECT_EQ(p.width, 40);
    EXPECT_EQ(p.height, 30);
    // Luma sampled 2 × 2, both chroma components 1 × 1.
    EXPECT_EQ(p.sampling, (std::vector<std::uint8_t>{0x22, 0x11, 0x11}));  // 4:2:0
    ASSERT_EQ(p.tables.size(), 2u);
    EXPECT_EQ(p.tables[0], scaledTable(kLuma, q));
    EXPECT_EQ(p.tables[1], scaledTable(kChroma, q));
    EXPECT_EQ(p.huffman_bits, (std::vector<std::vector<std::uint8_t>>{
                                  kDCLumaBits, kACLumaBits, kDCChromaBits, kACChromaBits}));
  }
}

TEST(EncodeJPEG, GrayImageHasOneComponent) {
  imgx::Image g = imgx::NewGray(9, 7);
  for (std::size_t i = 0; i < g.pix.size(); ++i) g.pix[i] = static_cast<std::uint8_t>(i * 4);
  const std::string file = encodeJPEG(g, 90).value();
  const Parsed p = parse(file);
  EXPECT_EQ(p.markers, (std::vector<std::uint8_t>{0xDB, 0xC0, 0xC4, 0xC4, 0xDA, 0xD9}));
  EXPECT_EQ(p.sampling, (std::vector<std::uint8_t>{0x11}));
  auto back = decode(file);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->kind, imgx::Kind::kGray);
  int diff = 0;
  for (std::size_t i = 0; i < g.pix.size(); ++i)
    diff = std::max(diff, std::abs(g.pix[i] - back->pix[back->Offset(i % 9, i / 9)]));
  EXPECT_LE(diff, 4);
}

TEST(EncodeJPEG, WritesPremultipliedColourOfEveryKind) {
  // Straight-alpha pixels: opaque orange, half-transparent white, and fully
  // transparent white, which must come out black.
  struct Case {
    std::array<std::uint8_t, 4> straight;
    std::array<int, 3> want;
  } cases[] = {{{255, 128, 0, 255}, {255, 128, 0}},
               {{255, 255, 255, 128}, {128, 128, 128}},
               {{255, 255, 255, 0}, {0, 0, 0}}};
  for (const auto& c : cases) {
    imgx::Image m = imgx::NewNRGBA(16, 16);
    for (std::size_t i = 0; i < m.pix.size(); ++i) m.pix[i] = c.straight[i % 4];
    auto back = decode(encodeJPEG(m, 95).value());
    ASSERT_TRUE(back);
    std::vector<std::uint8_t> row(64);
    // Row 8 of the 16 × 16 image; byte 32 starts its ninth pixel at four bytes each, so the check
    // reads a pixel in the middle of the image.
    imgx::readRowBytes(*back, back->bounds, 8, row.data());
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(row[32 + ch], c.want[ch], 3) << ch;
  }
}

TEST(EncodeJPEG, ColourSurvivesARoundTrip) {
  const imgx::Image img = colourImage(64, 40);
  auto back = decode(encodeJPEG(img, 95).value());
  ASSERT_TRUE(back);
  ASSERT_EQ(back->Width(), 64);
  std::vector<std::uint8_t> row(64 * 4);
  int diff = 0;
  for (int y = 0; y < 40; ++y) {
    imgx::readRowBytes(*back, back->bounds, y, row.data());
    for (int k = 0; k < 64 * 4; ++k) diff = std::max(diff, std::abs(row[k] - img.pix[y * 256 + k]));
  }
  EXPECT_LE(diff, 12);
}

}  // namespace
}  // namespace velquor::upload
