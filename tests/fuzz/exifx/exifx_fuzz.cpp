// Fuzz entry for the EXIF reader and the summary built on it: any bytes must
// give a record (and JSON for it, or nothing) without reading outside the
// input, hanging or growing memory with the counts the input claims.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "exifx/exifx.h"
#include "exifx/tiff_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const auto result = velquor::exifx::Read(bytes);
  // A record has EXIF data exactly when no error is reported, and a record
  // without it is empty.
  if (result.data.HasExif == result.err.has_value()) std::abort();
  if (!result.data.HasExif && !(result.data == velquor::exifx::Data{})) std::abort();
  (void)velquor::exifx::JSON(result.data);
  (void)velquor::exifx::HasCameraData(&result.data);

  // The reader's own functions, on every tag it kept.
  const auto decoded = velquor::exifx::Decode(bytes);
  if (decoded.exif) {
    (void)decoded.exif->DateTime();
    (void)decoded.exif->LatLong();
  }
  return 0;
}
