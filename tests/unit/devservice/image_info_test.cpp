#include "image_info.h"

#include <gtest/gtest.h>

namespace velquor::devservice {
namespace {

std::string Segment(std::uint8_t marker, const std::string& data) {
  const std::size_t len = data.size() + 2;
  return std::string{'\xFF', static_cast<char>(marker), static_cast<char>(len >> 8),
                     static_cast<char>(len & 0xFF)} +
         data;
}

std::string Sof(std::uint8_t marker, int w, int h) {
  return Segment(marker, std::string{'\x08', static_cast<char>(h >> 8), static_cast<char>(h),
                                     static_cast<char>(w >> 8), static_cast<char>(w), '\x01',
                                     '\x01', '\x11', '\x00'});
}

TEST(InspectImage, JPEGMarkersAndFrameSize) {
  const std::string soi = "\xFF\xD8";
  const std::string eoi = "\xFF\xD9";
  const std::string sos = Segment(0xDA, std::string(6, '\x01'));
  // Progressive: two scans, the second after a DHT between them; a restart
  // marker and a stuffed byte inside the entropy data.
  const std::string progressive = soi + Segment(0xE1, "Exif") + Sof(0xC2, 1280, 853) +
                                  Segment(0xC4, "h") + sos + "ab" + std::string("\xFF\x00", 2) +
                                  "cd\xFF\xD0"
                                  "ef" +
                                  Segment(0xC4, "h") + sos + "gh" + eoi;
  ImageInfo p = InspectImage(progressive);
  EXPECT_EQ(p.format, "jpeg");
  EXPECT_EQ(p.width, 1280);
  EXPECT_EQ(p.height, 853);
  EXPECT_EQ(p.markers,
            (std::vector<std::string>{"SOI", "APP1", "SOF2", "DHT", "SOS", "RST0", "EOI"}));

  // Fill bytes before a marker are allowed.
  ImageInfo fill = InspectImage(soi + "\xFF\xFF" + Sof(0xC0, 4, 3).substr(1) + eoi);
  EXPECT_EQ(fill.width, 4);
  EXPECT_EQ(fill.markers, (std::vector<std::string>{"SOI", "SOF0", "EOI"}));
}

TEST(InspectImage, DamagedDataGivesWhatCouldBeRead) {
  const std::string whole = std::string("\xFF\xD8") + Segment(0xE0, "JFIF") + Sof(0xC0, 640, 480) +
                            Segment(0xDA, "abcdef") + "xyz\xFF\xD9";
  // Every prefix must be read without going past its end (the sanitizers
  // watch this) and never report more than the whole file holds.
  for (std::size_t n = 0; n <= whole.size(); ++n) {
    ImageInfo info = InspectImage(whole.substr(0, n));
    EXPECT_LE(info.markers.size(), 6u);
    if (n < 3) {
      EXPECT_EQ(info.format, "");
    }
  }
  // A segment length that points past the end stops the walk.
  ImageInfo bad = InspectImage(std::string("\xFF\xD8\xFF\xE0\xFF\xFF") + "short");
  EXPECT_EQ(bad.markers, (std::vector<std::string>{"SOI", "APP0"}));
  EXPECT_EQ(bad.width, 0);
}

TEST(InspectImage, PNGSizeAndOtherData) {
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x01\x00\0\x01\x00\x02", 24);
  ImageInfo p = InspectImage(png);
  EXPECT_EQ(p.format, "png");
  EXPECT_EQ(p.width, 256);
  EXPECT_EQ(p.height, 65538);
  EXPECT_TRUE(p.markers.empty());
  for (const std::string& other :
       {std::string(), std::string("GIF89a"), png.substr(0, 20), std::string("\xFF\xD8", 2)}) {
    EXPECT_EQ(InspectImage(other).format, "");
  }
}

}  // namespace
}  // namespace velquor::devservice
