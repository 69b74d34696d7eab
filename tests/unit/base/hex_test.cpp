/*
 * Checks that Encode writes two lower-case hex digits per byte in input order, with empty input
 * giving empty text, and that Append adds one byte's digits to existing text.
 */
#include "base/hex.h"

#include <gtest/gtest.h>

#include <vector>

namespace velquor::hex {
namespace {

TEST(HexTest, TwoLowerCaseDigitsPerByteInOrder) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string want;
  } cases[] = {
      {{}, ""},
      {{0x00}, "00"},
      {{0x0f, 0xf0}, "0ff0"},
      {{0xab, 0xcd, 0xef, 0x01, 0x23, 0x45, 0x67, 0x89}, "abcdef0123456789"},
      {{0xff}, "ff"},
  };
  for (const Case& c : cases) EXPECT_EQ(Encode(c.bytes), c.want);
  std::string out = "#";
  Append(out, 0xc8);
  Append(out, 0x10);
  EXPECT_EQ(out, "#c810");
}

}  // namespace
}  // namespace velquor::hex
