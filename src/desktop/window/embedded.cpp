/*
 * Finds an embedded file by scanning the list in order until the entry with a null name.
 */
#include "desktop/window/embedded.h"

namespace velquor::desktop::window {

std::optional<std::string_view> embeddedFile(std::string_view name) {
  for (const EmbeddedFile* f = embeddedFiles(); f->name != nullptr; ++f) {
    if (name == f->name) return f->bytes;
  }
  return std::nullopt;
}

}  // namespace velquor::desktop::window
