/*
 * Windows side of FileWriter and of the path questions, built on the wide-character API. Paths
 * arrive as UTF-8 and pass through wide before each call, and LookPath turns the found path back
 * into UTF-8 with narrow. The Handle owns the file handle and closes it unless Close already has.
 * After that, Write fails and Close does nothing.
 */
#include <windows.h>

#include <utility>

#include "platform/files.h"

namespace velquor::platform {
namespace {

std::wstring wide(std::string_view s) {
  if (s.empty()) return {};
  // The first call, with no buffer, gives the length in UTF-16 units; the second fills a string of
  // exactly that length. Empty input returns before any call.
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string narrow(std::wstring_view w) {
  if (w.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                      nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                        nullptr);
  return s;
}

Error sysError(std::string_view what, const std::string& path) {
  // GetLastError holds the code of the last failed call on this thread, so this is built right
  // after that call.
  return Error(std::string(what) + " " + path + ": Windows error " +
               std::to_string(::GetLastError()));
}

}  // namespace

struct FileWriter::Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  std::string path;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
};

FileWriter::FileWriter(std::unique_ptr<Handle> h) : h_(std::move(h)) {}
FileWriter::FileWriter(FileWriter&&) noexcept = default;
FileWriter& FileWriter::operator=(FileWriter&&) noexcept = default;
FileWriter::~FileWriter() = default;

// The mode is unused. CREATE_ALWAYS creates the file or truncates an existing one. The share flags
// let others read or delete it while it is open, but not write to it.
Result<FileWriter> FileWriter::Create(const std::string& path, unsigned) {
  HANDLE h = ::CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Fail(sysError("open", path));
  auto handle = std::make_unique<Handle>();
  handle->h = h;
  handle->path = path;
  return FileWriter(std::move(handle));
}

Status FileWriter::Write(std::string_view data) {
  if (!h_ || h_->h == INVALID_HANDLE_VALUE) return Fail("write: file is closed");
  while (!data.empty()) {
    // WriteFile takes a DWORD length, so larger data goes in 1 GiB pieces. The loop also picks up
    // after partial writes.
    const DWORD chunk = data.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(data.size());
    DWORD written = 0;
    if (!::WriteFile(h_->h, data.data(), chunk, &written, nullptr)) {
      return Fail(sysError("write", h_->path));
    }
    data.remove_prefix(written);
  }
  return Ok();
}

Status FileWriter::Close() {
  if (!h_ || h_->h == INVALID_HANDLE_VALUE) return Ok();
  HANDLE h = std::exchange(h_->h, INVALID_HANDLE_VALUE);
  if (!::CloseHandle(h)) return Fail(sysError("close", h_->path));
  return Ok();
}

bool IsRegularFile(const std::string& path) {
  const DWORD attr = ::GetFileAttributesW(wide(path).c_str());
  return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string LookPath(std::string_view name) {
  wchar_t found[MAX_PATH];
  const DWORD n = ::SearchPathW(nullptr, wide(name).c_str(), L".exe", MAX_PATH, found, nullptr);
  // 0 means not found. A value of MAX_PATH or more means the path does not fit in found, so it
  // counts as not found too. ".exe" is tried only when the name has no extension.
  if (n == 0 || n >= MAX_PATH) return {};
  return narrow(std::wstring_view(found, n));
}

}  // namespace velquor::platform
