/*
 * Builds a version-4 UUID. It fills 16 bytes from the random source, or from the clock when that
 * fails, sets the version and variant bits, and writes the bytes as hex text. newUUID supplies the
 * platform random source and the system clock.
 */
#include "desktop/uuid.h"

#include <array>
#include <chrono>

#include "base/hex.h"
#include "platform/platform.h"

namespace velquor::desktop {

std::string newUUIDFrom(const std::function<Status(std::span<std::uint8_t>)>& random,
                        const std::function<std::int64_t()>& nowNanos) {
  std::array<std::uint8_t, 16> b{};
  if (!random(b)) {
    const auto n = static_cast<std::uint64_t>(nowNanos());
    for (std::size_t i = 0; i < b.size(); ++i) {
      // Byte i takes byte i%8 of the time, least significant first, so bytes 8 to 15 repeat bytes
      // 0 to 7 before the version and variant bits are set.
      b[i] = static_cast<std::uint8_t>(n >> (8 * (i % 8)));
    }
  }
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant

  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < b.size(); ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 hex digits, 36
    // characters in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    hex::Append(out, b[i]);
  }
  return out;
}

std::string newUUID() {
  return newUUIDFrom(
      [](std::span<std::uint8_t> out) { return platform::RandomBytes(out); },
      [] {
        return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                             std::chrono::system_clock::now().time_since_epoch())
                                             .count());
      });
}

}  // namespace velquor::desktop
