// The decoders behind decode and decodeHeader, one per format.
#pragma once

#include <string_view>

#include "base/error.h"
#include "imgx/imgx.h"
#include "upload/upload.h"

namespace velquor::upload {

Result<ImageSize> decodeJPEGHeader(std::string_view bytes);
Result<imgx::Image> decodeJPEG(std::string_view bytes);

Result<ImageSize> decodePNGHeader(std::string_view bytes);
Result<imgx::Image> decodePNG(std::string_view bytes);

// The failure for a picture whose pixel count is over kMaxPixels.
Error tooLarge(std::int64_t w, std::int64_t h);

}  // namespace velquor::upload
