/*
 * Tests two loopback helpers. ConstantTimeEquals must match only equal lengths and equal bytes,
 * including bytes after an embedded NUL. ReadBody drains an httplib content reader and fails once
 * the total passes a byte cap.
 */
#include <gtest/gtest.h>

#include "loopback/loopback.h"

namespace velquor::loopback {
namespace {

TEST(ConstantTimeEquals, SameBytesAndLengthOnly) {
  struct Case {
    std::string_view a, b;
    bool want;
  } cases[] = {
      {"", "", true},
      {"0123abcd", "0123abcd", true},
      {"0123abcd", "0123abce", false},
      {"0123abcd", "0123abc", false},
      {"0123abc", "0123abcd", false},
      {std::string_view("a\0b", 3), std::string_view("a\0c", 3), false},
  };
  for (const Case& c : cases) EXPECT_EQ(ConstantTimeEquals(c.a, c.b), c.want) << c.a << "|" << c.b;
}

// A content reader that hands out `chunks` one after another.
httplib::ContentReader readerOf(std::vector<std::string> chunks) {
  // The chunks are captured by value, so the reader still owns them after readerOf returns. A
  // false from receive stops the feed and reports failure, and multipart reading is refused.
  return httplib::ContentReader(
      [chunks](httplib::ContentReceiver receive) {
        for (const std::string& c : chunks) {
          if (!receive(c.data(), c.size())) return false;
        }
        return true;
      },
      [](httplib::MultipartContentHeader, httplib::ContentReceiver) { return false; });
}

TEST(ReadBody, StopsAtTheCap) {
  // The chunks hold 5 + 2 = 7 bytes, exactly the cap, which is accepted. Below, 5 + 3 = 8 bytes is
  // one over and gives the error naming the cap.
  auto whole = ReadBody(readerOf({"{\"a\":", "1}"}), 7);
  ASSERT_TRUE(whole) << whole.error().text();
  EXPECT_EQ(*whole, "{\"a\":1}");
  auto over = ReadBody(readerOf({"{\"a\":", "12}"}), 7);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().text(), "request body larger than 7 bytes");
}

}  // namespace
}  // namespace velquor::loopback
