// The operating-system layer. Everything that differs between Windows and the
// POSIX systems lives behind these calls (posix.cpp, windows.cpp); the core
// never includes a system header of its own. Paths and texts are UTF-8.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace velquor::platform {

// The name of the system the program is built for: "windows", "linux" or "darwin".
std::string_view OSName();

// The value of an environment variable; empty when unset.
std::string Getenv(std::string_view name);

// The user's configuration folder: %AppData% on Windows, $XDG_CONFIG_HOME or
// $HOME/.config on Linux, ~/Library/Application Support on macOS.
Result<std::string> UserConfigDir();

// The computer's host name; empty when it cannot be had.
std::string HostName();

// Joins path elements with the system's separator.
std::string JoinPath(std::string_view a, std::string_view b);

// The sentinel for "no such file or folder", found with Error::Is.
const Error& ErrNotExist();

// Reads a whole file. A missing file or folder fails with an error that Is
// ErrNotExist.
Result<std::string> ReadFile(const std::string& path);

// Creates `path` and its missing parents with permission bits `mode`.
Status MakeDirs(const std::string& path, unsigned mode);

// Replaces the file at `path` with `data` without ever leaving a partial file
// behind: the bytes go to a new file with permission bits `mode` in the same
// folder, are flushed to disk, and the new file is renamed over the old one.
Status WriteFileAtomic(const std::string& path, std::string_view data, unsigned mode);

// Creates a fresh folder under the system's temporary folder whose name
// begins with `prefix`.
Result<std::string> MakeTempDir(std::string_view prefix);

// Removes a file or a folder with everything in it; a missing path is no error.
Status RemoveAll(const std::string& path);

// Starts a program with the given arguments (argv[0] is the program, looked
// up on the PATH when it has no folder) without a shell and without waiting
// for it.
Status StartDetached(const std::vector<std::string>& argv);

// Fills `out` from the system's cryptographic random source.
Status RandomBytes(std::span<std::uint8_t> out);

// The SHA-256 digest of `data`.
std::array<std::uint8_t, 32> SHA256(std::span<const std::uint8_t> data);

// Seconds east of UTC of the local time zone at the given instant.
std::int32_t LocalOffsetSeconds(std::int64_t unix_seconds);

// The program's arguments, without its own name, as UTF-8.
std::vector<std::string> Arguments(int argc, char** argv);

// Prepares the standard streams for UTF-8 text written byte for byte.
void InitConsole();

}  // namespace velquor::platform
