/*
 * Turns raw tags into the plain values of the summary: trimmed text, a first integer, a first
 * number as a double, and a shutter speed written as a whole number, one decimal or a fraction. A
 * missing tag, a tag with count zero or a tag of another kind gives an empty result, never an
 * error.
 */
#include "exifx/values.h"

#include <cmath>
#include <cstdio>

#include "base/utf8.h"

namespace velquor::exifx {
namespace {

// The Unicode White_Space characters.
bool IsSpace(char32_t r) {
  switch (r) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

// Decodes UTF-8 one rune at a time and records where the first non-space rune starts and where the
// last one ends. An invalid byte sequence counts as non-space, so it is kept. Empty or all-space
// input gives an empty string.
std::string TrimSpace(std::string_view s) {
  std::size_t begin = s.size(), end = 0;
  for (std::size_t pos = 0; pos < s.size();) {
    const utf8::Decoded d = utf8::Decode(s, pos);
    const bool space = !utf8::IsError(d) && IsSpace(d.rune);
    if (!space) {
      if (begin == s.size()) begin = pos;
      end = pos + d.size;
    }
    pos += d.size;
  }
  return begin < end ? std::string(s.substr(begin, end - begin)) : std::string();
}

// A tag with count zero has no first value to read, so it is treated as missing.
const Tag* Filled(const Exif& x, std::string_view name) {
  const Tag* t = x.Get(name);
  return t != nullptr && t->count() != 0 ? t : nullptr;
}

}  // namespace

// Only ASCII tags give text. Other kinds give an empty string, which callers treat as absent.
std::string text(const Exif& x, std::string_view name) {
  const Tag* t = x.Get(name);
  if (t == nullptr || t->kind() != Kind::kString) return {};
  std::string s;
  for (char ch : t->String()) {
    if (ch != '\0') s += ch;
  }
  return TrimSpace(s);
}

std::optional<std::int64_t> intv(const Exif& x, std::string_view name) {
  const Tag* t = Filled(x, name);
  if (t == nullptr || t->kind() != Kind::kInteger) return std::nullopt;
  return t->Int(0);
}

std::optional<double> ratio(const Exif& x, std::string_view name) {
  const Tag* t = Filled(x, name);
  if (t == nullptr) return std::nullopt;
  switch (t->kind()) {
    case Kind::kRational: {
      const Rational r = t->Rat(0);
      // A zero denominator gives nothing instead of an infinite or undefined number.
      if (r.den == 0) return std::nullopt;
      return static_cast<double>(r.num) / static_cast<double>(r.den);
    }
    case Kind::kFloat:
      return t->Float(0);
    case Kind::kInteger:
      return static_cast<double>(t->Int(0));
    default:
      return std::nullopt;
  }
}

// Example: 1/250 gives v = 0.004, and 1/v + 0.5 = 250.5 truncates to 250, printing "1/250". 2/1
// prints "2" and 5/2 prints "2.5". A zero numerator or denominator gives an empty string.
std::string shutter(const Exif& x) {
  const Tag* t = Filled(x, "ExposureTime");
  if (t == nullptr || t->kind() != Kind::kRational) return {};
  const Rational r = t->Rat(0);
  if (r.num == 0 || r.den == 0) return {};
  const double v = static_cast<double>(r.num) / static_cast<double>(r.den);
  char buf[64];
  // Numerator and denominator are 32-bit, so v and 1/v stay far inside the
  // range of a 64-bit integer.
  if (v >= 1 && v == std::trunc(v)) {
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
  } else if (v >= 1) {
    // printf rounds the exact binary value, ties to even.
    std::snprintf(buf, sizeof buf, "%.1f", v);
  } else {
    std::snprintf(buf, sizeof buf, "1/%lld", static_cast<long long>(1 / v + 0.5));
  }
  return buf;
}

}  // namespace velquor::exifx
