// POSIX side of the operating-system layer (Linux and macOS).
#include <fcntl.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include <openssl/evp.h>

#include "platform/platform.h"
#include "platform/read_all.h"

// The process environment, handed to posix_spawnp so the started program inherits it.
extern char** environ;

namespace velquor::platform {
namespace {

// "op path: reason", with the reason in lower case as the system's other
// messages read.
Error SysError(std::string_view op, const std::string& path, int err) {
  std::string reason = std::strerror(err);
  // Only a reason whose first letter is a capital and whose second is not gets lowered, so one
  // that begins with an acronym keeps its capitals.
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z' &&
      !(reason.size() > 1 && reason[1] >= 'A' && reason[1] <= 'Z')) {
    reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  }
  std::string text = std::string(op) + " " + path + ": " + reason;
  // A missing file and a path that runs through a non-folder both carry ErrNotExist, so callers
  // can single them out with Error::Is.
  if (err == ENOENT || err == ENOTDIR) return Error(std::move(text), ErrNotExist());
  return Error(std::move(text));
}

// Owns a descriptor and closes it on every return path. release hands it back, so the caller can
// close it and check the result.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

}  // namespace

std::string_view OSName() {
#if defined(__APPLE__)
  return "darwin";
#else
  return "linux";
#endif
}

std::string Getenv(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  return v ? v : "";
}

Result<std::string> UserConfigDir() {
#if defined(__APPLE__)
  std::string home = Getenv("HOME");
  if (home.empty()) return Fail("$HOME is not defined");
  return home + "/Library/Application Support";
#else
  std::string dir = Getenv("XDG_CONFIG_HOME");
  if (!dir.empty()) {
    if (dir[0] != '/') return Fail("path in $XDG_CONFIG_HOME is relative");
    return dir;
  }
  std::string home = Getenv("HOME");
  if (home.empty()) return Fail("neither $XDG_CONFIG_HOME nor $HOME are defined");
  return home + "/.config";
#endif
}

std::string HostName() {
  char buf[256] = {};
  // One byte is held back, so the zero-filled buf still ends in a terminator if the name is cut
  // short.
  if (::gethostname(buf, sizeof buf - 1) != 0) return "";
  return buf;
}

Result<std::string> ReadFile(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return Fail(SysError("open", path, errno));
  struct stat st {};
  std::size_t expected = 0;
  // The size is only a hint for ReadAll. Files that are not regular, or that report size 0 as some
  // special files do, start from 0 and the string grows.
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    expected = static_cast<std::size_t>(st.st_size);
  }
  std::string data;
  int err = 0;
  const bool ok = ReadAll(data, expected, [&](char* p, std::size_t n) -> ssize_t {
    for (;;) {
      const ssize_t k = ::read(fd.get(), p, n);
      if (k >= 0) return k;
      // Interrupted reads are retried. Any other errno is kept in err, since ReadAll sees only -1
      // and later calls could change errno.
      if (errno != EINTR) {
        err = errno;
        return -1;
      }
    }
  });
  if (!ok) return Fail(SysError("read", path, err));
  return data;
}

Status MakeDirs(const std::string& path, unsigned mode) {
  if (path.empty()) return Ok();
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Ok();
    return Fail(SysError("mkdir", path, ENOTDIR));
  }
  // Parents are made first, by recursion. For "/a/b" it recurses on "/a", whose slash at 0 ends
  // the recursion, so the root is never made.
  std::size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    if (Status s = MakeDirs(path.substr(0, slash), mode); !s) return s;
  }
  // EEXIST counts as success, because another process may have made the folder between the stat
  // and the mkdir.
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) {
    return Fail(SysError("mkdir", path, errno));
  }
  return Ok();
}

Status WriteFileAtomic(const std::string& path, std::string_view data, unsigned mode) {
  // The temporary file sits next to the target, so the rename stays within one file system and
  // replaces the old file in one step. mkstemp fills in the six X's and creates the file for its
  // owner only. fchmod then sets the requested bits, which the umask does not reduce.
  std::string tmp = path + ".tmp-XXXXXX";
  Fd fd(::mkstemp(tmp.data()));
  if (fd.get() < 0) return Fail(SysError("open", path, errno));
  auto fail = [&](std::string_view op, int err) {
    ::unlink(tmp.c_str());
    return Fail(SysError(op, path, err));
  };
  if (::fchmod(fd.get(), mode) != 0) return fail("chmod", errno);
  for (std::size_t done = 0; done < data.size();) {
    ssize_t n = ::write(fd.get(), data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("write", errno);
    }
    done += static_cast<std::size_t>(n);
  }
  // Flushed before the rename, so the name never points at data that has not reached the disk.
  if (::fsync(fd.get()) != 0) return fail("sync", errno);
  // Closed by hand so a close error stops the rename. release keeps Fd from closing the descriptor
  // again.
  if (::close(fd.release()) != 0) return fail("close", errno);
  if (::rename(tmp.c_str(), path.c_str()) != 0) return fail("rename", errno);
  return Ok();
}

Result<std::string> MakeTempDir(std::string_view prefix) {
  std::string base = Getenv("TMPDIR");
  if (base.empty()) base = "/tmp";
  std::string templ = JoinPath(base, std::string(prefix) + "XXXXXX");
  // mkdtemp replaces the trailing X's and creates the folder with owner-only permissions. The
  // result is the folder's path.
  if (::mkdtemp(templ.data()) == nullptr) return Fail(SysError("mkdtemp", templ, errno));
  return templ;
}

Status RemoveAll(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec) return Fail("remove " + path + ": " + ec.message());
  return Ok();
}

Status StartDetached(const std::vector<std::string>& argv) {
  if (argv.empty()) return Fail("no program to start");
  std::vector<char*> args;
  // posix_spawnp takes arrays of char* but does not change the strings. The array ends with the
  // null it requires.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The browser's own chatter must not land in our terminal output.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A new session detaches the child from our terminal, so a Ctrl+C there does not reach it.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  // posix_spawnp looks argv[0] up on the PATH when it has no slash. It returns an error number
  // instead of setting errno.
  int rc = ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return Fail(SysError("exec", argv[0], rc));
  return Ok();
}

Status RandomBytes(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    // getrandom can return fewer bytes than asked, so the loop continues from where it stopped.
    ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(std::string("random: ") + std::strerror(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return Ok();
}

std::array<std::uint8_t, 32> SHA256(std::span<const std::uint8_t> data) {
  std::array<std::uint8_t, 32> digest{};
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), digest.data(), &len, EVP_sha256(), nullptr);
  return digest;
}

std::int32_t LocalOffsetSeconds(std::int64_t unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  if (::localtime_r(&t, &tm) == nullptr) return 0;
  // tm_gmtoff is already in seconds east of UTC for that instant, daylight saving included. A
  // failed conversion gives 0.
  return static_cast<std::int32_t>(tm.tm_gmtoff);
}

std::vector<std::string> Arguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

void InitConsole() {}

}  // namespace velquor::platform
