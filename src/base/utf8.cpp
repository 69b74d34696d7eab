/*
 * Decodes, validates and repairs UTF-8, folds case and quotes strings with escapes. Decode is the
 * core: it returns a rune and the number of bytes it used, and each invalid byte comes back as the
 * replacement rune with size one. That lets Valid, ToValid, Count, EqualFold and Quote step past
 * bad input one byte at a time. Case folding and printability are answered by binary search in the
 * tables included below.
 */
#include "base/utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace velquor::utf8 {
namespace {

// The included tables must be sorted by from and by lo, because SimpleFold and IsPrint
// binary-search them.
struct FoldPair {
  char32_t from, to;
};
struct RuneRange {
  char32_t lo, hi;
};
#include "base/unicode_tables.inc"

constexpr Decoded kBad{kReplacement, 1};
// The top bit of each of eight bytes; a word that ANDs with this to zero is all ASCII.
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

Decoded Decode(std::string_view s, std::size_t pos) {
  // At or past the end the size is 0, so loops that advance by size check the bound first.
  if (pos >= s.size()) return {kReplacement, 0};
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(s[pos + i]); };
  const unsigned char c0 = at(0);
  if (c0 < 0x80) return {c0, 1};
  std::size_t len;
  char32_t min;
  char32_t r;
  if ((c0 & 0xE0) == 0xC0) {
    len = 2, min = 0x80, r = c0 & 0x1F;
  } else if ((c0 & 0xF0) == 0xE0) {
    len = 3, min = 0x800, r = c0 & 0x0F;
  } else if ((c0 & 0xF8) == 0xF0) {
    len = 4, min = 0x10000, r = c0 & 0x07;
  } else {
    return kBad;
  }
  // A sequence cut off by the end of the text counts as one bad byte.
  if (s.size() - pos < len) return kBad;
  for (std::size_t i = 1; i < len; ++i) {
    if (!IsContinuation(at(i))) return kBad;
    r = (r << 6) | (at(i) & 0x3F);
  }
  // Rejects overlong forms (C0 80 builds 0, below the two-byte minimum 0x80), values past U+10FFFF
  // and surrogates.
  if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return kBad;
  return {r, len};
}

void Append(std::string& out, char32_t r) {
  // Values that UTF-8 cannot carry are written as the replacement rune.
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = kReplacement;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

bool Valid(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    // Runs of ASCII, most of any JSON text, are passed eight bytes at a time:
    // every text read is checked, answers of megabytes included.
    std::uint64_t word;
    if (i + 8 <= s.size() && (std::memcpy(&word, s.data() + i, 8), (word & kHighBits) == 0)) {
      i += 8;
      continue;
    }
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    Decoded d = Decode(s, i);
    if (IsError(d)) return false;
    i += d.size;
  }
  return true;
}

std::string ToValid(std::string_view s) {
  std::string out;
  out.reserve(s.size() + s.size() / 8);
  for (std::size_t i = 0; i < s.size();) {
    const Decoded d = Decode(s, i);
    // Each invalid byte is replaced separately, so two bad bytes give two replacement runes.
    if (IsError(d)) {
      Append(out, kReplacement);
    } else {
      out.append(s.substr(i, d.size));
    }
    i += d.size;
  }
  return out;
}

std::size_t Count(std::string_view s) {
  std::size_t n = 0;
  // Each invalid byte counts as one rune.
  for (std::size_t i = 0; i < s.size(); i += Decode(s, i).size) ++n;
  return n;
}

char32_t SimpleFold(char32_t r) {
  // In ASCII only A to Z fold, to lower case.
  if (r < 0x80) return (r >= 'A' && r <= 'Z') ? r + 32 : r;
  auto it = std::lower_bound(std::begin(kSimpleFolds), std::end(kSimpleFolds), r,
                             [](const FoldPair& p, char32_t v) { return p.from < v; });
  return (it != std::end(kSimpleFolds) && it->from == r) ? it->to : r;
}

bool EqualFold(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    Decoded x = Decode(a, i), y = Decode(b, j);
    if (SimpleFold(x.rune) != SimpleFold(y.rune)) return false;
    i += x.size;
    j += y.size;
  }
  // The texts are equal only when both end together, so a prefix of the other does not match.
  return i == a.size() && j == b.size();
}

bool IsPrint(char32_t r) {
  // upper_bound finds the first range that starts above r; r is printable when the range before it
  // reaches r.
  auto it = std::upper_bound(std::begin(kPrintable), std::end(kPrintable), r,
                             [](char32_t v, const RuneRange& g) { return v < g.lo; });
  return it != std::begin(kPrintable) && r <= std::prev(it)->hi;
}

std::string Quote(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  auto hex = [&](std::string& out, std::uint32_t v, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(v >> shift) & 0xF];
  };
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    Decoded d = Decode(s, i);
    if (IsError(d)) {
      out += "\\x";
      // For example a lone byte 0xFF becomes \xff.
      hex(out, static_cast<unsigned char>(s[i]), 2);
      i += 1;
      continue;
    }
    const char32_t r = d.rune;
    if (r == '"' || r == '\\') {
      out += '\\';
      out += static_cast<char>(r);
    } else if (IsPrint(r)) {
      out.append(s.substr(i, d.size));
    } else {
      switch (r) {
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\v':
          out += "\\v";
          break;
        default:
          if (r < ' ' || r == 0x7F) {
            out += "\\x";
            hex(out, r, 2);
          } else if (r < 0x10000) {
            out += "\\u";
            hex(out, r, 4);
          } else {
            out += "\\U";
            hex(out, r, 8);
          }
      }
    }
    i += d.size;
  }
  out += '"';
  return out;
}

}  // namespace velquor::utf8
