/*
 * Checks that decodeEncodeScaled, which scales band by band while decoding, gives the same bytes
 * as decode followed by encodeScaled. It covers many JPEG layouts, sampling factors, progressive
 * files, odd heights and a gray PNG. A second test checks that truncated or corrupted files fail
 * in both paths, while the intact file still succeeds.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "upload/upload.h"

namespace velquor::upload {
namespace {

using testing::JpegLayout;
using testing::JpegSpec;

std::string jpegOf(const JpegSpec& spec) {
  // The enum order puts kCMYK and kYCCK last, so >= picks the two four-ink layouts; gray takes one
  // sample and the rest take three.
  const int ch = spec.layout == JpegLayout::kGray ? 1 : (spec.layout >= JpegLayout::kCMYK ? 4 : 3);
  return testing::makeJpeg(spec, testing::pattern(spec.width, spec.height, ch));
}

// Scaling band by band while decoding must give the very bytes of scaling
// the whole decoded picture, whatever the layout and however the picture's
// height falls on the bands.
TEST(DecodeEncodeScaled, GivesTheBytesOfScalingTheWholePicture) {
  struct Case {
    const char* name;
    JpegSpec spec;
  } cases[] = {
      {"4:2:0", {701, 333, JpegLayout::kYCbCr, 92, 2, 2, false, false}},
      {"4:2:0 portrait", {203, 901, JpegLayout::kYCbCr, 92, 2, 2, false, false}},
      {"4:2:2", {640, 417, JpegLayout::kYCbCr, 92, 2, 1, false, false}},
      {"4:4:4", {640, 417, JpegLayout::kYCbCr, 92, 1, 1, false, false}},
      {"4:1:1", {640, 417, JpegLayout::kYCbCr, 92, 4, 1, false, false}},
      {"progressive", {640, 417, JpegLayout::kYCbCr, 92, 2, 2, true, false}},
      {"gray", {641, 419, JpegLayout::kGray, 92, 1, 1, false, false}},
      {"progressive gray", {641, 419, JpegLayout::kGray, 92, 1, 1, true, false}},
      {"RGB", {500, 331, JpegLayout::kRGB, 92, 1, 1, false, true}},
      {"CMYK Adobe", {500, 331, JpegLayout::kCMYK, 92, 1, 1, false, true}},
      {"YCCK Adobe", {500, 331, JpegLayout::kYCCK, 92, 1, 1, false, true}},
      {"one band", {1000, 9, JpegLayout::kYCbCr, 92, 2, 2, false, false}},
      {"not shrunk", {300, 200, JpegLayout::kYCbCr, 92, 2, 2, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = jpegOf(c.spec);
    auto whole = decode(file);
    ASSERT_TRUE(whole) << whole.error().text();
    auto scaled = decodeEncodeScaled(file, 320, 0.8);
    ASSERT_TRUE(scaled) << scaled.error().text();
    EXPECT_EQ(*scaled, encodeScaled(*whole, 320, 0.8).value());
  }
  // A 400 × 2 8-bit gray PNG whose 800 bytes are one sample per pixel, all 77.
  const std::string png =
      testing::makePng({400, 2, 0, 8, false, {}, {}}, std::vector<std::uint8_t>(800, 77));
  auto whole = decode(png);
  ASSERT_TRUE(whole);
  auto scaled = decodeEncodeScaled(png, 320, 0.8);
  ASSERT_TRUE(scaled) << scaled.error().text();
  EXPECT_EQ(*scaled, encodeScaled(*whole, 320, 0.8).value());
}

// A damaged photo gives no scaled picture, even when the damage lies below
// the rows that the scaler needed or after the last row.
TEST(DecodeEncodeScaled, DamagedFilesFail) {
  const JpegSpec spec{640, 480, JpegLayout::kYCbCr, 90, 2, 2, false, false};
  const std::string good = jpegOf(spec);
  JpegSpec pspec = spec;
  pspec.progressive = true;
  const std::string prog = jpegOf(pspec);
  const std::size_t scan = good.find("\xFF\xDA");
  ASSERT_NE(scan, std::string::npos);
  // Halfway between the start of the scan and the end of the file.
  const std::size_t mid = (scan + good.size()) / 2;
  // In order: cut mid-scan, cut near the end, EOI missing, junk before EOI, progressive file cut
  // at two thirds, SOI and a lone FF, and plain text.
  const std::string cases[] = {
      good.substr(0, mid),
      good.substr(0, good.size() - 40),
      good.substr(0, good.size() - 2),
      good.substr(0, good.size() - 2) + std::string(64, 'j') + "\xFF\xD9",
      prog.substr(0, prog.size() * 2 / 3),
      std::string("\xFF\xD8\xFF", 3),
      "not a picture",
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(decode(cases[i]));
    EXPECT_FALSE(decodeEncodeScaled(cases[i], 320, 0.8));
  }
  // The intact file still scales, so the failures above come from the damage alone.
  EXPECT_TRUE(decodeEncodeScaled(good, 320, 0.8));
}

}  // namespace
}  // namespace velquor::upload
