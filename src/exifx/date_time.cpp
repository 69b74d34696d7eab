#include <string>

#include "exifx/tiff_reader.h"
#include "platform/platform.h"

namespace velquor::exifx {
namespace {

// Exactly two (or four) ASCII digits; -1 otherwise.
int Number(std::string_view s, std::size_t at, std::size_t n) {
  int v = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

int DaysIn(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

Result<Time> ParseLocal(std::string_view s) {
  // "2023:07:14 18:30:05"
  constexpr std::string_view kLayout = "0000:00:00 00:00:00";
  bool shape = s.size() == kLayout.size();
  for (std::size_t i = 0; shape && i < s.size(); ++i) {
    if (kLayout[i] != '0' && s[i] != kLayout[i]) shape = false;
  }
  const CivilTime c{shape ? Number(s, 0, 4) : -1,  shape ? Number(s, 5, 2) : -1,
                    shape ? Number(s, 8, 2) : -1,  shape ? Number(s, 11, 2) : -1,
                    shape ? Number(s, 14, 2) : -1, shape ? Number(s, 17, 2) : -1};
  if (c.year < 0 || c.month < 1 || c.month > 12 || c.day < 1 || c.day > DaysIn(c.year, c.month) ||
      c.hour < 0 || c.hour > 23 || c.minute < 0 || c.minute > 59 || c.second < 0 || c.second > 59) {
    return Fail("bad EXIF date-time \"" + std::string(s) + "\"");
  }
  // The wall-clock reading as if it were UTC, moved by the zone's offset. The
  // offset is first looked up at that reading and then checked at the
  // instant it gives, which settles readings near a change of offset.
  const std::int64_t wall = FromCivil(c);
  std::int32_t offset = platform::LocalOffsetSeconds(wall);
  std::int64_t unix = wall - offset;
  if (const std::int32_t there = platform::LocalOffsetSeconds(unix); there != offset) {
    unix = wall - there;
  }
  return Time{unix, 0, platform::LocalOffsetSeconds(unix)};
}

Result<Time> Exif::DateTime() const {
  const Tag* tag = Get("DateTimeOriginal");
  if (tag == nullptr) tag = Get("DateTime");
  if (tag == nullptr) return Fail("no EXIF date-time");
  if (tag->kind() != Kind::kString) return Fail("EXIF date-time is not text");
  // The text already ends before the first NUL, so padding NULs are gone.
  return ParseLocal(tag->String());
}

}  // namespace velquor::exifx
