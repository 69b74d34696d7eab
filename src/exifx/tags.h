// The standard field names of the tags the reader keeps. The first directory
// and the Exif sub-directory share one table; GPS and interoperability
// directories number their tags from zero and have tables of their own.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velquor::exifx {

enum class Table { kMain, kGPS, kInterop };

// The field name of tag `number` in `table`, or nothing for a number we do
// not know.
std::optional<std::string_view> FieldName(Table table, std::uint16_t number);

}  // namespace velquor::exifx
