/*
 * Tests the image decoders through decode and decodeHeader on JPEG and PNG files built by the
 * fixtures. Each test generates a file from a spec and source pixels, decodes it, and checks the
 * image kind, bounds and subsampling. It then compares the pixels read back as premultiplied RGBA
 * through imgx::readRowBytes, within a small error for JPEG and exactly for PNG. Damaged,
 * truncated and oversized files must fail with an error text that names the format, and
 * decodeHeader must succeed exactly when the image size is still readable.
 */
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "imgx/resize.h"
#include "upload/upload.h"

namespace velquor::upload {
namespace {

using testing::JpegLayout;
using testing::JpegSpec;
using testing::PngSpec;

std::vector<std::uint8_t> premultipliedBytes(const imgx::Image& m) {
  // Packs the rows tightly at four bytes a pixel, whatever stride the image itself keeps.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(m.Width()) * m.Height() * 4);
  for (int y = 0; y < m.Height(); ++y) {
    imgx::readRowBytes(m, m.bounds, y, out.data() + static_cast<std::size_t>(y) * m.Width() * 4);
  }
  return out;
}

int maxDiff(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  // 1000 is above any one-byte difference, so a size mismatch fails every tolerance used here.
  if (a.size() != b.size()) return 1000;
  int d = 0;
  for (std::size_t i = 0; i < a.size(); ++i) d = std::max(d, std::abs(a[i] - b[i]));
  return d;
}

// The source pixels as opaque R, G, B, A, the way the decoded picture should
// look.
std::vector<std::uint8_t> expectedRGBA(const std::vector<std::uint8_t>& src, JpegLayout layout) {
  std::vector<std::uint8_t> out;
  const int ch = layout == JpegLayout::kGray
                     ? 1
                     : (layout == JpegLayout::kCMYK || layout == JpegLayout::kYCCK ? 4 : 3);
  for (std::size_t i = 0; i < src.size(); i += ch) {
    if (ch == 1) {
      out.insert(out.end(), {src[i], src[i], src[i], 255});
    } else if (ch == 3) {
      out.insert(out.end(), {src[i], src[i + 1], src[i + 2], 255});
    } else {
      // Four-channel sources hold ink amounts: each colour is (255 - ink) scaled by (255 - black)
      // / 255, so ink 100 with black 55 gives 155 * 200 / 255 = 121.
      const unsigned w = 255 - src[i + 3];
      auto rgb = [w](unsigned c) { return static_cast<std::uint8_t>((255 - c) * w / 255); };
      out.insert(out.end(), {rgb(src[i]), rgb(src[i + 1]), rgb(src[i + 2]), 255});
    }
  }
  return out;
}

TEST(DecodeJpeg, EveryLayoutComesBackAsTheRightKind) {
  // The fifth and sixth spec values match the h_sub and v_sub each YCbCr case expects, and the
  // last two flags are the progressive and Adobe settings.
  struct Case {
    const char* name;
    JpegSpec spec;
    imgx::Kind kind;
    int h_sub, v_sub;
  } cases[] = {
      {"gray", {37, 21, JpegLayout::kGray, 95, 1, 1, false, false}, imgx::Kind::kGray, 1, 1},
      {"4:2:0", {37, 21, JpegLayout::kYCbCr, 95, 2, 2, false, false}, imgx::Kind::kYCbCr, 2, 2},
      {"4:2:2", {37, 21, JpegLayout::kYCbCr, 95, 2, 1, false, false}, imgx::Kind::kYCbCr, 2, 1},
      {"4:4:4", {37, 21, JpegLayout::kYCbCr, 95, 1, 1, false, false}, imgx::Kind::kYCbCr, 1, 1},
      {"4:1:1", {37, 21, JpegLayout::kYCbCr, 95, 4, 1, false, false}, imgx::Kind::kYCbCr, 4, 1},
      {"progressive",
       {37, 21, JpegLayout::kYCbCr, 95, 2, 2, true, false},
       imgx::Kind::kYCbCr,
       2,
       2},
      {"progressive gray",
       {37, 21, JpegLayout::kGray, 95, 1, 1, true, false},
       imgx::Kind::kGray,
       1,
       1},
      {"RGB", {37, 21, JpegLayout::kRGB, 95, 1, 1, false, true}, imgx::Kind::kRGBA, 1, 1},
      {"CMYK", {37, 21, JpegLayout::kCMYK, 95, 1, 1, false, false}, imgx::Kind::kCMYK, 1, 1},
      {"CMYK Adobe", {37, 21, JpegLayout::kCMYK, 95, 1, 1, false, true}, imgx::Kind::kCMYK, 1, 1},
      {"YCCK Adobe", {37, 21, JpegLayout::kYCCK, 95, 1, 1, false, true}, imgx::Kind::kCMYK, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int ch =
        c.spec.layout == JpegLayout::kGray ? 1 : (c.spec.layout >= JpegLayout::kCMYK ? 4 : 3);
    std::vector<std::uint8_t> src = testing::pattern(c.spec.width, c.spec.height, ch);
    // src stays as the picture the decoder should produce; stored is what is written into the
    // file.
    std::vector<std::uint8_t> stored = src;
    // Adobe CMYK files carry their inks inverted.
    if (ch == 4 && c.spec.adobe) {
      for (auto& v : stored) v = static_cast<std::uint8_t>(255 - v);
    }
    const std::string file = testing::makeJpeg(c.spec, stored);
    auto size = decodeHeader(file);
    ASSERT_TRUE(size) << size.error().text();
    EXPECT_EQ(*size, (ImageSize{37, 21}));
    auto img = decode(file);
    ASSERT_TRUE(img) << img.error().text();
    EXPECT_EQ(img->kind, c.kind);
    EXPECT_EQ(img->bounds, (imgx::Rect{0, 0, 37, 21}));
    if (c.kind == imgx::Kind::kYCbCr) {
      EXPECT_EQ(img->h_sub, c.h_sub);
      EXPECT_EQ(img->v_sub, c.v_sub);
    }
    // Lossy, but close: chroma subsampling of a smooth picture costs little.
    EXPECT_LE(maxDiff(premultipliedBytes(*img), expectedRGBA(src, c.spec.layout)), 12);
  }
}

TEST(DecodeJpeg, ProgressiveGivesTheSamePixelsAsBaseline) {
  const auto src = testing::pattern(123, 77, 3);
  JpegSpec spec{123, 77, JpegLayout::kYCbCr, 85, 2, 2, false, false};
  auto base = decode(testing::makeJpeg(spec, src));
  spec.progressive = true;
  auto prog = decode(testing::makeJpeg(spec, src));
  ASSERT_TRUE(base && prog);
  // Both files use the same quality and sampling, so the two decodes are expected to match
  // exactly, not just within a tolerance.
  EXPECT_EQ(premultipliedBytes(*base), premultipliedBytes(*prog));
}

TEST(DecodeJpeg, DamagedFilesFail) {
  const JpegSpec spec{64, 48, JpegLayout::kYCbCr, 90, 2, 2, false, false};
  const std::string good = testing::makeJpeg(spec, testing::pattern(64, 48, 3));
  JpegSpec pspec = spec;
  pspec.progressive = true;
  const std::string prog = testing::makeJpeg(pspec, testing::pattern(64, 48, 3));
  const std::size_t scan = good.find("\xFF\xDA");
  ASSERT_NE(scan, std::string::npos);
  // The segment length after the start-of-scan marker is big-endian and counts its own two bytes,
  // so scan + 2 + length is the first byte of entropy-coded data; mid falls halfway between there
  // and the end of the file.
  const std::size_t data =
      scan + 2 +
      (static_cast<std::uint8_t>(good[scan + 2]) << 8 | static_cast<std::uint8_t>(good[scan + 3]));
  const std::size_t mid = (data + good.size()) / 2;

  // header_ok says whether decodeHeader should still succeed: only the cut before the frame header
  // and the signature-only file lose the image size.
  struct Case {
    const char* name;
    std::string bytes;
    bool header_ok;
  } cases[] = {
      {"cut before the frame header", good.substr(0, good.find("\xFF\xC0")), false},
      {"cut after the frame header", good.substr(0, good.find("\xFF\xC4")), true},
      {"cut in the scan", good.substr(0, mid), true},
      {"cut before EOI", good.substr(0, good.size() - 2), true},
      {"progressive cut between scans", prog.substr(0, prog.size() * 2 / 3), true},
      {"EOI in the middle of the scan", good.substr(0, mid) + "\xFF\xD9", true},
      {"junk before EOI", good.substr(0, good.size() - 2) + std::string(64, 'j') + "\xFF\xD9",
       true},
      {"signature only", std::string("\xFF\xD8\xFF", 3), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto img = decode(c.bytes);
    ASSERT_FALSE(img);
    // Every JPEG failure is expected to carry the "jpeg: " prefix, whichever stage it came from.
    EXPECT_TRUE(img.error().text().starts_with("jpeg: ")) << img.error().text();
    EXPECT_EQ(bool(decodeHeader(c.bytes)), c.header_ok);
  }
  // The intact files do decode (so the failures above are the damage's).
  EXPECT_TRUE(decode(good));
  EXPECT_TRUE(decode(prog));
}

TEST(Decode, ChoosesTheFormatByContent) {
  // PngSpec gives width, height, colour type, bit depth, interlacing, palette and transparency;
  // this one is a 2 × 2 image of 8-bit gray.
  const std::string png = testing::makePng({2, 2, 0, 8, false, {}, {}}, {1, 2, 3, 4});
  const std::string jpg = testing::makeJpeg({8, 8, JpegLayout::kGray, 90, 1, 1, false, false},
                                            std::vector<std::uint8_t>(64, 99));
  EXPECT_EQ(decode(png)->kind, imgx::Kind::kGray);
  EXPECT_EQ(decode(jpg)->kind, imgx::Kind::kGray);
  EXPECT_EQ(decodeHeader(png)->Width, 2);
  // Empty input, a GIF signature, and bare PNG and JPEG signatures must all be refused by both
  // calls.
  for (std::string bad : {std::string(), std::string("GIF89a......"), std::string("\x89PNG", 4),
                          std::string("\xFF\xD8", 2)}) {
    EXPECT_FALSE(decode(bad));
    EXPECT_FALSE(decodeHeader(bad));
  }
}

TEST(Decode, HugeHeadersFailBeforeAllocating) {
  // A real small JPEG whose frame header claims 30000 × 30000 pixels.
  std::string jpg = testing::makeJpeg({16, 16, JpegLayout::kYCbCr, 90, 2, 2, false, false},
                                      testing::pattern(16, 16, 3));
  const std::size_t sof = jpg.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  // In a frame header the marker and length take four bytes and the precision one, so height sits
  // at sof + 5 and width at sof + 7, each two bytes big-endian.
  for (std::size_t at : {sof + 5, sof + 7}) {
    jpg[at] = static_cast<char>(30000 >> 8);
    jpg[at + 1] = static_cast<char>(30000 & 255);
  }
  EXPECT_EQ(*decodeHeader(jpg), (ImageSize{30000, 30000}));
  // decodeHeader reports the claimed size, but decode must refuse it with a "too large" error.
  auto img = decode(jpg);
  ASSERT_FALSE(img);
  EXPECT_NE(img.error().text().find("too large"), std::string::npos) << img.error().text();

  // A PNG whose IHDR claims 20000 × 20000: the CRC is recomputed by writing
  // a fresh file of that size with no pixel data.
  std::string png = testing::makePng({1, 1, 0, 8, false, {}, {}}, {0});
  // IHDR body starts after signature (8), length (4) and type (4).
  std::string body = png.substr(16, 13);
  // Bytes 0 to 3 of the IHDR body are the width and bytes 4 to 7 the height, big-endian; the other
  // five bytes stay as the 1 × 1 file had them.
  body[0] = 0, body[1] = 0, body[2] = static_cast<char>(20000 >> 8),
  body[3] = static_cast<char>(20000 & 255);
  body[4] = 0, body[5] = 0, body[6] = static_cast<char>(20000 >> 8),
  body[7] = static_cast<char>(20000 & 255);
  // Bitwise reflected CRC-32 over the chunk type and body, as PNG chunks use it; 0u - (crc & 1u)
  // is all ones when the low bit is set, so the polynomial is applied only then.
  std::uint32_t crc = 0xFFFFFFFFu;
  const std::string typed = "IHDR" + body;
  for (unsigned char ch : typed) {
    crc ^= ch;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  crc ^= 0xFFFFFFFFu;
  // Signature, length and type are kept, the new body and its big-endian CRC follow, and the rest
  // of the file resumes after the old body and CRC.
  std::string huge = png.substr(0, 16) + body;
  for (int k = 3; k >= 0; --k) huge += static_cast<char>(crc >> (8 * k) & 255);
  huge += png.substr(16 + 13 + 4);
  EXPECT_EQ(*decodeHeader(huge), (ImageSize{20000, 20000}));
  auto pimg = decode(huge);
  ASSERT_FALSE(pimg);
  EXPECT_NE(pimg.error().text().find("too large"), std::string::npos) << pimg.error().text();
}

struct PngCase {
  const char* name;
  PngSpec spec;
  // Raw samples row by row, packed at the spec's bit depth.
  std::vector<std::uint8_t> rows;
  imgx::Kind kind;
  std::vector<std::uint8_t> want;  // premultiplied R, G, B, A per pixel
};

TEST(DecodePng, EveryColourTypeAndDepth) {
  const std::vector<std::uint8_t> pal = {255, 0, 0, 0, 255, 0, 0, 0, 255, 200, 100, 50};
  // Low depths are scaled up to 0..255, so 2-bit gray 1 becomes 85 and 4-bit 0x3 becomes 51, while
  // 16-bit samples keep their high byte. A tRNS value makes matching pixels fully transparent and
  // so all zero once premultiplied, and 8-bit gray 200 at alpha 128 becomes 200 * 128 / 255 = 100.
  const std::vector<PngCase> cases = {
      {"gray 1-bit",
       {4, 1, 0, 1, false, {}, {}},
       {0b1010'0000},
       imgx::Kind::kGray,
       {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255}},
      {"gray 2-bit",
       {4, 1, 0, 2, false, {}, {}},
       {0b00'01'10'11},
       imgx::Kind::kGray,
       {0, 0, 0, 255, 85, 85, 85, 255, 170, 170, 170, 255, 255, 255, 255, 255}},
      {"gray 4-bit",
       {2, 1, 0, 4, false, {}, {}},
       {0x3C},
       imgx::Kind::kGray,
       {51, 51, 51, 255, 204, 204, 204, 255}},
      {"gray 8-bit",
       {2, 1, 0, 8, false, {}, {}},
       {7, 250},
       imgx::Kind::kGray,
       {7, 7, 7, 255, 250, 250, 250, 255}},
      {"gray 8-bit with tRNS",
       {2, 1, 0, 8, false, {}, {0, 7}},
       {7, 250},
       imgx::Kind::kNRGBA,
       {0, 0, 0, 0, 250, 250, 250, 255}},
      {"gray 16-bit",
       {2, 1, 0, 16, false, {}, {}},
       {0x12, 0x34, 0xFF, 0xFF},
       imgx::Kind::kNRGBA64,
       {0x12, 0x12, 0x12, 255, 255, 255, 255, 255}},
      {"gray+alpha 8-bit",
       {2, 1, 4, 8, false, {}, {}},
       {200, 128, 10, 0},
       imgx::Kind::kNRGBA,
       {100, 100, 100, 128, 0, 0, 0, 0}},
      {"gray+alpha 16-bit",
       {1, 1, 4, 16, false, {}, {}},
       {0xFF, 0xFF, 0x80, 0x00},
       imgx::Kind::kNRGBA64,
       {0x80, 0x80, 0x80, 0x80}},
      {"RGB 8-bit",
       {2, 1, 2, 8, false, {}, {}},
       {1, 2, 3, 4, 5, 6},
       imgx::Kind::kRGBA,
       {1, 2, 3, 255, 4, 5, 6, 255}},
      {"RGB 8-bit with tRNS",
       {2, 1, 2, 8, false, {}, {0, 1, 0, 2, 0, 3}},
       {1, 2, 3, 4, 5, 6},
       imgx::Kind::kNRGBA,
       {0, 0, 0, 0, 4, 5, 6, 255}},
      {"RGB 16-bit",
       {1, 1, 2, 16, false, {}, {}},
       {0xAB, 0xCD, 0x00, 0xFF, 0xFF, 0x00},
       imgx::Kind::kNRGBA64,
       {0xAB, 0x00, 0xFF, 255}},
      {"RGBA 8-bit",
       {2, 1, 6, 8, false, {}, {}},
       {200, 100, 50, 128, 255, 255, 255, 0},
       imgx::Kind::kNRGBA,
       {100, 50, 25, 128, 0, 0, 0, 0}},
      {"RGBA 16-bit",
       {1, 1, 6, 16, false, {}, {}},
       {0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00, 0x80, 0x00},
       imgx::Kind::kNRGBA64,
       {0x80, 0x40, 0x00, 0x80}},
      {"palette 8-bit with tRNS",
       {4, 1, 3, 8, false, pal, {255, 0, 128}},
       {0, 1, 2, 3},
       imgx::Kind::kPaletted,
       {255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 128, 128, 200, 100, 50, 255}},
      {"palette 1-bit",
       {3, 1, 3, 1, false, {9, 9, 9, 250, 250, 250}, {}},
       {0b0100'0000},
       imgx::Kind::kPaletted,
       {9, 9, 9, 255, 250, 250, 250, 255, 9, 9, 9, 255}},
      {"palette 2-bit",
       {4, 1, 3, 2, false, pal, {}},
       {0b11'10'01'00},
       imgx::Kind::kPaletted,
       {200, 100, 50, 255, 0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255}},
      {"palette 4-bit",
       {3, 1, 3, 4, false, pal, {}},
       {0x21, 0x30},
       imgx::Kind::kPaletted,
       {0, 0, 255, 255, 0, 255, 0, 255, 200, 100, 50, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file;
    // Packed indices are read high bits first, so 0x21, 0x30 at 4 bits gives entries 2, 1 and 3;
    // an entry with no tRNS alpha, such as entry 3 in the first palette case, stays opaque.
    ASSERT_NO_THROW(file = testing::makePng(c.spec, c.rows));
    EXPECT_EQ(*decodeHeader(file), (ImageSize{c.spec.width, c.spec.height}));
    auto img = decode(file);
    ASSERT_TRUE(img) << img.error().text();
    EXPECT_EQ(img->kind, c.kind);
    EXPECT_EQ(premultipliedBytes(*img), c.want);
  }
}

TEST(DecodePng, InterlacedMatchesPlain) {
  const int w = 13, h = 11;
  // Each tuple is colour type, bit depth and bytes per pixel for the pattern: RGBA at 8 bits,
  // palette at 4 bits and gray at 16 bits.
  for (auto [type, depth, channels] : {std::tuple{6, 8, 4}, {3, 4, 1}, {0, 16, 2}}) {
    SCOPED_TRACE(type);
    std::vector<std::uint8_t> rows;
    std::vector<std::uint8_t> pal;
    if (type == 3) {
      for (int i = 0; i < 16; ++i)
        pal.insert(pal.end(), {std::uint8_t(i * 16), std::uint8_t(255 - i * 16), 7});
      // Four-bit indices pack two to a byte, high nibble first, so a 13-pixel row needs (52 + 7) /
      // 8 = 7 bytes; values are taken mod 16 to stay inside the 16-entry palette.
      const int stride = (w * 4 + 7) / 8;
      rows.assign(static_cast<std::size_t>(stride) * h, 0);
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          const int v = (x * 3 + y * 5) % 16;
          rows[y * stride + x / 2] |= static_cast<std::uint8_t>(x % 2 ? v : v << 4);
        }
      }
    } else {
      rows = testing::pattern(w, h, channels);
    }
    PngSpec spec{w, h, type, depth, false, pal, {}};
    auto plain = decode(testing::makePng(spec, rows));
    spec.interlaced = true;
    auto adam7 = decode(testing::makePng(spec, rows));
    ASSERT_TRUE(plain && adam7);
    // Adam7 changes only the order in which pixels are stored, so both decodes must give identical
    // bytes.
    EXPECT_EQ(premultipliedBytes(*plain), premultipliedBytes(*adam7));
  }
}

TEST(DecodePng, DamagedFilesFail) {
  const std::string good =
      testing::makePng({31, 17, 2, 8, false, {}, {}}, testing::pattern(31, 17, 3));
  const std::size_t idat = good.find("IDAT");
  ASSERT_NE(idat, std::string::npos);
  std::string flipped = good;
  // idat + 10 is six bytes into the chunk's data, past the type, so the flip lands inside the
  // compressed stream.
  flipped[idat + 10] = static_cast<char>(flipped[idat + 10] ^ 0x55);
  // A 20-byte file ends four bytes into the 13-byte IHDR body, and the last 12 bytes of a PNG are
  // the IEND chunk, which has no data.
  struct Case {
    const char* name;
    std::string bytes;
    bool header_ok;
  } cases[] = {
      {"cut in IHDR", good.substr(0, 20), false},
      {"cut in IDAT", good.substr(0, idat + 20), true},
      {"no IEND", good.substr(0, good.size() - 12), true},
      {"flipped byte in IDAT", flipped, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto img = decode(c.bytes);
    ASSERT_FALSE(img);
    // As with JPEG, each failure is expected to start with the format name.
    EXPECT_TRUE(img.error().text().starts_with("png: ")) << img.error().text();
    EXPECT_EQ(bool(decodeHeader(c.bytes)), c.header_ok);
  }
  EXPECT_TRUE(decode(good));
}

}  // namespace
}  // namespace velquor::upload
