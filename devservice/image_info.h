// What the stand-in tells tests about a stored image: its format, pixel size
// and, for JPEG, which markers the file holds (so a test can see whether a
// rendition carries a JFIF or EXIF block, or which frame type it uses).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velquor::devservice {

struct ImageInfo {
  std::string format;  // "jpeg", "png" or empty when neither
  std::int64_t width = 0, height = 0;
  std::vector<std::string> markers;  // JPEG: names in order of first appearance
};

// Never fails: damaged or truncated data gives what could be read.
ImageInfo InspectImage(std::string_view bytes);

// "SOI", "APP0", "SOF2", "DHT", ... or "FFxx" for a marker without a name.
std::string MarkerName(std::uint8_t code);

}  // namespace velquor::devservice
