/*
 * Signs and checks expiring upload addresses with an HMAC-SHA-256 built on the platform's SHA-256,
 * keeps the signing secret in a file in the data folder, and checks storage keys. Sign builds the
 * message that UploadURL embeds and Verify recomputes, so all three depend on one message layout
 * and one secret.
 */
#include "signing.h"

#include <charconv>
#include <span>
#include <vector>

#include "http_util.h"
#include "loopback/loopback.h"
#include "platform/platform.h"

namespace velquor::devservice {
namespace {

constexpr std::string_view kSecretFile = "secret.key";

std::array<std::uint8_t, 32> Digest(std::string_view data) {
  return platform::SHA256(
      std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

}  // namespace

std::array<std::uint8_t, 32> HmacSHA256(std::string_view key, std::string_view message) {
  constexpr std::size_t kBlock = 64;
  std::string k(key);
  // Keys longer than the 64-byte SHA-256 block are replaced by their 32-byte digest, then every
  // key is zero-padded to exactly 64 bytes.
  if (k.size() > kBlock) {
    auto d = Digest(k);
    k.assign(d.begin(), d.end());
  }
  k.resize(kBlock, '\0');
  std::string inner(kBlock, '\0'), outer(kBlock, '\0');
  for (std::size_t i = 0; i < kBlock; ++i) {
    // These are the standard HMAC inner and outer pads; the result is the digest of the outer pad
    // followed by the digest of the inner pad followed by the message.
    inner[i] = static_cast<char>(k[i] ^ 0x36);
    outer[i] = static_cast<char>(k[i] ^ 0x5c);
  }
  inner.append(message);
  auto inner_digest = Digest(inner);
  outer.append(inner_digest.begin(), inner_digest.end());
  return Digest(outer);
}

Result<std::string> LoadOrCreateSecret(const std::string& dir) {
  const std::string path = platform::JoinPath(dir, kSecretFile);
  auto text = platform::ReadFile(path);
  if (text) {
    // Trailing CR and LF are stripped, such as the newline added when the file is written below,
    // before the length and hex checks.
    std::string secret = *text;
    while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r')) secret.pop_back();
    if (secret.size() != 64 || !IsHex(secret)) return Fail(path + ": not a valid secret");
    return secret;
  }
  // Only a missing file creates a new secret; any other read failure is returned, so an existing
  // secret file is never overwritten.
  if (!text.error().Is(platform::ErrNotExist())) return std::unexpected(text.error());
  std::string secret = RandomHex(32);
  if (auto s = platform::WriteFileAtomic(path, secret + "\n", 0600); !s) {
    return std::unexpected(s.error());
  }
  return secret;
}

std::string Signer::Sign(std::string_view key, std::int64_t expires) const {
  // For key "a/b.jpg" and expires 1700 the signed message is "PUT\na/b.jpg\n1700".
  std::string message = "PUT\n";
  message.append(key);
  message += '\n';
  message += std::to_string(expires);
  return Hex(HmacSHA256(secret_, message));
}

std::string Signer::UploadURL(std::string_view base, std::string_view key,
                              std::int64_t expires) const {
  std::string url(base);
  url += "/storage/";
  url.append(key);
  url += "?expires=" + std::to_string(expires) + "&signature=" + Sign(key, expires);
  return url;
}

Signer::Check Signer::Verify(std::string_view key, std::string_view expires_text,
                             std::string_view signature, std::int64_t now) const {
  std::int64_t expires = 0;
  auto [end, ec] =
      std::from_chars(expires_text.data(), expires_text.data() + expires_text.size(), expires);
  // An empty text, trailing characters such as "12x", and values outside int64 all report a bad
  // signature rather than an expiry.
  if (ec != std::errc() || end != expires_text.data() + expires_text.size() ||
      expires_text.empty()) {
    return Check::kBadSignature;
  }
  if (!loopback::ConstantTimeEquals(Sign(key, expires), signature)) return Check::kBadSignature;
  // An address expires at the second it names: now equal to expires is already kExpired.
  if (now >= expires) return Check::kExpired;
  return Check::kOK;
}

bool ValidKey(std::string_view key) {
  if (key.empty() || key.size() > 512) return false;
  std::size_t start = 0;
  // Walks segments split on '/'; after the last segment start becomes size()+1 and ends the loop,
  // while a leading, trailing or doubled slash yields an empty segment and fails.
  while (start <= key.size()) {
    std::size_t slash = key.find('/', start);
    if (slash == std::string_view::npos) slash = key.size();
    std::string_view seg = key.substr(start, slash - start);
    if (seg.empty() || seg == "." || seg == "..") return false;
    for (char c : seg) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') {
        return false;
      }
    }
    start = slash + 1;
  }
  return true;
}

}  // namespace velquor::devservice
