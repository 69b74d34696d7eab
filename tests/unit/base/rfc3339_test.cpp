/*
 * Tests RFC 3339 parsing and formatting. A round trip keeps the offset, writes +00:00 as Z, trims
 * trailing fraction zeros and drops an all-zero fraction. The offset is applied to the instant. A
 * default Time is the zero time. Malformed or impossible texts fail.
 */
#include "base/rfc3339.h"

#include <gtest/gtest.h>

namespace velquor {
namespace {

TEST(RFC3339Test, RoundTripKeepsOffsetAndTrimsFraction) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"2026-03-07T23:59:00Z", "2026-03-07T23:59:00Z"},
      {"2026-03-07T23:59:00+03:00", "2026-03-07T23:59:00+03:00"},
      {"2026-03-07T23:59:00-09:30", "2026-03-07T23:59:00-09:30"},
      {"2026-03-07T23:59:00+00:00", "2026-03-07T23:59:00Z"},
      {"2026-03-07T23:59:00.500Z", "2026-03-07T23:59:00.5Z"},
      {"2026-03-07T23:59:00.000Z", "2026-03-07T23:59:00Z"},
      {"2026-03-07T23:59:00.123456789+01:00", "2026-03-07T23:59:00.123456789+01:00"},
      {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00Z"},
      {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"},
      {"1969-12-31T23:59:59Z", "1969-12-31T23:59:59Z"},
  };
  for (const Case& c : cases) {
    auto t = ParseRFC3339(c.in);
    ASSERT_TRUE(t) << c.in;
    EXPECT_EQ(*FormatRFC3339(*t), c.out);
  }
}

TEST(RFC3339Test, OffsetIsPartOfTheInstant) {
  auto a = ParseRFC3339("2026-03-07T23:59:00+03:00");
  auto b = ParseRFC3339("2026-03-07T20:59:00Z");
  ASSERT_TRUE(a && b);
  // Both texts name one instant, so they give equal unix_seconds, while the parsed offset is kept
  // separately.
  EXPECT_EQ(a->unix_seconds, b->unix_seconds);
  EXPECT_EQ(b->unix_seconds, 1772917140);
  EXPECT_EQ(a->offset_seconds, 3 * 3600);
}

TEST(RFC3339Test, ZeroTime) {
  Time zero;
  EXPECT_TRUE(zero.IsZero());
  EXPECT_EQ(*FormatRFC3339(zero), "0001-01-01T00:00:00Z");
}

// Rejected: a missing time or zone, a space separator, impossible dates including February 29 in a
// non-leap year, hour 24, minute 60, second 60, an empty fraction, an offset without a colon, an
// offset of 24 hours, trailing text and a one-digit month.
TEST(RFC3339Test, MalformedTextsFail) {
  const char* cases[] = {
      "",
      "2026-03-07",
      "2026-03-07 23:59:00Z",
      "2026-03-07T23:59:00",
      "2026-02-30T00:00:00Z",
      "2025-02-29T00:00:00Z",
      "2026-13-01T00:00:00Z",
      "2026-03-07T24:00:00Z",
      "2026-03-07T23:60:00Z",
      "2026-03-07T23:59:60Z",
      "2026-03-07T23:59:00.Z",
      "2026-03-07T23:59:00+0300",
      "2026-03-07T23:59:00+24:00",
      "2026-03-07T23:59:00Zjunk",
      "2026-3-07T23:59:00Z",
  };
  for (const char* text : cases) EXPECT_FALSE(ParseRFC3339(text)) << text;
}

}  // namespace
}  // namespace velquor
