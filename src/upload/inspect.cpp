#include "platform/platform.h"
#include "upload/upload.h"

namespace velquor::upload {

namespace {

constexpr int kPreviewLimit = 320;
constexpr double kPreviewQuality = 0.8;

}  // namespace

Result<Inspection> Inspect(const std::string& path) {
  // One read; the EXIF reader, the header reader and the decoder all work on
  // these bytes.
  auto bytes = platform::ReadFile(path);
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
  if (auto preview = decodeEncodeScaled(*bytes, kPreviewLimit, kPreviewQuality)) {
    in.Preview = std::move(*preview);
  }
  return in;
}

}  // namespace velquor::upload
