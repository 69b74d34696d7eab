// Writes small TIFF/EXIF structures for the tests, in either byte order: a
// first directory and optional Exif, GPS and interoperability directories,
// whose pointer tags are filled in unless a test writes its own. Values that
// do not fit in an entry go to a data area after the directories.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velquor::exifx::testing {

enum Dir { kIFD0, kExifDir, kGPSDir, kInteropDir };

enum Type : std::uint16_t {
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

using Bytes = std::vector<std::uint8_t>;

class TiffBuilder {
 public:
  explicit TiffBuilder(bool big_endian = false) : big_endian_(big_endian) {}

  // A text value; the closing NUL is added.
  TiffBuilder& Ascii(Dir d, std::uint16_t tag, std::string_view s) {
    Bytes v(s.begin(), s.end());
    v.push_back(0);
    return Add(d, tag, kASCII, static_cast<std::uint32_t>(v.size()), v);
  }
  // Integers of an integer type (BYTE, SHORT, LONG and the signed ones).
  TiffBuilder& Ints(Dir d, std::uint16_t tag, Type type, std::vector<std::int64_t> values) {
    Bytes v;
    const int size = type == kShort || type == kSShort ? 2
                     : type == kLong || type == kSLong ? 4
                                                       : 1;
    for (auto x : values) Put(v, static_cast<std::uint64_t>(x), size);
    return Add(d, tag, type, static_cast<std::uint32_t>(values.size()), v);
  }
  TiffBuilder& Rationals(Dir d, std::uint16_t tag,
                         std::vector<std::pair<std::int64_t, std::int64_t>> values,
                         Type type = kRational) {
    Bytes v;
    for (auto [n, den] : values) {
      Put(v, static_cast<std::uint64_t>(n), 4);
      Put(v, static_cast<std::uint64_t>(den), 4);
    }
    return Add(d, tag, type, static_cast<std::uint32_t>(values.size()), v);
  }
  TiffBuilder& Floats(Dir d, std::uint16_t tag, std::vector<float> values) {
    Bytes v;
    for (float x : values) Put(v, std::bit_cast<std::uint32_t>(x), 4);
    return Add(d, tag, kFloat, static_cast<std::uint32_t>(values.size()), v);
  }
  TiffBuilder& Doubles(Dir d, std::uint16_t tag, std::vector<double> values) {
    Bytes v;
    for (double x : values) Put(v, std::bit_cast<std::uint64_t>(x), 8);
    return Add(d, tag, kDouble, static_cast<std::uint32_t>(values.size()), v);
  }
  // Any type and count with the given value bytes (already in byte order).
  TiffBuilder& Add(Dir d, std::uint16_t tag, std::uint16_t type, std::uint32_t count, Bytes value) {
    dirs_[d].push_back({tag, type, count, std::move(value), std::nullopt});
    return *this;
  }
  // An entry written as it stands: the last four bytes hold `field`,
  // whatever type and count claim.
  TiffBuilder& Raw(Dir d, std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                   std::uint32_t field) {
    dirs_[d].push_back({tag, type, count, {}, field});
    return *this;
  }
  // A LONG entry holding the offset of directory `to`, wherever it lands.
  TiffBuilder& PointTo(Dir from, std::uint16_t tag, Dir to) {
    dirs_[from].push_back({tag, kLong, 1, {}, std::nullopt, to});
    dirs_[to];
    return *this;
  }
  // A directory that exists even without entries.
  TiffBuilder& Empty(Dir d) {
    dirs_[d];
    return *this;
  }
  // The offset of the first directory written in the header.
  TiffBuilder& FirstOffset(std::uint32_t offset) {
    first_ = offset;
    return *this;
  }

  // Offsets that Build gives the directories (valid after Build).
  std::uint32_t OffsetOf(Dir d) const { return offsets_.at(d); }

  Bytes Build() {
    // Pointer tags for the sub-directories, unless written by the test.
    auto link = [&](Dir from, Dir to, std::uint16_t tag) {
      if (!dirs_.count(to)) return;
      for (const auto& e : dirs_[from]) {
        if (e.tag == tag) return;
      }
      dirs_[from].push_back({tag, kLong, 1, {}, std::nullopt, to});
    };
    link(kExifDir, kInteropDir, 0xA005);
    link(kIFD0, kExifDir, 0x8769);
    link(kIFD0, kGPSDir, 0x8825);
    dirs_[kIFD0];

    std::uint32_t at = 8;
    for (auto& [d, entries] : dirs_) {
      offsets_[d] = at;
      at += 2 + 12 * static_cast<std::uint32_t>(entries.size()) + 4;
    }
    Bytes out = big_endian_ ? Bytes{'M', 'M'} : Bytes{'I', 'I'};
    Put(out, 42, 2);
    Put(out, first_.value_or(offsets_[kIFD0]), 4);
    Bytes data;
    for (auto& [d, entries] : dirs_) {
      Put(out, entries.size(), 2);
      for (const auto& e : entries) {
        Put(out, e.tag, 2);
        Put(out, e.type, 2);
        Put(out, e.count, 4);
        if (e.target) {
          Put(out, offsets_[*e.target], 4);
        } else if (e.field) {
          Put(out, *e.field, 4);
        } else if (e.value.size() <= 4) {
          Bytes v = e.value;
          v.resize(4, 0);
          out.insert(out.end(), v.begin(), v.end());
        } else {
          Put(out, at + static_cast<std::uint32_t>(data.size()), 4);
          data.insert(data.end(), e.value.begin(), e.value.end());
        }
      }
      Put(out, 0, 4);  // no next directory
    }
    out.insert(out.end(), data.begin(), data.end());
    return out;
  }

 private:
  struct Entry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    Bytes value;
    std::optional<std::uint32_t> field;
    std::optional<Dir> target = std::nullopt;
  };

  void Put(Bytes& out, std::uint64_t v, int size) const {
    for (int i = 0; i < size; ++i) {
      const int shift = big_endian_ ? 8 * (size - 1 - i) : 8 * i;
      out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
  }

  bool big_endian_;
  std::optional<std::uint32_t> first_;
  std::map<Dir, std::vector<Entry>> dirs_;
  std::map<Dir, std::uint32_t> offsets_;
};

// The TIFF structure as the first APP1 segment of a minimal JPEG, after a
// JFIF APP0 segment.
inline Bytes Jpeg(const Bytes& tiff,
                  std::string_view app1_prefix = std::string_view("Exif\0\0", 6)) {
  static constexpr std::uint8_t kStart[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F',
                                            0,    1,    1,    0,    0,    1,    0,   1,   0,   0};
  static constexpr std::uint8_t kEnd[] = {0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xD9};
  const std::size_t length = 2 + app1_prefix.size() + tiff.size();
  const std::uint8_t app1[] = {0xFF, 0xE1, static_cast<std::uint8_t>(length >> 8),
                               static_cast<std::uint8_t>(length)};
  // Copied into a buffer of the final size: appending with insert trips a
  // false array-bounds warning of GCC 12 at -O3.
  Bytes out(sizeof kStart + sizeof app1 + length + sizeof kEnd);
  auto at = std::copy(std::begin(kStart), std::end(kStart), out.begin());
  at = std::copy(std::begin(app1), std::end(app1), at);
  at = std::copy(app1_prefix.begin(), app1_prefix.end(), at);
  at = std::copy(tiff.begin(), tiff.end(), at);
  std::copy(std::begin(kEnd), std::end(kEnd), at);
  return out;
}

}  // namespace velquor::exifx::testing
