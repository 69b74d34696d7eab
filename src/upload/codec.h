// The decoders behind decode and decodeHeader, one per format.
#pragma once

#include <string_view>

#include "base/error.h"
#include "imgx/imgx.h"
#include "upload/upload.h"

namespace velquor::upload {

enum class Format { kUnknown, kJPEG, kPNG };

// The format is told by the leading signature bytes, never by the name.
Format sniff(std::string_view bytes);

Result<ImageSize> decodeJPEGHeader(std::string_view bytes);
Result<imgx::Image> decodeJPEG(std::string_view bytes);

Result<ImageSize> decodePNGHeader(std::string_view bytes);
Result<imgx::Image> decodePNG(std::string_view bytes);

// The JPEG quality for a fraction: 0.8 → 80, 0.82 → 82.
int qualityOf(double q);

// Refuses a picture over kMaxPixels or with a side over kMaxSide, before
// any memory is taken for its pixels.
Status checkSize(std::int64_t w, std::int64_t h);

}  // namespace velquor::upload
