// Lower-case hexadecimal text of bytes, as digests, ids and colours are
// written everywhere in the program.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace velquor::hex {

// Appends the two digits of `b`.
void Append(std::string& out, std::uint8_t b);

// Two digits per byte, in order.
std::string Encode(std::span<const std::uint8_t> bytes);

}  // namespace velquor::hex
