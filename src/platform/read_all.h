// Reading a whole file into a string for both operating-system layers.
#pragma once

#include <cstddef>
#include <string>

namespace velquor::platform {

// Appends everything `readSome` yields to `data`, reading straight into the
// string's own storage: photos are tens of megabytes, and a bounce buffer
// or a zero-filled string would touch every byte once more. `expected` is
// the size the file had when opened (0 when unknown); one byte of room
// beyond it lets the end show without growing the string. `readSome(p, n)`
// reads at most n bytes to p and returns how many, 0 at the end of the file
// or a negative number on failure (the caller keeps the system's error
// code). Returns false after a failure.
template <class ReadSome>
bool ReadAll(std::string& data, std::size_t expected, ReadSome readSome) {
  std::size_t room = expected + 1;
  for (;;) {
    if (room <= data.size()) room = data.size() * 2 + 65536;
    const std::size_t used = data.size();
    bool failed = false;
    bool ended = false;
    data.resize_and_overwrite(room, [&](char* p, std::size_t n) {
      std::size_t got = used;
      while (got < n) {
        const auto k = readSome(p + got, n - got);
        if (k < 0) {
          failed = true;
          break;
        }
        if (k == 0) {
          ended = true;
          break;
        }
        got += static_cast<std::size_t>(k);
      }
      return got;
    });
    if (failed) return false;
    if (ended) return true;
  }
}

}  // namespace velquor::platform
