// Our EXIF reader. It finds the TIFF structure that holds EXIF data (a bare
// TIFF file, an "Exif\0\0" block, or the first APP1 segment of a JPEG), reads
// the first directory and the Exif, GPS and interoperability sub-directories,
// and keeps every tag whose number it knows under its standard field name.
//
// A hostile file must not be able to make the reader look outside the buffer,
// spin or allocate in proportion to counts it claims: every offset and length
// is checked against the block before use, only the four directories above are
// visited (each at most once), and tag values are not copied but read on
// demand from the caller's bytes. The result therefore refers to those bytes
// and must not outlive them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>

#include "base/error.h"
#include "base/rfc3339.h"

namespace velquor::exifx {

// The kinds of value the summary understands. UNDEFINED and unknown TIFF
// types have none.
enum class Kind { kNone, kInteger, kRational, kFloat, kString };

struct Rational {
  std::int64_t num;
  std::int64_t den;
};

// One tag: its TIFF type, the number of values it claims and where its value
// bytes are. The accessors take an index below count() and the matching kind.
class Tag {
 public:
  Tag(std::uint16_t type, std::uint32_t count, bool big_endian, std::span<const std::uint8_t> raw)
      : type_(type), count_(count), big_endian_(big_endian), raw_(raw) {}

  Kind kind() const;
  std::uint32_t count() const { return count_; }

  std::int64_t Int(std::size_t i) const;
  Rational Rat(std::size_t i) const;
  double Float(std::size_t i) const;
  // The bytes up to the first NUL.
  std::string_view String() const;

 private:
  std::uint64_t Unsigned(std::size_t offset, std::size_t size) const;

  std::uint16_t type_;
  std::uint32_t count_;
  bool big_endian_;
  std::span<const std::uint8_t> raw_;
};

// Byte size of one value of a TIFF type; 0 for an unknown type.
std::size_t TypeSize(std::uint16_t type);

// The tags read, by field name.
class Exif {
 public:
  const Tag* Get(std::string_view name) const;
  // Adds or replaces the tag of that name.
  void Put(std::string_view name, const Tag& tag);
  std::size_t size() const { return tags_.size(); }

  // The capture time: "DateTimeOriginal", else "DateTime", read as
  // "2023:07:14 18:30:05" (trailing NULs removed) in the local time zone.
  Result<Time> DateTime() const;

  // Latitude and longitude in degrees, south and west negative.
  struct Coordinates {
    double lat;
    double lon;
  };
  Result<Coordinates> LatLong() const;

 private:
  std::map<std::string_view, Tag> tags_;
};

// The outcome of decoding: no result and an error for a critical failure; a
// result with an error when a sub-directory could not be loaded; a result and
// no error otherwise.
struct Decoded {
  std::optional<Exif> exif;
  std::optional<Error> err;
};

Decoded Decode(std::span<const std::uint8_t> bytes);

// Parses "2023:07:14 18:30:05" as a time in the computer's local zone; the
// time carries the zone's offset at that instant.
Result<Time> ParseLocal(std::string_view text);

}  // namespace velquor::exifx
