#include "upload/photo_bytes.h"

#include <filesystem>
#include <new>
#include <span>
#include <stdexcept>
#include <system_error>

#include "base/hex.h"
#include "platform/platform.h"

namespace velquor::upload {

Result<std::string> readPhoto(const std::string& path) {
  // The path is UTF-8 everywhere in this program; char8_t keeps Windows from
  // reading it in the ANSI code page.
  std::error_code ec;
  const std::filesystem::path fsPath(
      std::u8string(reinterpret_cast<const char8_t*>(path.data()), path.size()));
  const auto size = std::filesystem::file_size(fsPath, ec);
  if (!ec && size > static_cast<std::uintmax_t>(kMaxPhotoBytes)) {
    return Fail("file too large: " + std::to_string(size) + " bytes (at most " +
                std::to_string(kMaxPhotoBytes) + ")");
  }
  // A size that could not be had (a folder, a pipe) is left to the read,
  // which reports the system's own error.
  try {
    return platform::ReadFile(path);
  } catch (const std::bad_alloc&) {
    return Fail("file too large to hold in memory");
  } catch (const std::length_error&) {
    return Fail("file too large to hold in memory");
  }
}

std::string sha256Hex(std::string_view bytes) {
  return hex::Encode(platform::SHA256(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
}

}  // namespace velquor::upload
