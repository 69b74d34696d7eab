// The page and its assets, compiled into the program (see cmake/embed.cmake).
#pragma once

#include <optional>
#include <string_view>

namespace velquor::desktop::window {

struct EmbeddedFile {
  const char* name;
  std::string_view bytes;
};

// Every embedded file; the list ends with an entry whose name is null.
const EmbeddedFile* embeddedFiles();

// The bytes of the embedded file named `name` ("ui/index.html",
// "ui/assets/logo.png", …), or nothing.
std::optional<std::string_view> embeddedFile(std::string_view name);

}  // namespace velquor::desktop::window
