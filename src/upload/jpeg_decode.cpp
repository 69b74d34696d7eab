// The JPEG header reader and the whole-picture decoder.
#include <new>

#include "upload/codec.h"
#include "upload/jpeg_decoder.h"

namespace velquor::upload {

Result<ImageSize> decodeJPEGHeader(std::string_view bytes) {
  // The size is in the frame header (SOFn), which comes before the tables
  // and the scans that follow it; nothing after it needs to be intact.
  auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  if (bytes.size() < 2 || at(0) != 0xFF || at(1) != 0xD8) return Fail("jpeg: not a JPEG file");
  std::size_t p = 2;
  for (;;) {
    if (p >= bytes.size() || at(p) != 0xFF) return Fail("jpeg: no frame header");
    while (p < bytes.size() && at(p) == 0xFF) ++p;  // fill bytes
    if (p >= bytes.size()) return Fail("jpeg: no frame header");
    const std::uint8_t marker = at(p++);
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA || marker == 0x00) {
      return Fail("jpeg: no frame header");
    }
    if (p + 2 > bytes.size()) return Fail("jpeg: no frame header");
    const std::size_t len = static_cast<std::size_t>(at(p)) << 8 | at(p + 1);
    if (len < 2 || p + len > bytes.size()) return Fail("jpeg: no frame header");
    const bool frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (len < 8) return Fail("jpeg: bad frame header");
      const int h = at(p + 3) << 8 | at(p + 4);
      const int w = at(p + 5) << 8 | at(p + 6);
      if (w == 0 || h == 0) return Fail("jpeg: empty image");
      return ImageSize{w, h};
    }
    p += len;
  }
}

Result<imgx::Image> decodeJPEG(std::string_view bytes) {
  try {
    auto d = JPEGDecoder::Open(bytes);
    if (!d) return Fail(d.error());
    JPEGDecoder& dec = **d;
    if (auto st = dec.Start(); !st) return Fail(st.error());
    imgx::Image out = dec.NewImage(dec.Height());
    while (!dec.Done()) {
      if (auto st = dec.ReadBand(out); !st) return Fail(st.error());
    }
    if (auto st = dec.Finish(); !st) return Fail(st.error());
    return out;
  } catch (const std::bad_alloc&) {
    return Fail("jpeg: out of memory");
  }
}

}  // namespace velquor::upload
