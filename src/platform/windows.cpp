// Windows side of the operating-system layer. Every call that takes a path or
// a text goes through the wide (UTF-16) API: the narrow ones use the ANSI
// code page, which cannot name most files (a Turkish file name on a Western
// European system, for one).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// windows.h first: these need its types.
#include <bcrypt.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <streambuf>

#include "platform/command_line.h"
#include "platform/platform.h"
#include "platform/read_all.h"

namespace velquor::platform {
namespace {

std::wstring Wide(std::string_view s) {
  if (s.empty()) return {};
  int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string Narrow(std::wstring_view w) {
  if (w.empty()) return {};
  int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                        nullptr);
  return s;
}

// The system's text for an error code, in English where the system has it,
// without the trailing line break.
std::string SystemMessage(DWORD code) {
  wchar_t* buf = nullptr;
  const DWORD flags =
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  DWORD n = ::FormatMessageW(flags, nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                             reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  if (n == 0) {
    n = ::FormatMessageW(flags, nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  }
  if (n == 0) return "Windows error " + std::to_string(code);
  std::wstring text(buf, n);
  ::LocalFree(buf);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
    text.pop_back();
  }
  return Narrow(text);
}

bool IsNotExist(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_BAD_NETPATH;
}

// "op path: reason", carrying ErrNotExist for a missing file or folder.
Error SysError(std::string_view op, const std::string& path, DWORD code) {
  std::string text = std::string(op) + " " + path + ": " + SystemMessage(code);
  if (IsNotExist(code)) return Error(std::move(text), ErrNotExist());
  return Error(std::move(text));
}

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (valid()) ::CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }
  HANDLE release() { return std::exchange(h_, nullptr); }

 private:
  HANDLE h_;
};

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The folder part of `path`, or empty at a root ("C:\", "\\server\share").
std::wstring ParentOf(const std::wstring& path) {
  std::size_t end = path.size();
  while (end > 0 && IsSeparator(path[end - 1])) --end;
  std::size_t cut = end;
  while (cut > 0 && !IsSeparator(path[cut - 1])) --cut;
  if (cut == 0) return {};
  std::wstring parent = path.substr(0, cut);
  while (parent.size() > 1 && IsSeparator(parent.back())) parent.pop_back();
  // "C:" and "\\server" are no folders that could be created.
  if (parent.size() == 2 && parent[1] == L':') return {};
  if (parent.size() >= 2 && IsSeparator(parent[0]) && IsSeparator(parent[1]) &&
      parent.find_first_of(L"\\/", 2) == std::wstring::npos) {
    return {};
  }
  return parent;
}

Status MakeDirsWide(const std::wstring& path, const std::string& shown) {
  DWORD attrs = ::GetFileAttributesW(path.c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES) {
    if (attrs & FILE_ATTRIBUTE_DIRECTORY) return Ok();
    return Fail(SysError("mkdir", shown, ERROR_DIRECTORY));
  }
  if (std::wstring parent = ParentOf(path); !parent.empty() && parent != path) {
    if (Status s = MakeDirsWide(parent, shown); !s) return s;
  }
  if (!::CreateDirectoryW(path.c_str(), nullptr)) {
    DWORD err = ::GetLastError();
    if (err != ERROR_ALREADY_EXISTS) return Fail(SysError("mkdir", shown, err));
  }
  return Ok();
}

// Windows knows one permission of its own: a file without the owner's write
// bit is made read-only. Folders have none.
DWORD AttributesFor(unsigned mode) {
  return (mode & 0200) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

std::string RandomDigits() {
  std::uint8_t b[4] = {};
  (void)RandomBytes(b);
  std::uint32_t v = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
                    static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
  return std::to_string(v);
}

// ---- terminal output ----------------------------------------------------

bool IsUsable(HANDLE h) {
  return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetFileType(h) != FILE_TYPE_UNKNOWN;
}

bool IsConsole(HANDLE h) {
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
}

// A stream buffer that writes to a Windows handle. A console gets whole
// UTF-16 runs through WriteConsoleW (byte-wise console output splits UTF-8
// sequences into garbage); anything else (file, pipe) gets the bytes as
// they are, without the C runtime's line-end translation.
class HandleBuf : public std::streambuf {
 public:
  explicit HandleBuf(DWORD which) : which_(which) { setp(buf_, buf_ + sizeof buf_); }

 protected:
  int_type overflow(int_type ch) override {
    if (Flush() != 0) return traits_type::eof();
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(ch);
      pbump(1);
    }
    return traits_type::not_eof(ch);
  }
  int sync() override { return Flush(); }

 private:
  int Flush() {
    std::size_t n = static_cast<std::size_t>(pptr() - pbase());
    setp(buf_, buf_ + sizeof buf_);
    if (n == 0) return 0;
    HANDLE h = ::GetStdHandle(which_);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return 0;  // nowhere to write: drop
    if (IsConsole(h)) return WriteConsole(h, n);
    const char* p = buf_;
    while (n > 0) {
      DWORD wrote = 0;
      if (!::WriteFile(h, p, static_cast<DWORD>(n), &wrote, nullptr)) return -1;
      p += wrote;
      n -= wrote;
    }
    return 0;
  }

  // Writes the complete UTF-8 sequences of the first n bytes and keeps an
  // unfinished one at the front of the buffer for the next flush.
  int WriteConsole(HANDLE h, std::size_t n) {
    std::size_t whole = n;
    std::size_t lead = n;
    while (lead > 0 && n - lead < 4 &&
           (static_cast<unsigned char>(buf_[lead - 1]) & 0xC0) == 0x80) {
      --lead;
    }
    if (lead > 0) {
      unsigned char c = static_cast<unsigned char>(buf_[lead - 1]);
      std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      if (c >= 0xC0 && n - (lead - 1) < need) whole = lead - 1;
    }
    std::wstring w = Wide(std::string_view(buf_, whole));
    const wchar_t* p = w.data();
    std::size_t left = w.size();
    while (left > 0) {
      DWORD wrote = 0;
      if (!::WriteConsoleW(h, p, static_cast<DWORD>(left), &wrote, nullptr) || wrote == 0)
        return -1;
      p += wrote;
      left -= wrote;
    }
    std::memmove(buf_, buf_ + whole, n - whole);
    pbump(static_cast<int>(n - whole));
    return 0;
  }

  DWORD which_;
  char buf_[4096];
};

}  // namespace

std::string_view OSName() { return "windows"; }

std::string Getenv(std::string_view name) {
  std::wstring wname = Wide(name);
  DWORD n = ::GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) return "";
  std::wstring value(n, L'\0');
  n = ::GetEnvironmentVariableW(wname.c_str(), value.data(), n);
  value.resize(n);
  return Narrow(value);
}

Result<std::string> UserConfigDir() {
  std::string dir = Getenv("AppData");
  if (dir.empty()) return Fail("%AppData% is not defined");
  return dir;
}

std::string HostName() {
  wchar_t buf[256] = {};
  DWORD n = 256;
  if (!::GetComputerNameExW(ComputerNamePhysicalDnsHostname, buf, &n)) return "";
  return Narrow(std::wstring_view(buf, n));
}

Result<std::string> ReadFile(const std::string& path) {
  Handle f(::CreateFileW(Wide(path).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f.valid()) return Fail(SysError("open", path, ::GetLastError()));
  LARGE_INTEGER size{};
  std::size_t expected = 0;
  if (::GetFileSizeEx(f.get(), &size) && size.QuadPart > 0) {
    expected = static_cast<std::size_t>(size.QuadPart);
  }
  std::string data;
  DWORD err = 0;
  const bool ok = ReadAll(data, expected, [&](char* p, std::size_t n) -> long long {
    // A DWORD counts the bytes of one call; ask for at most 1 GiB.
    const DWORD ask = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
    DWORD got = 0;
    if (!::ReadFile(f.get(), p, ask, &got, nullptr)) {
      err = ::GetLastError();
      return -1;
    }
    return got;
  });
  if (!ok) return Fail(SysError("read", path, err));
  return data;
}

Status MakeDirs(const std::string& path, unsigned) {
  if (path.empty()) return Ok();
  return MakeDirsWide(Wide(path), path);
}

Status WriteFileAtomic(const std::string& path, std::string_view data, unsigned mode) {
  const std::wstring target = Wide(path);
  std::wstring tmp;
  HANDLE created = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && created == INVALID_HANDLE_VALUE; ++attempt) {
    tmp = Wide(path + ".tmp-" + RandomDigits());
    created = ::CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, AttributesFor(mode),
                            nullptr);
    if (created == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) break;
  }
  Handle f(created);
  if (!f.valid()) return Fail(SysError("open", path, ::GetLastError()));
  auto fail = [&](std::string_view op, DWORD err) {
    ::CloseHandle(f.release());
    ::SetFileAttributesW(tmp.c_str(), FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileW(tmp.c_str());
    return Fail(SysError(op, path, err));
  };
  for (std::size_t done = 0; done < data.size();) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1u << 30));
    DWORD wrote = 0;
    if (!::WriteFile(f.get(), data.data() + done, chunk, &wrote, nullptr)) {
      return fail("write", ::GetLastError());
    }
    done += wrote;
  }
  if (!::FlushFileBuffers(f.get())) return fail("sync", ::GetLastError());
  if (!::CloseHandle(f.release())) return fail("close", ::GetLastError());
  if (!::MoveFileExW(tmp.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return fail("rename", ::GetLastError());
  }
  return Ok();
}

Result<std::string> MakeTempDir(std::string_view prefix) {
  wchar_t buf[MAX_PATH + 1] = {};
  DWORD n = ::GetTempPathW(MAX_PATH + 1, buf);
  if (n == 0 || n > MAX_PATH) return Fail(SysError("mkdtemp", "%TEMP%", ::GetLastError()));
  std::string base = Narrow(std::wstring_view(buf, n));
  for (int attempt = 0; attempt < 10000; ++attempt) {
    std::string dir = JoinPath(base, std::string(prefix) + RandomDigits());
    if (::CreateDirectoryW(Wide(dir).c_str(), nullptr)) return dir;
    DWORD err = ::GetLastError();
    if (err != ERROR_ALREADY_EXISTS) return Fail(SysError("mkdtemp", dir, err));
  }
  return Fail("mkdtemp " + base + ": no free name");
}

Status RemoveAll(const std::string& path) {
  // std::filesystem::path from UTF-8 code units converts to UTF-16; from a
  // plain std::string it would go through the ANSI code page.
  std::u8string u8(path.begin(), path.end());
  std::error_code ec;
  std::filesystem::remove_all(std::filesystem::path(u8), ec);
  if (ec) return Fail("remove " + path + ": " + ec.message());
  return Ok();
}

Status StartDetached(const std::vector<std::string>& argv) {
  if (argv.empty()) return Fail("no program to start");
  std::wstring program = Wide(argv[0]);
  // A bare name is looked up where Windows itself would look: the program's
  // folder, the system folders and the PATH.
  if (argv[0].find_first_of("\\/:") == std::string::npos) {
    wchar_t found[MAX_PATH + 1] = {};
    DWORD n = ::SearchPathW(nullptr, program.c_str(), L".exe", MAX_PATH + 1, found, nullptr);
    if (n == 0 || n > MAX_PATH) return Fail(SysError("exec", argv[0], ERROR_FILE_NOT_FOUND));
    program.assign(found, n);
  }
  std::wstring line = Wide(WindowsCommandLine(argv));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // No handles are inherited: the browser's chatter must not reach our
  // output, and it must not keep our files open.
  if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE,
                        CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP | DETACHED_PROCESS,
                        nullptr, nullptr, &si, &pi)) {
    return Fail(SysError("exec", argv[0], ::GetLastError()));
  }
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return Ok();
}

Status RandomBytes(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(out.size() - done, 1u << 30));
    NTSTATUS st =
        ::BCryptGenRandom(nullptr, out.data() + done, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (st < 0) return Fail("random: BCryptGenRandom failed");
    done += chunk;
  }
  return Ok();
}

std::array<std::uint8_t, 32> SHA256(std::span<const std::uint8_t> data) {
  // The provider is opened once per process; opening it is the costly part.
  static const BCRYPT_ALG_HANDLE alg = [] {
    BCRYPT_ALG_HANDLE h = nullptr;
    if (::BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) h = nullptr;
    return h;
  }();
  std::array<std::uint8_t, 32> digest{};
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (alg == nullptr || ::BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0) < 0) {
    std::abort();  // SHA-256 is part of every supported Windows
  }
  for (std::size_t done = 0; done < data.size();) {
    ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(data.size() - done, 1u << 30));
    ::BCryptHashData(hash, const_cast<PUCHAR>(data.data() + done), chunk, 0);
    done += chunk;
  }
  ::BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
  ::BCryptDestroyHash(hash);
  return digest;
}

std::int32_t LocalOffsetSeconds(std::int64_t unix_seconds) {
  // FILETIME counts 100 ns ticks since 1601-01-01 UTC.
  constexpr std::int64_t kEpochDiff = 11644473600;
  if (unix_seconds < -kEpochDiff || unix_seconds > 910692730085 - kEpochDiff) return 0;
  std::uint64_t ticks = static_cast<std::uint64_t>(unix_seconds + kEpochDiff) * 10000000ULL;
  FILETIME utc{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME utc_st{}, local_st{};
  if (!::FileTimeToSystemTime(&utc, &utc_st)) return 0;
  // The zone's rules for that year (daylight saving dates have moved over
  // the years); the current rules when the system has no history.
  DYNAMIC_TIME_ZONE_INFORMATION dynamic{};
  TIME_ZONE_INFORMATION zone{};
  const bool have_year = ::GetDynamicTimeZoneInformation(&dynamic) != TIME_ZONE_ID_INVALID &&
                         ::GetTimeZoneInformationForYear(utc_st.wYear, &dynamic, &zone);
  if (!::SystemTimeToTzSpecificLocalTime(have_year ? &zone : nullptr, &utc_st, &local_st)) return 0;
  FILETIME local{};
  if (!::SystemTimeToFileTime(&local_st, &local)) return 0;
  std::uint64_t local_ticks =
      static_cast<std::uint64_t>(local.dwHighDateTime) << 32 | local.dwLowDateTime;
  std::int64_t diff = static_cast<std::int64_t>(local_ticks - ticks) / 10000000;
  return static_cast<std::int32_t>(diff);
}

std::vector<std::string> Arguments(int, char**) {
  // The C runtime's argv went through the ANSI code page; the wide command
  // line has every character the user typed.
  std::vector<std::string> args;
  int n = 0;
  wchar_t** wargv = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  if (wargv == nullptr) return args;
  for (int i = 1; i < n; ++i) args.push_back(Narrow(wargv[i]));
  ::LocalFree(wargv);
  return args;
}

void InitConsole() {
  // A windowed program started from a console has no standard streams unless
  // they were redirected. Borrow the parent's console for the ones that are
  // missing, and leave every redirection as it is: a terminal command that
  // printed nothing in cmd.exe would look broken.
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
  const bool out_ok = IsUsable(out);
  const bool err_ok = IsUsable(err);
  if ((!out_ok || !err_ok) && ::AttachConsole(ATTACH_PARENT_PROCESS)) {
    HANDLE con =
        ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (con != INVALID_HANDLE_VALUE) {
      ::SetStdHandle(STD_OUTPUT_HANDLE, out_ok ? out : con);
      ::SetStdHandle(STD_ERROR_HANDLE, err_ok ? err : con);
      if (!out_ok) (void)std::freopen("CONOUT$", "w", stdout);
      if (!err_ok) (void)std::freopen("CONOUT$", "w", stderr);
    }
  }
  // The console's output code page is left alone: it belongs to the console,
  // outlives this process and decides what the user's other programs print.
  // Text reaches a console through WriteConsoleW (HandleBuf) and needs no code
  // page; files and pipes get the bytes unchanged, without the C runtime's
  // line-end translation.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // The C++ streams write through HandleBuf. The buffers live until the
  // process ends: output may still be flushed during static destruction.
  static HandleBuf* out_buf = new HandleBuf(STD_OUTPUT_HANDLE);
  static HandleBuf* err_buf = new HandleBuf(STD_ERROR_HANDLE);
  std::cout.rdbuf(out_buf);
  std::cerr.rdbuf(err_buf);
  std::clog.rdbuf(err_buf);
}

}  // namespace velquor::platform
