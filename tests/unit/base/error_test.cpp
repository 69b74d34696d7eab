#include "base/error.h"

#include <gtest/gtest.h>

namespace velquor {
namespace {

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
  EXPECT_FALSE(lookalike.Is(sentinel));
  const Error copy = sentinel;  // copies keep the identity
  EXPECT_TRUE(copy.Is(sentinel));
}

TEST(ErrorTest, PayloadIsFoundAlongTheChain) {
  const Error inner = Error::WithPayload("forbidden", ServiceFailure{403});
  const Error outer = Wrap("upload: ", inner);
  ASSERT_NE(outer.Find<ServiceFailure>(), nullptr);
  EXPECT_EQ(outer.Find<ServiceFailure>()->status, 403);
  EXPECT_EQ(Error("plain").Find<ServiceFailure>(), nullptr);
}

}  // namespace
}  // namespace velquor
