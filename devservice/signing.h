// Signed, expiring storage addresses. The signature is an HMAC-SHA-256 over
// the method, the object key and the expiry, keyed with a secret that is
// random per data folder, so addresses stay valid across a restart of the
// same folder and are worthless for any other.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace velquor::devservice {

std::array<std::uint8_t, 32> HmacSHA256(std::string_view key, std::string_view message);

// Reads the secret kept in `dir`, or makes and stores a new one.
Result<std::string> LoadOrCreateSecret(const std::string& dir);

class Signer {
 public:
  Signer() = default;
  explicit Signer(std::string secret) : secret_(std::move(secret)) {}

  // The signature of a PUT to `key` that is allowed until `expires`.
  std::string Sign(std::string_view key, std::int64_t expires) const;

  // "<base>/storage/<key>?expires=<unix>&signature=<hex>"
  std::string UploadURL(std::string_view base, std::string_view key, std::int64_t expires) const;

  enum class Check { kOK, kBadSignature, kExpired };
  // Compares in constant time, then looks at the clock: a changed expiry
  // breaks the signature before it can extend the address's life.
  Check Verify(std::string_view key, std::string_view expires_text, std::string_view signature,
               std::int64_t now) const;

 private:
  std::string secret_;
};

// True when a storage key is one this service could have made: letters,
// digits, ".", "_", "-" and "/" between non-empty, non-dot segments.
bool ValidKey(std::string_view key);

}  // namespace velquor::devservice
