#include <array>
#include <string>

#include "upload/upload.h"

namespace velquor::upload {

namespace {

struct MimeEntry {
  std::string_view ext;
  std::string_view mime;
};

// Keys are lower-case extensions with their dot.
constexpr std::array<MimeEntry, 3> kMimeTable{{
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".png", "image/png"},
}};

bool isSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

std::optional<std::string_view> mimeType(std::string_view path) {
  // Walk back from the end: a separator before any dot means no extension,
  // so a dot in a folder name never counts.
  for (std::size_t i = path.size(); i-- > 0;) {
    if (isSeparator(path[i])) return std::nullopt;
    if (path[i] != '.') continue;
    std::string ext(path.substr(i));
    for (char& c : ext) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    for (const MimeEntry& e : kMimeTable) {
      if (e.ext == ext) return e.mime;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

std::string baseName(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

}  // namespace velquor::upload
