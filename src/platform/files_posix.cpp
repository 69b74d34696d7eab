/*
 * POSIX side of FileWriter and of the path questions. Create opens a file descriptor and gives it
 * to a Handle, whose destructor closes it unless Close already has. Write fails and Close does
 * nothing once the descriptor is -1. LookPath walks the PATH entries and tests each candidate the
 * way a shell would.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/files.h"
#include "platform/platform.h"

namespace velquor::platform {
namespace {

Error sysError(std::string_view what, const std::string& path, int err) {
  return Error(std::string(what) + " " + path + ": " + std::strerror(err));
}

}  // namespace

struct FileWriter::Handle {
  int fd = -1;
  std::string path;
  ~Handle() {
    if (fd >= 0) ::close(fd);
  }
};

FileWriter::FileWriter(std::unique_ptr<Handle> h) : h_(std::move(h)) {}
FileWriter::FileWriter(FileWriter&&) noexcept = default;
FileWriter& FileWriter::operator=(FileWriter&&) noexcept = default;
FileWriter::~FileWriter() = default;

Result<FileWriter> FileWriter::Create(const std::string& path, unsigned mode) {
  // O_TRUNC empties an existing file. mode applies only when the file is created, reduced by the
  // umask. O_CLOEXEC keeps the descriptor out of programs started later.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return Fail(sysError("open", path, errno));
  auto h = std::make_unique<Handle>();
  h->fd = fd;
  h->path = path;
  return FileWriter(std::move(h));
}

Status FileWriter::Write(std::string_view data) {
  if (!h_ || h_->fd < 0) return Fail("write: file is closed");
  while (!data.empty()) {
    // write may take fewer bytes than asked, so the loop resumes after the part written, and an
    // interrupted call is retried.
    const ssize_t n = ::write(h_->fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(sysError("write", h_->path, errno));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return Ok();
}

Status FileWriter::Close() {
  if (!h_ || h_->fd < 0) return Ok();
  // The descriptor is marked closed before close runs, so the Handle destructor never closes it a
  // second time, even when close fails.
  const int fd = std::exchange(h_->fd, -1);
  if (::close(fd) != 0) return Fail(sysError("close", h_->path, errno));
  return Ok();
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string LookPath(std::string_view name) {
  if (name.find('/') != std::string_view::npos) {
    return ::access(std::string(name).c_str(), X_OK) == 0 ? std::string(name) : std::string();
  }
  // Without a PATH, the usual folders, as the shells assume.
  std::string env = Getenv("PATH");
  if (env.empty()) env = "/usr/local/bin:/usr/bin:/bin";
  std::string_view path = env;
  while (true) {
    const auto colon = path.find(':');
    std::string_view dir = path.substr(0, colon);
    // An empty entry means the current folder, so "/usr/bin::/bin" searches /usr/bin, then ., then
    // /bin.
    if (dir.empty()) dir = ".";
    std::string candidate(dir);
    candidate += '/';
    candidate += name;
    if (IsRegularFile(candidate) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) return {};
    path.remove_prefix(colon + 1);
  }
}

}  // namespace velquor::platform
