// Random ids for a series of photos sent together.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "base/error.h"

namespace velquor::desktop {

// A version-4 UUID in its 36-character lower-case text form, from the
// system's cryptographic random source.
std::string newUUID();

// The same with the random source and the clock given; when `random` fails,
// the bytes come from `nowNanos` (nanoseconds since 1970, least significant
// byte first, twice), so a broken random source still yields an id.
std::string newUUIDFrom(const std::function<Status(std::span<std::uint8_t>)>& random,
                        const std::function<std::int64_t()>& nowNanos);

}  // namespace velquor::desktop
