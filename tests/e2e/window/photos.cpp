#include "photos.h"

#include <cstdint>
#include <vector>

#include "e2e/upload/photos.h"

namespace velquor::wintest {
namespace {

// Big-endian ("MM") TIFF, the byte order many cameras write; the upload
// tests' own blocks are little-endian, so both orders get exercised.
void Put16(std::string& s, std::uint32_t v) {
  s += static_cast<char>((v >> 8) & 0xFF);
  s += static_cast<char>(v & 0xFF);
}
void Put32(std::string& s, std::uint32_t v) {
  Put16(s, v >> 16);
  Put16(s, v & 0xFFFF);
}

struct Ascii {
  std::uint16_t tag;
  std::string text;
};

// IFD0 holds Make, Model and Software and points at the Exif IFD, which
// holds DateTimeOriginal. Every text lives in the data area after both IFDs.
std::string Tiff(const CameraTags& t) {
  std::vector<Ascii> ifd0, exif;
  if (!t.make.empty()) ifd0.push_back({0x010F, t.make});
  if (!t.model.empty()) ifd0.push_back({0x0110, t.model});
  if (!t.software.empty()) ifd0.push_back({0x0131, t.software});
  if (!t.taken.empty()) exif.push_back({0x9003, t.taken});

  const auto ifd_size = [](std::size_t entries) {
    return static_cast<std::uint32_t>(2 + 12 * entries + 4);
  };
  const std::uint32_t ifd0_at = 8;
  const std::uint32_t exif_at = ifd0_at + ifd_size(ifd0.size() + 1);
  std::uint32_t data_at = exif_at + ifd_size(exif.size());

  std::string out = "MM";
  Put16(out, 42);
  Put32(out, ifd0_at);
  std::string data;
  const auto write_ifd = [&](const std::vector<Ascii>& entries, bool with_pointer) {
    Put16(out, static_cast<std::uint32_t>(entries.size() + (with_pointer ? 1 : 0)));
    for (const Ascii& e : entries) {
      Put16(out, e.tag);
      Put16(out, 2);  // ASCII
      Put32(out, static_cast<std::uint32_t>(e.text.size() + 1));
      Put32(out, data_at + static_cast<std::uint32_t>(data.size()));
      data += e.text;
      data += '\0';
      if (data.size() % 2) data += '\0';
    }
    if (with_pointer) {
      Put16(out, 0x8769);
      Put16(out, 4);  // LONG
      Put32(out, 1);
      Put32(out, exif_at);
    }
    Put32(out, 0);
  };
  // Tags must be in ascending order; 0x8769 is larger than every IFD0 text tag.
  write_ifd(ifd0, true);
  write_ifd(exif, false);
  return out + data;
}

}  // namespace

std::string CameraJPEG(int w, int h, const CameraTags& tags) {
  const std::string jpeg = velquor::testing::MakeJPEG(w, h);
  const std::string payload = std::string("Exif\0\0", 6) + Tiff(tags);
  std::string app1 = "\xFF\xE1";
  Put16(app1, static_cast<std::uint32_t>(payload.size() + 2));
  return jpeg.substr(0, 2) + app1 + payload + jpeg.substr(2);
}

}  // namespace velquor::wintest
