// Files written as a stream, and the few questions about paths that the
// window asks: is there a regular file here, where on the PATH is a program.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace velquor::platform {

// A file created (or truncated) for writing, closed when destroyed.
class FileWriter {
 public:
  // Creates `path` with permission bits `mode` where such bits apply.
  static Result<FileWriter> Create(const std::string& path, unsigned mode);

  FileWriter(FileWriter&&) noexcept;
  FileWriter& operator=(FileWriter&&) noexcept;
  ~FileWriter();

  // Writes all of `data`.
  Status Write(std::string_view data);
  // Flushes and closes; a failure here means the file is not whole.
  Status Close();

 private:
  struct Handle;
  explicit FileWriter(std::unique_ptr<Handle> h);
  std::unique_ptr<Handle> h_;
};

// True when `path` names a regular file (not a folder).
bool IsRegularFile(const std::string& path);

// The full path of the program `name` found on the PATH, or empty.
std::string LookPath(std::string_view name);

}  // namespace velquor::platform
