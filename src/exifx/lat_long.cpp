#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "exifx/tiff_reader.h"

namespace velquor::exifx {
namespace {

// A decimal number: an optional sign, digits and at most one point, with at
// least one digit.
std::optional<double> Decimal(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  bool digit = false, point = false;
  for (char ch : s) {
    if (ch >= '0' && ch <= '9') {
      digit = true;
    } else if (ch == '.' && !point) {
      point = true;
    } else {
      return std::nullopt;
    }
  }
  if (!digit) return std::nullopt;
  double v = 0;
  const auto [end, ec] =
      std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return negative ? -v : v;
}

// Degrees, minutes and seconds written as text, split at "," and ";": three
// decimal numbers, or six pieces that pair up as whole and fraction.
Result<double> TextDegrees(std::string_view s) {
  std::vector<std::string> pieces;
  std::size_t from = 0;
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == ',' || s[i] == ';') {
      pieces.emplace_back(s.substr(from, i - from));
      from = i + 1;
      if (pieces.size() > 6) break;
    }
  }
  if (pieces.size() == 6) {
    for (int k = 0; k < 3; ++k) pieces[k] = pieces[2 * k] + "." + pieces[2 * k + 1];
    pieces.resize(3);
  }
  if (pieces.size() != 3) return Fail("bad GPS coordinate text");
  double v[3];
  for (int k = 0; k < 3; ++k) {
    const auto d = Decimal(pieces[k]);
    if (!d) return Fail("bad GPS coordinate text");
    v[k] = *d;
  }
  // Minutes and seconds count in the direction of the degrees, "-0" included.
  return v[0] + std::copysign(v[1], v[0]) / 60 + std::copysign(v[2], v[0]) / 3600;
}

Result<double> Degrees(const Tag& tag) {
  if (tag.kind() == Kind::kString) return TextDegrees(tag.String());
  if (tag.kind() != Kind::kRational) return Fail("GPS coordinate is neither rational nor text");
  static constexpr double kScale[] = {1, 60, 3600};
  double sum = 0;
  for (std::size_t i = 0; i < 3 && i < tag.count(); ++i) {
    const Rational r = tag.Rat(i);
    // A zero denominator would give a coordinate that is not finite, which
    // would make the whole summary unencodable; the position is dropped.
    if (r.den == 0) return Fail("GPS coordinate with a zero denominator");
    sum += static_cast<double>(r.num) / static_cast<double>(r.den) / kScale[i];
  }
  return sum;
}

}  // namespace

Result<Exif::Coordinates> Exif::LatLong() const {
  const Tag* lat = Get("GPSLatitude");
  const Tag* lat_ref = Get("GPSLatitudeRef");
  const Tag* lon = Get("GPSLongitude");
  const Tag* lon_ref = Get("GPSLongitudeRef");
  if (!lat || !lat_ref || !lon || !lon_ref) return Fail("no GPS position");
  auto la = Degrees(*lat);
  if (!la) return Fail(Wrap("bad latitude: ", la.error()));
  auto lo = Degrees(*lon);
  if (!lo) return Fail(Wrap("bad longitude: ", lo.error()));
  if (lat_ref->kind() != Kind::kString || lon_ref->kind() != Kind::kString) {
    return Fail("GPS reference is not text");
  }
  return Coordinates{lat_ref->String() == "S" ? -*la : *la, lon_ref->String() == "W" ? -*lo : *lo};
}

}  // namespace velquor::exifx
