// Photos that a user may drop on the window, whatever they hold: each gives
// an inspection or a read error, and none takes memory without bound, even
// when allocations fail.
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "base/alloc_fault.h"
#include "fixtures.h"
#include "upload/photo_bytes.h"
#include "upload/upload.h"

namespace velquor::upload {
namespace {

namespace fs = std::filesystem;

// Far more than any sane decode of these files needs, far less than the
// gigabytes a hostile shape could ask for: a test that overreaches fails
// here instead of taking the machine's memory.
constexpr std::size_t kTestCeiling = std::size_t{256} << 20;

void appendChunk(std::string& png, const char* type, const std::string& body) {
  auto be32 = [&png](std::uint32_t v) {
    for (int k = 3; k >= 0; --k) png += static_cast<char>(v >> (8 * k) & 255);
  };
  be32(static_cast<std::uint32_t>(body.size()));
  const std::string typed = std::string(type) + body;
  png += typed;
  be32(static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
}

// An 8-bit gray PNG of w × h black pixels; the pixel data is streamed
// through deflate so that a 200-megapixel picture costs a few hundred
// kilobytes of file and no more memory than that.
std::string blackPng(std::uint32_t w, std::uint32_t h) {
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  for (std::uint32_t v : {w, h}) {
    for (int k = 3; k >= 0; --k) ihdr += static_cast<char>(v >> (8 * k) & 255);
  }
  ihdr += std::string("\x08\x00\x00\x00\x00", 5);  // depth 8, gray, no interlace
  appendChunk(png, "IHDR", ihdr);

  z_stream z{};
  deflateInit(&z, Z_BEST_COMPRESSION);
  const std::string zeros(1 << 16, '\0');  // a row's filter byte is 0 too
  std::uint64_t left = static_cast<std::uint64_t>(h) * (std::uint64_t{w} + 1);
  std::string idat;
  char out[1 << 16];
  int flush = Z_NO_FLUSH;
  do {
    const auto take = static_cast<uInt>(std::min<std::uint64_t>(left, zeros.size()));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = take;
    left -= take;
    flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = reinterpret_cast<Bytef*>(out);
      z.avail_out = sizeof out;
      deflate(&z, flush);
      idat.append(out, sizeof out - z.avail_out);
    } while (z.avail_out == 0);
  } while (flush != Z_FINISH);
  deflateEnd(&z);
  appendChunk(png, "IDAT", idat);
  appendChunk(png, "IEND", "");
  return png;
}

class HostileFile : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    const fs::path dir =
        fs::temp_directory_path() / ("velquor-hostile-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    dirs_.push_back(dir);
    const fs::path p = dir / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  void TearDown() override {
    for (const auto& d : dirs_) fs::remove_all(d);
  }
  std::vector<fs::path> dirs_;
};

// Within the pixel limit, yet one side so long that scaling it would build
// weight tables of gigabytes: refused like a picture over the limit, while
// its header still gives its size.
TEST_F(HostileFile, ExtremeShapesAreRefusedAndStillInspected) {
  struct Case {
    std::uint32_t w, h;
  } cases[] = {{200'000'000, 1}, {1, 20'000'000}, {kMaxSide + 1, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    const std::string bytes = blackPng(c.w, c.h);
    const std::string path = Write("shape.png", bytes);
    alloc::ScopedFaults ceiling({.refuseFrom = kTestCeiling});
    auto img = decode(bytes);
    ASSERT_FALSE(img);
    EXPECT_NE(img.error().text().find("too large"), std::string::npos) << img.error().text();
    auto in = Inspect(path);
    ASSERT_TRUE(in) << in.error().text();
    EXPECT_EQ(in->Width, static_cast<int>(c.w));
    EXPECT_EQ(in->Height, static_cast<int>(c.h));
    EXPECT_TRUE(in->Preview.empty());
    EXPECT_EQ(ceiling.refused(), 0);
  }
}

// The longest side allowed, scaled to every rendition at once.
TEST_F(HostileFile, TheLongestSideAllowedStillDecodesAndScales) {
  alloc::ScopedFaults ceiling({.refuseFrom = kTestCeiling});
  auto img = decode(blackPng(kMaxSide, 2));
  ASSERT_TRUE(img) << img.error().text();
  const RenditionSize sizes[] = {{3840, 0.92}, {1280, 0.82}, {400, 0.85}};
  std::string color;
  auto jpegs = encodeScaledMany(*img, sizes, &color);
  ASSERT_TRUE(jpegs);
  EXPECT_EQ(color, "#000000");
  for (const auto& j : *jpegs) EXPECT_FALSE(j.empty());
  EXPECT_EQ(ceiling.refused(), 0);
}

// Running out of memory while inspecting ends in a read error (the file
// itself cannot be held) or in an inspection without a preview; never in an
// exception or a crash.
TEST_F(HostileFile, InspectionSurvivesRunningOutOfMemory) {
  // Small enough to be previewed unscaled, so the whole picture is decoded.
  const std::string jpeg = testing::makeJpeg({300, 200}, testing::pattern(300, 200, 3));
  const std::string png =
      testing::makePng({300, 200, 2, 8, false, {}, {}}, testing::pattern(300, 200, 3));
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t refuseFrom;
    bool readError;
  } cases[] = {
      {"jpeg bytes", jpeg, jpeg.size() / 2, true},
      {"png bytes", png, png.size() / 2, true},
      {"jpeg planes", jpeg, jpeg.size() + 4096, false},
      {"png planes", png, png.size() + 4096, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path =
        Write(std::string("oom.") + (c.name[0] == 'j' ? "jpg" : "png"), c.bytes);
    Result<Inspection> in = Fail("not run");
    std::int64_t refused = 0;
    {
      alloc::ScopedFaults faults({.refuseFrom = c.refuseFrom});
      in = Inspect(path);
      refused = faults.refused();
    }
    EXPECT_GT(refused, 0);
    EXPECT_EQ(bool(in), !c.readError);
    if (in) {
      EXPECT_TRUE(in->Preview.empty());
      EXPECT_EQ(in->Size, static_cast<std::int64_t>(c.bytes.size()));
    } else {
      EXPECT_NE(in.error().text().find("memory"), std::string::npos) << in.error().text();
    }
  }
  // Once memory is back the same files inspect fully.
  auto in = Inspect(Write("fine.jpg", jpeg));
  ASSERT_TRUE(in);
  EXPECT_FALSE(in->Preview.empty());
}

}  // namespace
}  // namespace velquor::upload
