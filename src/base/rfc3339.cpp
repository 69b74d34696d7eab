/*
 * Converts between seconds since the epoch and calendar fields, and parses and writes RFC 3339
 * text. ParseRFC3339 checks the fixed-position fields, reads them as local civil time and
 * subtracts the offset to reach UTC. FormatRFC3339 adds the stored offset back through ToCivil, so
 * the same wall-clock text comes out. The date arithmetic counts years from March, so the leap day
 * falls at the end of a year.
 */
#include "base/rfc3339.h"

#include <cstdio>

namespace velquor {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, and back
// (the well-known era-based algorithms, exact for all years).
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
  // Treats January and February as months of the previous year; for example 1970-01-01 becomes day
  // 306 of the March-based year 1969, and the function returns 0.
  y -= m <= 2;
  // Rounds the era down rather than toward zero, so years before 0 still work.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

int DaysIn(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

// Reads exactly `n` digits at `pos`; -1 when any is missing.
int Digits(std::string_view s, std::size_t pos, std::size_t n) {
  if (pos + n > s.size()) return -1;
  int v = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

}  // namespace

CivilTime ToCivil(std::int64_t unix_seconds, std::int32_t offset_seconds) {
  const std::int64_t local = unix_seconds + offset_seconds;
  // Floor division keeps secs in 0..86399 for times before the epoch: local -1 gives 1969-12-31
  // 23:59:59.
  const std::int64_t days = FloorDiv(local, 86400);
  const std::int64_t secs = local - days * 86400;
  CivilTime c{};
  CivilFromDays(days, c.year, c.month, c.day);
  c.hour = static_cast<int>(secs / 3600);
  c.minute = static_cast<int>(secs / 60 % 60);
  c.second = static_cast<int>(secs % 60);
  return c;
}

std::int64_t FromCivil(const CivilTime& c) {
  return DaysFromCivil(c.year, c.month, c.day) * 86400 + c.hour * 3600 + c.minute * 60 + c.second;
}

Result<Time> ParseRFC3339(std::string_view s) {
  auto bad = [&] { return Fail("parsing time \"" + std::string(s) + "\": not an RFC 3339 time"); };
  // Checks the separators at their fixed positions; 20 characters is the shortest valid form, as
  // in "2006-01-02T15:04:05Z".
  if (s.size() < 20 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':') {
    return bad();
  }
  CivilTime c{Digits(s, 0, 4),  Digits(s, 5, 2),  Digits(s, 8, 2),
              Digits(s, 11, 2), Digits(s, 14, 2), Digits(s, 17, 2)};
  // Digits yields -1 for a missing or non-digit field, which these bounds reject; hour 24 and
  // second 60 are rejected too.
  if (c.year < 0 || c.month < 1 || c.month > 12 || c.day < 1 || c.hour < 0 || c.hour > 23 ||
      c.minute < 0 || c.minute > 59 || c.second < 0 || c.second > 59 ||
      c.day > DaysIn(c.year, c.month)) {
    return bad();
  }
  std::size_t pos = 19;
  std::int32_t nanos = 0;
  // The length check guarantees index 19 exists; a comma is accepted as the decimal mark as well
  // as a dot.
  if (s[pos] == '.' || s[pos] == ',') {
    std::size_t start = ++pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    const std::size_t n = pos - start;
    if (n == 0 || n > 9) return bad();
    nanos = Digits(s, start, n);
    // Scales to nanoseconds: ".5" reads 5 and is multiplied by 10 eight times, giving 500000000.
    for (std::size_t i = n; i < 9; ++i) nanos *= 10;
  }
  std::int32_t offset = 0;
  if (pos < s.size() && s[pos] == 'Z') {
    ++pos;
  } else if (pos + 6 == s.size() && (s[pos] == '+' || s[pos] == '-') && s[pos + 3] == ':') {
    const int hh = Digits(s, pos + 1, 2), mm = Digits(s, pos + 4, 2);
    if (hh < 0 || hh > 23 || mm < 0 || mm > 59) return bad();
    offset = (hh * 3600 + mm * 60) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return bad();
  }
  if (pos != s.size()) return bad();
  // The fields were local time, so "15:04:05+03:00" gives 12:04:05 UTC.
  return Time{FromCivil(c) - offset, nanos, offset};
}

Result<std::string> FormatRFC3339(const Time& t) {
  const CivilTime c = ToCivil(t.unix_seconds, t.offset_seconds);
  if (c.year < 0 || c.year > 9999) return Fail("Time.MarshalJSON: year outside of range [0,9999]");
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", c.year, c.month, c.day,
                        c.hour, c.minute, c.second);
  std::string out(buf, n);
  if (t.nanos != 0) {
    n = std::snprintf(buf, sizeof buf, ".%09d", t.nanos);
    while (buf[n - 1] == '0') --n;
    out.append(buf, n);
  }
  if (t.offset_seconds == 0) {
    out += 'Z';
  } else {
    const int off = t.offset_seconds < 0 ? -t.offset_seconds : t.offset_seconds;
    n = std::snprintf(buf, sizeof buf, "%c%02d:%02d", t.offset_seconds < 0 ? '-' : '+', off / 3600,
                      off / 60 % 60);
    out.append(buf, n);
  }
  return out;
}

}  // namespace velquor
