/*
 * Reads the format, pixel size and, for JPEG, the marker names out of raw image bytes without
 * decoding any pixels. InspectImage checks the first bytes for a JPEG start or a PNG signature
 * followed by an IHDR chunk, and leaves the result empty for anything else. For PNG the size is
 * read straight from fixed IHDR offsets. For JPEG, InspectJPEG walks the marker segments one by
 * one and records each marker name once. It takes the size from the first frame header, and inside
 * a scan it skips entropy-coded bytes until a real marker appears.
 */
#include "image_info.h"

#include <algorithm>

namespace velquor::devservice {
namespace {

// Big-endian read of two bytes; for example, 0x01 0x2C gives 300. The caller must ensure `at + 1`
// is in range.
std::uint32_t Be16(std::string_view b, std::size_t at) {
  return (static_cast<std::uint8_t>(b[at]) << 8) | static_cast<std::uint8_t>(b[at + 1]);
}

std::uint32_t Be32(std::string_view b, std::size_t at) {
  return (Be16(b, at) << 16) | Be16(b, at + 2);
}

// Linear search keeps the first-appearance order. A marker seen again, such as many DHT or RST
// segments, adds nothing.
void AddOnce(std::vector<std::string>& names, std::string name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
}

// These markers carry no length field, so the walker moves straight on to the next marker.
bool IsStandalone(std::uint8_t m) { return m == 0x01 || (m >= 0xD0 && m <= 0xD8); }

void InspectJPEG(std::string_view b, ImageInfo& info) {
  info.format = "jpeg";
  AddOnce(info.markers, "SOI");
  // Byte 0 and byte 1 hold SOI, which InspectImage has already checked, so the walk starts at the
  // byte after it.
  std::size_t pos = 2;
  while (pos + 1 < b.size()) {
    if (static_cast<std::uint8_t>(b[pos]) != 0xFF) return;                      // lost sync: stop
    while (pos < b.size() && static_cast<std::uint8_t>(b[pos]) == 0xFF) ++pos;  // fill bytes
    if (pos >= b.size()) return;
    const std::uint8_t m = static_cast<std::uint8_t>(b[pos++]);
    AddOnce(info.markers, MarkerName(m));
    if (m == 0xD9) return;
    if (IsStandalone(m)) continue;
    // Every other marker has a two-byte length that counts itself, so a value below 2 or a segment
    // running past the end stops the walk with what was gathered so far.
    if (pos + 2 > b.size()) return;
    const std::size_t len = Be16(b, pos);
    if (len < 2 || pos + len > b.size()) return;
    std::string_view seg = b.substr(pos + 2, len - 2);
    // SOF codes are C0 to CF, except C4 (DHT), C8 and CC (DAC). After the one-byte precision come
    // the height and the width. The `width == 0` test keeps the size from the first frame header
    // only.
    const bool is_sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
    if (is_sof && seg.size() >= 5 && info.width == 0) {
      info.height = Be16(seg, 1);
      info.width = Be16(seg, 3);
    }
    pos += len;
    if (m == 0xDA) {
      // Entropy-coded data follows; the next marker is an 0xFF that is
      // neither a stuffed zero nor a restart marker.
      while (pos + 1 < b.size()) {
        if (static_cast<std::uint8_t>(b[pos]) == 0xFF) {
          const std::uint8_t next = static_cast<std::uint8_t>(b[pos + 1]);
          // Stops with `pos` on the 0xFF that opens the next marker, so the outer loop's sync
          // check passes. Stuffed 0xFF00, restart markers and 0xFFFF fill are stepped over, and
          // restart names are still recorded.
          if (next != 0x00 && !(next >= 0xD0 && next <= 0xD7) && next != 0xFF) break;
          if (next >= 0xD0 && next <= 0xD7) AddOnce(info.markers, MarkerName(next));
        }
        ++pos;
      }
    }
  }
}

}  // namespace

// Named markers come first, so 0xC4 and 0xCC never reach the SOF range below. Ranges give numbered
// names: 0xE1 gives "APP1" and 0xC2 gives "SOF2". Anything else is spelled in hex, so 0xF7 gives
// "FFF7".
std::string MarkerName(std::uint8_t m) {
  switch (m) {
    case 0xD8:
      return "SOI";
    case 0xD9:
      return "EOI";
    case 0xDA:
      return "SOS";
    case 0xDB:
      return "DQT";
    case 0xC4:
      return "DHT";
    case 0xCC:
      return "DAC";
    case 0xDD:
      return "DRI";
    case 0xFE:
      return "COM";
    default:
      break;
  }
  static constexpr char kDigits[] = "0123456789ABCDEF";
  if (m >= 0xE0 && m <= 0xEF) return "APP" + std::to_string(m - 0xE0);
  if (m >= 0xC0 && m <= 0xCF) return "SOF" + std::to_string(m - 0xC0);
  if (m >= 0xD0 && m <= 0xD7) return "RST" + std::to_string(m - 0xD0);
  return std::string("FF") + kDigits[m >> 4] + kDigits[m & 15];
}

ImageInfo InspectImage(std::string_view b) {
  ImageInfo info;
  if (b.size() >= 3 && static_cast<std::uint8_t>(b[0]) == 0xFF &&
      static_cast<std::uint8_t>(b[1]) == 0xD8 && static_cast<std::uint8_t>(b[2]) == 0xFF) {
    InspectJPEG(b, info);
  } else if (b.size() >= 24 && b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8) &&
             b.substr(12, 4) == "IHDR") {
    info.format = "png";
    info.width = Be32(b, 16);
    info.height = Be32(b, 20);
  }
  return info;
}

}  // namespace velquor::devservice
