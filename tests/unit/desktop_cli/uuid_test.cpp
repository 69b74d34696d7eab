/*
 * Tests newUUID and newUUIDFrom, which build version-4 UUIDs. newUUIDFrom takes a byte source and
 * a nanosecond clock so tests can fix the input bytes. The result is lowercase hex in the
 * 8-4-4-4-12 layout, with the version nibble forced to 4 and the variant bits to 10. When the byte
 * source fails, the clock's value supplies the bytes instead.
 */
#include "desktop/uuid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace velquor::desktop {
namespace {

// Dashes must sit exactly at indexes 8, 13, 18 and 23, and every other character must be lowercase
// hex. Index 14 must be '4', and index 19 must be one of 8, 9, a or b.
bool LooksLikeV4(const std::string& id) {
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash != (id[i] == '-')) return false;
    if (!dash && !std::isxdigit(static_cast<unsigned char>(id[i]))) return false;
    if (!dash && std::isupper(static_cast<unsigned char>(id[i]))) return false;
  }
  return id[14] == '4' && std::string_view("89ab").find(id[19]) != std::string_view::npos;
}

TEST(NewUUIDTest, RandomIdsHaveVersionAndVariantAndDiffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string id = newUUID();
    EXPECT_TRUE(LooksLikeV4(id)) << id;
    seen.insert(id);
  }
  // The set keeps only distinct ids, so a size of 200 means no two calls returned the same id.
  EXPECT_EQ(seen.size(), 200u);
}

TEST(NewUUIDTest, BytesMapToTextWithVersionAndVariantForced) {
  struct Case {
    std::uint8_t fill;
    std::string_view want;
  };
  // All-zero and all-one bytes show that only the version and variant bits change: zeros gain the
  // 4 and the 8, while ones become 4 and b.
  for (const Case& c : {Case{0x00, "00000000-0000-4000-8000-000000000000"},
                        Case{0xff, "ffffffff-ffff-4fff-bfff-ffffffffffff"}}) {
    auto id = newUUIDFrom(
        [&](std::span<std::uint8_t> out) {
          std::fill(out.begin(), out.end(), c.fill);
          return Ok();
        },
        [] { return std::int64_t{0}; });
    EXPECT_EQ(id, c.want);
  }
}

// A failing byte source is not an error, because the clock value fills the bytes instead. The
// value -1 has every bit set, so its result equals the all-ones fill case.
TEST(NewUUIDTest, BrokenRandomSourceFallsBackToTheClockTwice) {
  auto broken = [](std::span<std::uint8_t>) -> Status { return Fail("no entropy"); };
  struct Case {
    std::int64_t nanos;
    std::string_view want;
  };
  const Case cases[] = {
      // Bytes ef cd ab 89 67 45 23 01, twice; byte 6 0x23 -> 0x43, byte 8 0xef -> 0xaf.
      {0x0123456789abcdef, "efcdab89-6745-4301-afcd-ab8967452301"},
      {-1, "ffffffff-ffff-4fff-bfff-ffffffffffff"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(newUUIDFrom(broken, [&] { return c.nanos; }), c.want);
  }
}

}  // namespace
}  // namespace velquor::desktop
