// Points in time as the service writes them: RFC 3339 text. A Time keeps the
// UTC offset it was read with, so writing it back gives the same wall-clock
// text; fractional seconds are written only as far as they are non-zero.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace velquor {

struct Time {
  // Seconds since 1970-01-01T00:00:00Z. The default is the zero time,
  // 0001-01-01T00:00:00Z, which stands for "not set".
  std::int64_t unix_seconds = kZeroUnixSeconds;
  std::int32_t nanos = 0;
  // Seconds east of UTC that the text carried.
  std::int32_t offset_seconds = 0;

  static constexpr std::int64_t kZeroUnixSeconds = -62135596800;

  bool IsZero() const { return unix_seconds == kZeroUnixSeconds && nanos == 0; }
  // Same instant, same offset.
  bool operator==(const Time&) const = default;
};

// Calendar fields of a time seen at a given offset from UTC.
struct CivilTime {
  int year, month, day, hour, minute, second;
};
CivilTime ToCivil(std::int64_t unix_seconds, std::int32_t offset_seconds);
// Seconds since the epoch of a calendar date and time in UTC.
std::int64_t FromCivil(const CivilTime& c);

// "2006-01-02T15:04:05Z" or with a fraction and a "+03:00"-style offset.
Result<Time> ParseRFC3339(std::string_view text);
// The RFC 3339 text with the time's own offset ("Z" for a zero offset) and
// the fraction trimmed of trailing zeros. Fails for years outside 0..9999.
Result<std::string> FormatRFC3339(const Time& t);

}  // namespace velquor
