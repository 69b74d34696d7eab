// UTF-8 helpers: decoding one code point at a time with the usual rule for
// broken input (each bad byte stands alone as U+FFFD), encoding, counting, and
// case-insensitive comparison by Unicode simple case folding.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velquor::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
  char32_t rune;
  // Bytes taken: 1 for an invalid byte (rune is then U+FFFD), 0 at the end.
  std::size_t size;
};

// Decodes the code point at `s[pos]`. Overlong forms, surrogates, values past
// U+10FFFF and truncated sequences count as invalid, one byte at a time.
Decoded Decode(std::string_view s, std::size_t pos = 0);

// True when `d` is the outcome of a bad byte rather than a real U+FFFD.
inline bool IsError(Decoded d) { return d.rune == kReplacement && d.size == 1; }

void Append(std::string& out, char32_t rune);
bool Valid(std::string_view s);
// `s` with each invalid byte replaced by U+FFFD, as Decode reads it.
std::string ToValid(std::string_view s);
// Number of code points, counting each invalid byte as one.
std::size_t Count(std::string_view s);

// The simple case folding of one code point (itself when it has none).
char32_t SimpleFold(char32_t r);
// Equal under simple case folding, code point by code point.
bool EqualFold(std::string_view a, std::string_view b);

// Printable in the sense of a quoted text: letters, marks, numbers,
// punctuation, symbols and the ASCII space.
bool IsPrint(char32_t r);

// `s` as a double-quoted text with backslash escapes for quotes, backslashes,
// control and other non-printable characters, and bytes of invalid UTF-8.
std::string Quote(std::string_view s);

}  // namespace velquor::utf8
