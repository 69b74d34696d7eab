/*
 * Routes bytes to the JPEG or PNG reader by their leading signature, and checks dimensions against
 * the pixel and side limits; both dispatchers fail alike on an unrecognised signature.
 */
#include <string>

#include "upload/codec.h"

namespace velquor::upload {

namespace {

Error unknownFormat() { return Error("image: unknown format"); }

}  // namespace

Format sniff(std::string_view bytes) {
  // FF D8 is the start-of-image marker; the third FF begins the marker after it.
  if (bytes.starts_with("\xFF\xD8\xFF")) return Format::kJPEG;
  if (bytes.starts_with("\x89PNG\r\n\x1A\n")) return Format::kPNG;
  return Format::kUnknown;
}

Status checkSize(std::int64_t w, std::int64_t h) {
  const std::string shape = std::to_string(w) + " x " + std::to_string(h) + " pixels";
  // The area is tested first, so a picture over both limits is reported by its pixel count.
  if (w * h > kMaxPixels) {
    return Fail("image too large: " + shape + " is more than the limit of " +
                std::to_string(kMaxPixels));
  }
  if (w > kMaxSide || h > kMaxSide) {
    return Fail("image too large: " + shape + " has a side longer than " +
                std::to_string(kMaxSide));
  }
  return Ok();
}

Result<ImageSize> decodeHeader(std::string_view bytes) {
  switch (sniff(bytes)) {
    case Format::kJPEG:
      return decodeJPEGHeader(bytes);
    case Format::kPNG:
      return decodePNGHeader(bytes);
    case Format::kUnknown:
      break;
  }
  return Fail(unknownFormat());
}

Result<imgx::Image> decode(std::string_view bytes) {
  switch (sniff(bytes)) {
    case Format::kJPEG:
      return decodeJPEG(bytes);
    case Format::kPNG:
      return decodePNG(bytes);
    case Format::kUnknown:
      break;
  }
  return Fail(unknownFormat());
}

}  // namespace velquor::upload
