// Reading a photo file whole for the upload pipelines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace velquor::upload {

// No accepted photo needs more bytes than this: the decoder refuses images
// above kMaxPixels, and even a 16-bit RGBA PNG stored without compression at
// that size stays below it. A larger file is refused before any memory is
// taken for it.
inline constexpr std::int64_t kMaxPhotoBytes = std::int64_t{2} << 30;

// The whole file, or the system's read error, or a refusal of a file larger
// than kMaxPhotoBytes.
Result<std::string> readPhoto(const std::string& path);

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view bytes);

}  // namespace velquor::upload
