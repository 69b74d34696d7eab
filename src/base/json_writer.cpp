/*
 * Builds JSON text byte by byte. A Writer keeps a stack of open objects and arrays and counts the
 * members of each to place commas; in indented style each member starts on its own line, two
 * spaces deeper per level. Key sets a flag so that the value after it adds no comma or newline of
 * its own. Strings go through AppendString and doubles through FormatDouble; a non-finite double
 * is recorded, and Finish then reports it instead of the text.
 */
#include "base/json_writer.h"

#include <charconv>
#include <cmath>

#include "base/utf8.h"

namespace velquor::json {

void AppendString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  auto escape_u = [&](unsigned v) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(v >> shift) & 0xF];
  };
  out += '"';
  std::size_t start = 0;  // beginning of the pending run copied verbatim
  auto flush = [&](std::size_t end) { out.append(s.substr(start, end - start)); };
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (c >= 0x20 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&') {
        ++i;
        continue;
      }
      flush(i);
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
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
        default:
          escape_u(c);
      }
      // Skips the escaped byte and starts a new verbatim run after it.
      start = ++i;
      continue;
    }
    utf8::Decoded d = utf8::Decode(s, i);
    if (utf8::IsError(d) || d.rune == 0x2028 || d.rune == 0x2029) {
      flush(i);
      escape_u(utf8::IsError(d) ? 0xFFFD : d.rune);
      start = i += d.size;
      continue;
    }
    i += d.size;
  }
  flush(s.size());
  out += '"';
}

std::string FormatDouble(double v) {
  char buf[64];
  const double a = std::fabs(v);
  // Zero takes plain notation; for example 1e21 and 5e-7 take scientific form and 123.5 takes
  // fixed.
  const bool exponent = a != 0 && (a < 1e-6 || a >= 1e21);
  auto res = std::to_chars(buf, buf + sizeof buf, v,
                           exponent ? std::chars_format::scientific : std::chars_format::fixed);
  std::string s(buf, res.ptr);
  if (exponent) {
    // Two-digit negative exponents lose their leading zero: 5e-07 -> 5e-7.
    const std::size_t n = s.size();
    if (n >= 4 && s[n - 4] == 'e' && s[n - 3] == '-' && s[n - 2] == '0') s.erase(n - 2, 1);
  }
  return s;
}

void Writer::NewLine() {
  out_ += '\n';
  // Indents two spaces for each level still open.
  out_.append(2 * stack_.size(), ' ');
}

void Writer::BeforeValue() {
  // Key already wrote the comma and the newline for this member, so its value adds neither.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (stack_.empty()) return;
  Level& top = stack_.back();
  if (top.count++ > 0) out_ += ',';
  if (style_ == Style::kIndented) NewLine();
}

Writer& Writer::BeginObject() {
  BeforeValue();
  out_ += '{';
  stack_.push_back({true, 0});
  return *this;
}

Writer& Writer::EndObject() {
  // An empty container closes right after its opening bracket, as {} or []; otherwise the closing
  // bracket goes on a new line at the parent's depth, because the level is popped first.
  const bool any = stack_.back().count > 0;
  stack_.pop_back();
  if (any && style_ == Style::kIndented) NewLine();
  out_ += '}';
  return *this;
}

Writer& Writer::BeginArray() {
  BeforeValue();
  out_ += '[';
  stack_.push_back({false, 0});
  return *this;
}

Writer& Writer::EndArray() {
  const bool any = stack_.back().count > 0;
  stack_.pop_back();
  if (any && style_ == Style::kIndented) NewLine();
  out_ += ']';
  return *this;
}

Writer& Writer::Key(std::string_view key) {
  Level& top = stack_.back();
  if (top.count++ > 0) out_ += ',';
  if (style_ == Style::kIndented) NewLine();
  AppendString(out_, key);
  out_ += style_ == Style::kIndented ? ": " : ":";
  after_key_ = true;
  return *this;
}

Writer& Writer::String(std::string_view s) {
  BeforeValue();
  AppendString(out_, s);
  return *this;
}

Writer& Writer::Int(std::int64_t v) {
  BeforeValue();
  out_ += std::to_string(v);
  return *this;
}

Writer& Writer::Uint(std::uint64_t v) {
  BeforeValue();
  out_ += std::to_string(v);
  return *this;
}

Writer& Writer::Double(double v) {
  BeforeValue();
  // Writes null so the text stays well formed, and keeps only the first such failure.
  if (!std::isfinite(v)) {
    if (failure_.empty()) {
      failure_ = std::string("json: unsupported value: ") +
                 (std::isnan(v) ? "NaN" : (v > 0 ? "+Inf" : "-Inf"));
    }
    out_ += "null";
    return *this;
  }
  out_ += FormatDouble(v);
  return *this;
}

Writer& Writer::Bool(bool v) {
  BeforeValue();
  out_ += v ? "true" : "false";
  return *this;
}

Writer& Writer::Null() {
  BeforeValue();
  out_ += "null";
  return *this;
}

Writer& Writer::Raw(std::string_view json) {
  BeforeValue();
  out_.append(json);
  return *this;
}

Result<std::string> Writer::Finish() && {
  if (!failure_.empty()) return Fail(failure_);
  return std::move(out_);
}

}  // namespace velquor::json
