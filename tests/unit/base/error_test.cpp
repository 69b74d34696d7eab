/*
 * Tests Error and the Result and Status types. Wrap puts a prefix on the cause's text and keeps
 * the cause, so Is finds the root through any number of wraps. Is compares identity, not text, and
 * copies share identity. A payload attached with WithPayload is found by Find<T> through wrapping.
 * Result and Status convert to and from std::expected.
 */
#include "base/error.h"

#include <gtest/gtest.h>

namespace velquor {
namespace {

// A payload type that a test attaches to an Error.
struct ServiceFailure {
  int status;
};

TEST(ErrorTest, WrapKeepsTheCauseReachable) {
  const Error root("unexpected end of file");
  const Error wrapped = Wrap("could not decode image: ", root);
  EXPECT_EQ(wrapped.text(), "could not decode image: unexpected end of file");
  ASSERT_NE(wrapped.cause(), nullptr);
  EXPECT_TRUE(wrapped.Is(root));
  EXPECT_TRUE(Wrap("outer: ", wrapped).Is(root));
}

TEST(ErrorTest, SentinelsCompareByIdentityNotText) {
  const Error sentinel("authorization pending");
  const Error lookalike("authorization pending");
  EXPECT_TRUE(sentinel.Is(sentinel));
  // Equal text alone does not make two errors the same.
  EXPECT_FALSE(lookalike.Is(sentinel));
  const Error copy = sentinel;  // copies keep the identity
  EXPECT_TRUE(copy.Is(sentinel));
}

TEST(ErrorTest, PayloadIsFoundAlongTheChain) {
  const Error inner = Error::WithPayload("forbidden", ServiceFailure{403});
  const Error outer = Wrap("upload: ", inner);
  ASSERT_NE(outer.Find<ServiceFailure>(), nullptr);
  EXPECT_EQ(outer.Find<ServiceFailure>()->status, 403);
  // An error without a payload of that type gives nullptr.
  EXPECT_EQ(Error("plain").Find<ServiceFailure>(), nullptr);
}

// Code written against std::expected keeps compiling with Result.
TEST(ResultTest, BuildsAndConvertsLikeStdExpected) {
  // Odd is checked first, so -2 reaches Fail("negative") and 3 fails as "odd".
  auto half = [](int n) -> Result<int> {
    if (n % 2 != 0) return std::unexpected(Error("odd"));
    if (n < 0) return Fail("negative");
    return n / 2;
  };
  EXPECT_EQ(*half(8), 4);
  EXPECT_EQ(half(3).error().text(), "odd");
  EXPECT_EQ(half(-2).error().text(), "negative");

  // Result<int> converts both ways with std::expected<int, Error>.
  std::expected<int, Error> plain = half(6);
  Result<int> back = plain;
  EXPECT_EQ(back.value(), 3);
  back = std::unexpected(Error("later"));
  EXPECT_FALSE(back);

  Status s = Ok();
  EXPECT_TRUE(s);
  s = Fail("no");
  EXPECT_EQ(s.error().text(), "no");
  Status copied = std::expected<void, Error>();
  EXPECT_TRUE(copied);
  (void)half(1);  // dropping a result on purpose says so
}

}  // namespace
}  // namespace velquor
