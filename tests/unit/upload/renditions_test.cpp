/*
 * Unit tests of the upload helpers: accepted file names, scaling sizes, JPEG quality, dominant
 * colour, batched renditions and file inspection. Images are built with the shared fixtures or
 * filled directly as RGBA and NRGBA pixels. The quality of an encoded JPEG is read back from the
 * first entry of its first DQT segment. The Inspect tests write each file into a fresh temporary
 * directory per test.
 */
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "platform/platform.h"
#include "upload/upload.h"

namespace velquor::upload {
namespace {

// Only the part after the last dot of the final path component counts, case-insensitively: a dot
// in a directory name is ignored. Only jpg, jpeg and png are accepted, and ".png" counts as a PNG.
TEST(MimeType, FollowsTheLastExtensionOfTheName) {
  struct Case {
    const char* path;
    const char* want;  // nullptr: not accepted
  } cases[] = {
      {"IMG_0042.JPG", "image/jpeg"},
      {"holiday.JPEG", "image/jpeg"},
      {"scan.Png", "image/png"},
      {"photo.tar.png", "image/png"},
      {"/a/b.c/shot.jpg", "image/jpeg"},
      {"C:\\x.y\\shot.jpeg", "image/jpeg"},
      {"holiday.jpe", nullptr},
      {"holiday.tiff", nullptr},
      {"holiday", nullptr},
      {"holiday.", nullptr},
      {"notes", nullptr},
      {"C:\\photos.old\\scan", nullptr},
      {"/home/u/pics.png/scan", nullptr},
      {"", nullptr},
      {".png", "image/png"},
  };
  for (const auto& c : cases) {
    const auto got = mimeType(c.path);
    if (c.want == nullptr) {
      EXPECT_FALSE(got) << c.path;
    } else {
      EXPECT_EQ(got.value_or("none"), c.want) << c.path;
    }
  }
}

TEST(BaseName, CutsAtEitherSeparator) {
  EXPECT_EQ(baseName("C:\\Users\\me\\a.jpg"), "a.jpg");
  EXPECT_EQ(baseName("/tmp/x/b.png"), "b.png");
  EXPECT_EQ(baseName("mixed/dir\\c.jpeg"), "c.jpeg");
  EXPECT_EQ(baseName("plain.jpg"), "plain.jpg");
  // A path ending in a separator has an empty base name.
  EXPECT_EQ(baseName("dir/"), "");
}

// The long side goes to the limit and the short side is scaled and truncated: 6000 × 4000 at 400
// gives 4000 × 400 / 6000 = 266.67, so 266. 1000 × 3 at 320 gives 0.96, raised to 1. Sides already
// within the limit stay as they are.
TEST(Fit, NeverEnlargesAndKeepsAtLeastOnePixel) {
  struct Case {
    int w, h, limit, want_w, want_h;
  } cases[] = {
      {6000, 4000, 400, 400, 266},    {4000, 6000, 3840, 2560, 3840}, {1000, 3, 320, 320, 1},
      {300, 200, 320, 300, 200},      {320, 320, 320, 320, 320},      {321, 321, 320, 320, 320},
      {6000, 4000, 3840, 3840, 2560}, {6000, 4000, 1280, 1280, 853},  {3, 1000, 320, 1, 320},
      {4000, 3000, 320, 320, 240},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fit(c.w, c.h, c.limit), std::pair(c.want_w, c.want_h))
        << c.w << "x" << c.h << " limit " << c.limit;
  }
}

// pix is interleaved four bytes per pixel, so i % 4 picks the channel and every pixel gets the
// same value.
imgx::Image uniform(int w, int h, std::array<std::uint8_t, 4> px) {
  imgx::Image m = imgx::NewRGBA(w, h);
  for (std::size_t i = 0; i < m.pix.size(); ++i) m.pix[i] = px[i % 4];
  return m;
}

// body[0] holds the table's precision and id, so body[1] is its first entry, the DC value; -1
// means no DQT segment was found.
int firstLumaQuant(const std::string& jpeg) {
  for (const auto& s : testing::jpegSegments(jpeg)) {
    if (s.marker == 0xDB) return static_cast<std::uint8_t>(s.body[1]);
  }
  return -1;
}

TEST(EncodeScaled, SizeAndQuality) {
  struct Case {
    int w, h, limit;
    double q;
    ImageSize want;
    int dc_quant;  // first luma table entry (16 in the standard table) at that quality
  } cases[] = {
      {200, 100, 320, 0.8, {200, 100}, 6},  // (16 × 40 + 50) / 100
      {1000, 750, 320, 0.8, {320, 240}, 6},
      {100, 1000, 50, 0.82, {5, 50}, 6},  // (16 × 36 + 50) / 100 = 6
      {60, 40, 400, 0.85, {60, 40}, 5},   // (16 × 30 + 50) / 100
      {60, 40, 400, 0.92, {60, 40}, 3},   // (16 × 16 + 50) / 100
      {60, 40, 400, 0.5, {60, 40}, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const std::string jpeg =
        encodeScaled(uniform(c.w, c.h, {10, 200, 30, 255}), c.limit, c.q).value();
    auto size = decodeHeader(jpeg);
    ASSERT_TRUE(size);
    EXPECT_EQ(*size, c.want);
    // q is taken as libjpeg quality q × 100, and above 50 the scale is 200 − 2 × quality. So 0.5
    // gives scale 100 and leaves the standard 16, while 1000 × 750 at limit 320 becomes 320 × 240.
    EXPECT_EQ(firstLumaQuant(jpeg), c.dc_quant);
  }
}

TEST(DominantColor, AveragesTheEightByEightPicture) {
  // 171, 205 and 239 are hex ab, cd and ef. The 3 × 2 case shows that a picture smaller than 8 × 8
  // averages to the same colour.
  EXPECT_EQ(dominantColor(uniform(640, 480, {171, 205, 239, 255})), "#abcdef");
  EXPECT_EQ(dominantColor(uniform(3, 2, {171, 205, 239, 255})), "#abcdef");

  imgx::Image clear = imgx::NewNRGBA(50, 20);
  std::fill(clear.pix.begin(), clear.pix.end(), 0);
  // Every pixel is red plus green with alpha 0; a fully transparent picture averages to black.
  for (std::size_t i = 0; i < clear.pix.size(); i += 4) clear.pix[i] = clear.pix[i + 1] = 255;
  EXPECT_EQ(dominantColor(clear), "#000000");

  // Already 8 × 8, so scaling keeps every pixel; sums 12838, 1037 and 58
  // average 200.6, 16.2 and 0.9, truncated to c8, 10 and 00.
  imgx::Image m = imgx::NewRGBA(8, 8);
  for (int i = 0; i < 64; ++i) {
    // The index bounds choose how many of the 64 pixels carry the higher value, for example 38 ×
    // 201 + 26 × 200 = 12838.
    m.pix[4 * i] = static_cast<std::uint8_t>(i < 38 ? 201 : 200);
    m.pix[4 * i + 1] = static_cast<std::uint8_t>(i < 13 ? 17 : 16);
    m.pix[4 * i + 2] = static_cast<std::uint8_t>(i < 58 ? 1 : 0);
    m.pix[4 * i + 3] = 255;
  }
  EXPECT_EQ(dominantColor(m), "#c81000");
}

TEST(EncodeScaledMany, GivesEachRenditionAndTheColourOfTheirOwnCalls) {
  // A decoded colour photo (Y'CbCr planes) and a straight-alpha picture;
  // the 300-pixel limit leaves the smaller one unscaled.
  auto photo = decode(testing::makeJpeg({501, 277, testing::JpegLayout::kYCbCr, 90, 2, 2},
                                        testing::pattern(501, 277, 3)));
  ASSERT_TRUE(photo);
  imgx::Image clear = imgx::NewNRGBA(300, 120);
  const auto rgb = testing::pattern(300, 120, 3);
  for (std::size_t i = 0, k = 0; i < clear.pix.size(); i += 4, k += 3) {
    std::copy_n(rgb.begin() + k, 3, clear.pix.begin() + i);
    // The alpha is the pixel index modulo 256, so the straight-alpha picture has varied
    // transparency.
    clear.pix[i + 3] = static_cast<std::uint8_t>(i / 4 % 256);
  }
  // 3840 exceeds both pictures, 300 shrinks only the 501-pixel photo, and 40 shrinks both.
  const RenditionSize sizes[] = {{3840, 0.92}, {300, 0.82}, {40, 0.85}};
  const imgx::Image* pictures[] = {&*photo, &clear};
  for (const imgx::Image* img : pictures) {
    std::string color;
    const std::vector<std::string> many = encodeScaledMany(*img, sizes, &color).value();
    ASSERT_EQ(many.size(), std::size(sizes));
    for (std::size_t i = 0; i < many.size(); ++i) {
      // Each batched rendition must equal, byte for byte, a separate encodeScaled call at the same
      // limit and q.
      EXPECT_EQ(many[i], encodeScaled(*img, sizes[i].limit, sizes[i].q).value()) << i;
    }
    EXPECT_EQ(color, dominantColor(*img));
    // A null colour pointer is allowed and does not change the renditions.
    EXPECT_EQ(encodeScaledMany(*img, sizes, nullptr).value(), many);
  }
}

class InspectTest : public ::testing::Test {
 protected:
  // Each test gets its own directory, and any error from removing it in TearDown is ignored.
  void SetUp() override {
    auto dir = platform::MakeTempDir("velquor-inspect-");
    ASSERT_TRUE(dir);
    dir_ = *dir;
  }
  void TearDown() override { (void)platform::RemoveAll(dir_); }

  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = platform::JoinPath(dir_, name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  std::string dir_;
};

std::string colourJpeg(int w, int h) {
  return testing::makeJpeg({w, h, testing::JpegLayout::kYCbCr, 90, 2, 2, false, false},
                           testing::pattern(w, h, 3));
}

TEST_F(InspectTest, FilesThatAreNotAcceptedGetOnlyNameAndSize) {
  const std::string jpeg = colourJpeg(16, 16);
  // The content is a valid JPEG, yet a name that is not accepted gets only its name, its size and
  // the reason.
  for (const char* name : {"holiday.jpe", "holiday.tiff", "holiday", "holiday."}) {
    auto in = Inspect(write(name, jpeg));
    ASSERT_TRUE(in) << name;
    EXPECT_EQ(in->Name, name);
    EXPECT_EQ(in->Size, static_cast<std::int64_t>(jpeg.size()));
    EXPECT_EQ(in->Unusable, "invalid_file_type");
    EXPECT_EQ(in->Mime, "");
    EXPECT_FALSE(in->Exif);
    EXPECT_EQ(in->Width, 0);
    EXPECT_EQ(in->Height, 0);
    EXPECT_TRUE(in->Preview.empty());
  }
}

TEST_F(InspectTest, MissingFileIsAnError) {
  auto in = Inspect(platform::JoinPath(dir_, "gone.jpg"));
  ASSERT_FALSE(in);
  EXPECT_TRUE(in.error().Is(platform::ErrNotExist()));
}

TEST_F(InspectTest, AcceptedPhotos) {
  const std::string big = colourJpeg(640, 480);
  const std::size_t scan = big.find("\xFF\xDA");
  // Valid header, body cut short.
  const std::string damaged = big.substr(0, scan + (big.size() - scan) / 3);
  // 40 × 30 RGBA pixels, all yellow with alpha 0.
  std::vector<std::uint8_t> clear_rows(40 * 30 * 4, 0);
  for (std::size_t i = 0; i < clear_rows.size(); i += 4) clear_rows[i] = clear_rows[i + 1] = 255;
  const std::string clear_png = testing::makePng({40, 30, 6, 8, false, {}, {}}, clear_rows);

  struct Case {
    const char* name;
    std::string bytes;
    const char* mime;
    ImageSize size;
    std::optional<ImageSize> preview;
  } cases[] = {
      {"holiday.JPEG", colourJpeg(200, 100), "image/jpeg", {200, 100}, ImageSize{200, 100}},
      {"large.jpg", big, "image/jpeg", {640, 480}, ImageSize{320, 240}},
      {"damaged.jpg", damaged, "image/jpeg", {640, 480}, std::nullopt},
      {"clear.png", clear_png, "image/png", {40, 30}, ImageSize{40, 30}},
      {"png-named.jpg", clear_png, "image/jpeg", {40, 30}, ImageSize{40, 30}},
      {"text.png", "not a picture", "image/png", {0, 0}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto in = Inspect(write(c.name, c.bytes));
    ASSERT_TRUE(in);
    EXPECT_EQ(in->Name, c.name);
    EXPECT_EQ(in->Size, static_cast<std::int64_t>(c.bytes.size()));
    EXPECT_EQ(in->Mime, c.mime);
    EXPECT_EQ(in->Unusable, "");
    EXPECT_EQ((ImageSize{in->Width, in->Height}), c.size);
    // None of these carries EXIF data: the summary is there but empty, and
    // the reader's complaint is kept.
    ASSERT_TRUE(in->Exif);
    EXPECT_FALSE(in->Exif->HasExif);
    EXPECT_NE(in->ExifErr, "");
    if (!c.preview) {
      EXPECT_TRUE(in->Preview.empty());
      continue;
    }
    auto preview = decode(in->Preview);
    ASSERT_TRUE(preview);
    EXPECT_EQ((ImageSize{preview->Width(), preview->Height()}), *c.preview);
    // The preview is encoded at quality 80, which gives 6, as in the EncodeScaled test.
    EXPECT_EQ(firstLumaQuant(in->Preview), 6);  // quality 80
  }
  // The transparent PNG's preview is black.
  auto in = Inspect(write("clear2.png", clear_png));
  ASSERT_TRUE(in);
  auto preview = decode(in->Preview);
  ASSERT_TRUE(preview);
  EXPECT_EQ(dominantColor(*preview), "#000000");
}

}  // namespace
}  // namespace velquor::upload
