/*
 * Tests the dev service's signing. HmacSHA256 is checked against published test vectors. Signer's
 * Sign and Verify tie a key and an expiry time to a hex signature. ValidKey limits storage keys to
 * plain relative paths.
 */
#include "signing.h"

#include <gtest/gtest.h>

#include "http_util.h"

namespace velquor::devservice {
namespace {

// Signer and verifier share the HMAC, so a wrong HMAC would still verify its
// own signatures; published vectors are the only outside check.
TEST(HmacSHA256, MatchesPublishedVectors) {
  struct Case {
    std::string key, message, want;
  };
  const Case cases[] = {
      {std::string(20, '\x0b'), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      // A key longer than the block is hashed first.
      {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
  };
  for (const Case& c : cases) EXPECT_EQ(Hex(HmacSHA256(c.key, c.message)), c.want) << c.message;
}

// The signature covers both the key and the expiry, so changing either gives kBadSignature, and
// the expiry must be plain digits. Expiry is strict: a now equal to expires is already kExpired. A
// signature with one character cut, an empty one, or one made with another secret also fails.
TEST(Signer, VerifiesKeyExpiryAndSignatureTogether) {
  const Signer signer("secret-one");
  const std::string sig = signer.Sign("a/b", 1000);
  struct Case {
    const char* name;
    std::string key, expires, signature;
    std::int64_t now;
    Signer::Check want;
  };
  const Case cases[] = {
      {"valid", "a/b", "1000", sig, 999, Signer::Check::kOK},
      {"at the expiry", "a/b", "1000", sig, 1000, Signer::Check::kExpired},
      {"other key", "a/c", "1000", sig, 999, Signer::Check::kBadSignature},
      {"longer life", "a/b", "2000", sig, 999, Signer::Check::kBadSignature},
      {"expiry with a sign", "a/b", "+1000", sig, 999, Signer::Check::kBadSignature},
      {"expiry not a number", "a/b", "soon", sig, 999, Signer::Check::kBadSignature},
      {"truncated signature", "a/b", "1000", sig.substr(0, 63), 999, Signer::Check::kBadSignature},
      {"empty signature", "a/b", "1000", "", 999, Signer::Check::kBadSignature},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(signer.Verify(c.key, c.expires, c.signature, c.now), c.want) << c.name;
  }
  EXPECT_EQ(Signer("secret-two").Verify("a/b", "1000", sig, 999), Signer::Check::kBadSignature);
}

// Letters, digits, dot, underscore, dash and inner slashes pass. Keys fail when empty, when they
// start or end with a slash, when they have an empty, . or .. segment, or when they contain a
// space, backslash, percent or question mark.
TEST(ValidKey, AcceptsOnlyPlainRelativeKeys) {
  for (const char* good : {"a", "submissions/s_1/file", "daily/2026-12-15/ab/photo", "x.y_z-1"}) {
    EXPECT_TRUE(ValidKey(good)) << good;
  }
  for (const char* bad :
       {"", "/a", "a/", "a//b", "a/../b", "..", "a/./b", "a b", "a\\b", "a%2fb", "a/b?c"}) {
    EXPECT_FALSE(ValidKey(bad)) << bad;
  }
}

}  // namespace
}  // namespace velquor::devservice
