#include <new>

#include "upload/photo_bytes.h"
#include "upload/upload.h"

namespace velquor::upload {

namespace {

constexpr int kPreviewLimit = 320;
constexpr double kPreviewQuality = 0.8;

Result<Inspection> inspect(const std::string& path) {
  // One read; the EXIF reader, the header reader and the decoder all work on
  // these bytes. The pipelines' reader refuses what no photo needs and turns
  // running out of memory into a read error.
  auto bytes = readPhoto(path);
  if (!bytes) return Fail(bytes.error());
  Inspection in;
  in.Name = baseName(path);
  in.Size = static_cast<std::int64_t>(bytes->size());
  const auto mime = mimeType(path);
  if (!mime) {
    in.Unusable = kInvalidFileType;
    return in;
  }
  in.Mime = *mime;
  exifx::ReadResult exif = exifx::Read(std::string_view(*bytes));
  in.Exif = std::move(exif.data);
  if (exif.err) in.ExifErr = exif.err->text();
  // The stored pixel size; an EXIF orientation is never applied.
  if (auto size = decodeHeader(*bytes)) {
    in.Width = size->Width;
    in.Height = size->Height;
  }
  // A preview that does not fit in memory is left out like one that does
  // not decode.
  try {
    if (auto preview = decodeEncodeScaled(*bytes, kPreviewLimit, kPreviewQuality)) {
      in.Preview = std::move(*preview);
    }
  } catch (const std::bad_alloc&) {
    in.Preview.clear();
  }
  return in;
}

}  // namespace

Result<Inspection> Inspect(const std::string& path) {
  // Whatever a user drops on the window, it gives an inspection or an
  // error, never the end of the process.
  try {
    return inspect(path);
  } catch (const std::bad_alloc&) {
    return Fail("out of memory");
  }
}

}  // namespace velquor::upload
