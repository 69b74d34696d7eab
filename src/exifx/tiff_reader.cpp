#include "exifx/tiff_reader.h"

#include <bit>
#include <cstring>
#include <set>
#include <string>

#include "exifx/tags.h"

namespace velquor::exifx {
namespace {

// TIFF type codes.
enum : std::uint16_t {
  kByte = 1,
  kASCII = 2,
  kShort = 3,
  kLong = 4,
  kRational = 5,
  kSByte = 6,
  kUndefined = 7,
  kSShort = 8,
  kSLong = 9,
  kSRational = 10,
  kFloat = 11,
  kDouble = 12,
};

constexpr std::size_t kEntrySize = 12;
constexpr std::string_view kExifPrefix{"Exif\0\0", 6};

bool HasPrefix(std::span<const std::uint8_t> data, std::string_view prefix) {
  return data.size() >= prefix.size() &&
         std::memcmp(data.data(), prefix.data(), prefix.size()) == 0;
}

bool IsTIFFHeader(std::span<const std::uint8_t> d) {
  return d.size() >= 4 && ((d[0] == 'I' && d[1] == 'I' && d[2] == 42 && d[3] == 0) ||
                           (d[0] == 'M' && d[1] == 'M' && d[2] == 0 && d[3] == 42));
}

// The data of the first APP1 segment, which must be an EXIF block. The scan
// stops at the start of the image data: metadata never follows it.
Result<std::span<const std::uint8_t>> JPEGExifBlock(std::span<const std::uint8_t> d) {
  if (d.size() < 2 || d[0] != 0xFF || d[1] != 0xD8)
    return Fail("no EXIF data: not a JPEG or TIFF file");
  std::size_t pos = 2;
  while (true) {
    if (pos >= d.size() || d[pos] != 0xFF) return Fail("no EXIF data: damaged JPEG marker");
    while (pos < d.size() && d[pos] == 0xFF) ++pos;  // fill bytes
    if (pos >= d.size()) return Fail("no EXIF data: damaged JPEG marker");
    const std::uint8_t marker = d[pos++];
    if (marker == 0xDA || marker == 0xD9) return Fail("no EXIF data");
    // Markers that stand alone, without a length.
    if (marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    if (d.size() - pos < 2) return Fail("no EXIF data: truncated JPEG segment");
    const std::size_t length = (std::size_t{d[pos]} << 8) | d[pos + 1];
    if (length < 2 || length > d.size() - pos) return Fail("no EXIF data: truncated JPEG segment");
    const auto body = d.subspan(pos + 2, length - 2);
    if (marker == 0xE1) {
      if (!HasPrefix(body, kExifPrefix)) return Fail("no EXIF data: the APP1 segment is not EXIF");
      return body.subspan(kExifPrefix.size());
    }
    pos += length;
  }
}

Result<std::span<const std::uint8_t>> FindTIFF(std::span<const std::uint8_t> d) {
  if (IsTIFFHeader(d)) return d;
  if (HasPrefix(d, kExifPrefix)) return d.subspan(kExifPrefix.size());
  return JPEGExifBlock(d);
}

// The TIFF structure with its byte order. The readers do not check bounds;
// ReadDirectory checks every offset before it reads.
class Block {
 public:
  Block(std::span<const std::uint8_t> data, bool big_endian)
      : data_(data), big_endian_(big_endian) {}

  std::size_t size() const { return data_.size(); }
  bool big_endian() const { return big_endian_; }
  std::span<const std::uint8_t> Bytes(std::size_t offset, std::size_t n) const {
    return data_.subspan(offset, n);
  }
  // Callers check that the bytes are there.
  std::uint16_t U16(std::size_t at) const {
    return big_endian_ ? (data_[at] << 8 | data_[at + 1]) : (data_[at + 1] << 8 | data_[at]);
  }
  std::uint32_t U32(std::size_t at) const {
    const std::uint32_t b0 = data_[at], b1 = data_[at + 1], b2 = data_[at + 2], b3 = data_[at + 3];
    return big_endian_ ? (b0 << 24 | b1 << 16 | b2 << 8 | b3)
                       : (b3 << 24 | b2 << 16 | b1 << 8 | b0);
  }

 private:
  std::span<const std::uint8_t> data_;
  bool big_endian_;
};

// Reads one directory into `exif`. The directory fails as a whole only when
// its table of entries lies outside the block; a single entry whose value
// does so is dropped, so one bad offset costs one tag, not the directory.
Status ReadDirectory(const Block& b, std::uint64_t offset, Table table, Exif& exif) {
  if (offset > b.size() || b.size() - offset < 2) return Fail("directory offset past the end");
  const std::size_t start = static_cast<std::size_t>(offset);
  const std::size_t n = b.U16(start);
  if (n * kEntrySize > b.size() - start - 2) return Fail("directory runs past the end");
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t e = start + 2 + i * kEntrySize;
    const auto name = FieldName(table, b.U16(e));
    if (!name) continue;
    const std::uint16_t type = b.U16(e + 2);
    const std::uint32_t count = b.U32(e + 4);
    const std::size_t size = TypeSize(type);
    if (size == 0) {
      exif.Put(*name, Tag(type, count, b.big_endian(), {}));
      continue;
    }
    const std::uint64_t total = std::uint64_t{count} * size;
    std::uint64_t at = e + 8;  // values of up to four bytes sit in the entry
    if (total > 4) at = b.U32(e + 8);
    if (at > b.size() || total > b.size() - at) continue;
    exif.Put(*name, Tag(type, count, b.big_endian(),
                        b.Bytes(static_cast<std::size_t>(at), static_cast<std::size_t>(total))));
  }
  return Ok();
}

}  // namespace

std::size_t TypeSize(std::uint16_t type) {
  switch (type) {
    case kByte:
    case kASCII:
    case kSByte:
    case kUndefined:
      return 1;
    case kShort:
    case kSShort:
      return 2;
    case kLong:
    case kSLong:
    case kFloat:
      return 4;
    case kRational:
    case kSRational:
    case kDouble:
      return 8;
    default:
      return 0;
  }
}

Kind Tag::kind() const {
  switch (type_) {
    case kByte:
    case kShort:
    case kLong:
    case kSByte:
    case kSShort:
    case kSLong:
      return Kind::kInteger;
    case kRational:
    case kSRational:
      return Kind::kRational;
    case kFloat:
    case kDouble:
      return Kind::kFloat;
    case kASCII:
      return Kind::kString;
    default:
      return Kind::kNone;
  }
}

// Reads `size` bytes at `offset` of the value bytes as an unsigned number in
// the block's byte order; 0 when they are not there.
std::uint64_t Tag::Unsigned(std::size_t offset, std::size_t size) const {
  if (offset > raw_.size() || size > raw_.size() - offset) return 0;
  std::uint64_t v = 0;
  for (std::size_t k = 0; k < size; ++k) {
    const std::size_t idx = big_endian_ ? offset + k : offset + size - 1 - k;
    v = v << 8 | raw_[idx];
  }
  return v;
}

std::int64_t Tag::Int(std::size_t i) const {
  const std::size_t size = TypeSize(type_);
  const std::uint64_t u = Unsigned(i * size, size);
  switch (type_) {
    case kSByte:
      return static_cast<std::int8_t>(u);
    case kSShort:
      return static_cast<std::int16_t>(u);
    case kSLong:
      return static_cast<std::int32_t>(u);
    case kByte:
    case kShort:
    case kLong:
      return static_cast<std::int64_t>(u);
    default:
      return 0;
  }
}

Rational Tag::Rat(std::size_t i) const {
  const std::uint64_t num = Unsigned(i * 8, 4);
  const std::uint64_t den = Unsigned(i * 8 + 4, 4);
  if (type_ == kSRational) {
    return {static_cast<std::int32_t>(num), static_cast<std::int32_t>(den)};
  }
  if (type_ == kRational) return {static_cast<std::int64_t>(num), static_cast<std::int64_t>(den)};
  return {0, 0};
}

double Tag::Float(std::size_t i) const {
  if (type_ == kFloat) return std::bit_cast<float>(static_cast<std::uint32_t>(Unsigned(i * 4, 4)));
  if (type_ == kDouble) return std::bit_cast<double>(Unsigned(i * 8, 8));
  return 0;
}

std::string_view Tag::String() const {
  if (type_ != kASCII) return {};
  std::string_view s(reinterpret_cast<const char*>(raw_.data()), raw_.size());
  return s.substr(0, s.find('\0'));
}

const Tag* Exif::Get(std::string_view name) const {
  const auto it = tags_.find(name);
  return it == tags_.end() ? nullptr : &it->second;
}

void Exif::Put(std::string_view name, const Tag& tag) { tags_.insert_or_assign(name, tag); }

Decoded Decode(std::span<const std::uint8_t> bytes) {
  const auto tiff = FindTIFF(bytes);
  if (!tiff) return {std::nullopt, tiff.error()};
  if (tiff->size() < 8 || !IsTIFFHeader(*tiff)) {
    return {std::nullopt, Error("damaged EXIF header")};
  }
  const Block block(*tiff, (*tiff)[0] == 'M');
  const std::uint32_t first = block.U32(4);
  if (first == 0) return {std::nullopt, Error("no EXIF directory")};

  Exif exif;
  if (auto st = ReadDirectory(block, first, Table::kMain, exif); !st) {
    return {std::nullopt, Wrap("could not read the first EXIF directory: ", st.error())};
  }

  // Each sub-directory is read at most once and never at an offset already
  // read, so pointers that lead back into the structure cannot repeat work.
  std::set<std::uint64_t> visited{first};
  std::optional<Error> err;
  auto subDirectory = [&](std::string_view pointer, Table table, std::string_view label) {
    const Tag* p = exif.Get(pointer);
    if (p == nullptr) return;
    Status st = Ok();
    if (p->kind() != Kind::kInteger || p->count() == 0 || p->Int(0) < 0) {
      st = Fail("bad directory offset");
    } else if (const auto at = static_cast<std::uint64_t>(p->Int(0)); !visited.insert(at).second) {
      st = Fail("directory offset already used");
    } else {
      st = ReadDirectory(block, at, table, exif);
    }
    if (!st && !err) {
      err = Wrap("could not read the " + std::string(label) + " directory: ", st.error());
    }
  };
  subDirectory("ExifIFDPointer", Table::kMain, "Exif");
  subDirectory("GPSInfoIFDPointer", Table::kGPS, "GPS");
  subDirectory("InteroperabilityIFDPointer", Table::kInterop, "interoperability");
  return {std::move(exif), std::move(err)};
}

}  // namespace velquor::exifx
