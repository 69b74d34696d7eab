// The photo-file side of uploading: which files are accepted and as which
// MIME type, decoding by content (JPEG or PNG), what is known of a photo
// before it is sent (Inspect), and the JPEG renditions and dominant colour
// made from a decoded photo. The upload sequences themselves are declared in
// upload/pipeline.h.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "exifx/exifx.h"
#include "imgx/imgx.h"

namespace velquor::upload {

// The reason code of a file whose extension is not accepted.
inline constexpr std::string_view kInvalidFileType = "invalid_file_type";

// The MIME type for the path's extension (".jpg", ".jpeg", ".png", any
// case), or nothing when the file is not accepted. The extension starts at
// the last "." that comes after the last "/" or "\".
std::optional<std::string_view> mimeType(std::string_view path);

// The part of the path after the last "/" or "\".
std::string baseName(std::string_view path);

// Photos larger than this many pixels are refused before any pixel memory is
// allocated, so a hostile header cannot ask for gigabytes.
inline constexpr std::int64_t kMaxPixels = 200'000'000;

// Nor is a side longer than this accepted. Scaling costs memory in
// proportion to the longer side (weight tables, row buffers), so a picture
// of 200,000,000 × 1 pixels, within the pixel limit, would still ask for
// gigabytes; ordinary photos and panoramas stay far below it.
inline constexpr int kMaxSide = 262'144;

struct ImageSize {
  int Width = 0;
  int Height = 0;
  bool operator==(const ImageSize&) const = default;
};

// The pixel size from the image header alone (JPEG frame header, PNG IHDR),
// the format chosen by the leading signature bytes.
Result<ImageSize> decodeHeader(std::string_view bytes);

// Decodes a whole JPEG or PNG, chosen by the leading signature bytes. A
// truncated or damaged file is a failure, never a partly grey picture.
// Colour JPEGs come back as Y'CbCr planes at their stored resolution.
Result<imgx::Image> decode(std::string_view bytes);

// A baseline JPEG of the image at quality 1–100: one scan, standard Huffman
// tables, no application segments, Y'CbCr 4:2:0 (one component for a gray
// image), colour premultiplied so transparent parts come out black.
// Fails only when libjpeg does (out of memory, or a side beyond what JPEG
// can hold).
Result<std::string> encodeJPEG(const imgx::Image& img, int quality);

// What is known of a photo file before it is uploaded.
struct Inspection {
  std::string Name;
  std::int64_t Size = 0;
  int Width = 0;
  int Height = 0;
  std::optional<exifx::Data> Exif;
  std::string ExifErr;
  std::string Preview;  // JPEG bytes, longer side at most 320 pixels
  std::string Mime;
  std::string Unusable;
};

// Inspects the file at `path`. Fails only when the file cannot be read; a
// file that is not accepted, has no EXIF data or does not decode still gives
// an inspection.
Result<Inspection> Inspect(const std::string& path);

// The size of a rendition whose longer side is at most `limit`; never larger
// than (w, h), never smaller than 1 × 1.
std::pair<int, int> fit(int w, int h, int limit);

// A JPEG of the image scaled to fit `limit` at quality round(100 × q).
Result<std::string> encodeScaled(const imgx::Image& img, int limit, double q);

// A rendition's longer side at most `limit`, JPEG quality round(100 × q).
struct RenditionSize {
  int limit = 0;
  double q = 0;
};

// encodeScaled for every size, and when `color` is given dominantColor into
// it, all from one pass over the picture that reads each of its rows once.
// The first encoding failure fails them all.
Result<std::vector<std::string>> encodeScaledMany(const imgx::Image& img,
                                                  std::span<const RenditionSize> sizes,
                                                  std::string* color);

// The same bytes as encodeScaled of the decoded picture. A JPEG that must
// shrink is scaled while it is being decoded, a band of rows at a time, so
// the whole picture is never held in memory. Fails when the picture does
// not decode.
Result<std::string> decodeEncodeScaled(std::string_view bytes, int limit, double q);

// The average colour of the image scaled to 8 × 8, as "#rrggbb".
std::string dominantColor(const imgx::Image& img);

}  // namespace velquor::upload
