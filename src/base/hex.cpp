/*
 * Writes bytes as lower-case hex, high nibble first: byte 0xA7 becomes "a7".
 */
#include "base/hex.h"

namespace velquor::hex {

void Append(std::string& out, std::uint8_t b) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += kDigits[b >> 4];
  out += kDigits[b & 0x0F];
}

std::string Encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  // Exactly two characters per byte, so one allocation suffices.
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) Append(out, b);
  return out;
}

}  // namespace velquor::hex
