// The readers that turn one tag of the reader's result into one field of the
// summary. A missing tag, a zero count, a kind the reader does not accept or
// a zero denominator give the empty text or no value, never a failure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "exifx/tiff_reader.h"

namespace velquor::exifx {

// A text tag without NULs and without surrounding white space.
std::string text(const Exif& x, std::string_view name);
// The first value of an integer tag.
std::optional<std::int64_t> intv(const Exif& x, std::string_view name);
// The first value of a rational, float or integer tag as a double.
std::optional<double> ratio(const Exif& x, std::string_view name);
// "ExposureTime" as photographers write it: "1/250", "2", "2.5".
std::string shutter(const Exif& x);

}  // namespace velquor::exifx
