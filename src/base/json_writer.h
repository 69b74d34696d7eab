// Our JSON writer. The wire and file forms are exact, so this writer, not a
// general library, decides every byte: members in the order the caller writes
// them, shortest round-trip numbers, the HTML-safe escapes, invalid UTF-8
// replaced, compact or indented with two spaces. Which members a record leaves
// out when empty is the record's own business.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace velquor::json {

class Writer {
 public:
  enum class Style { kCompact, kIndented };
  explicit Writer(Style style = Style::kCompact) : style_(style) {}

  Writer& BeginObject();
  Writer& EndObject();
  Writer& BeginArray();
  Writer& EndArray();
  Writer& Key(std::string_view key);

  Writer& String(std::string_view s);
  Writer& Int(std::int64_t v);
  Writer& Uint(std::uint64_t v);
  // A non-finite value cannot be written; Finish then reports the failure.
  Writer& Double(double v);
  Writer& Bool(bool v);
  Writer& Null();
  // Already encoded JSON, written as it stands (it must be compact).
  Writer& Raw(std::string_view json);

  // Key and value in one call.
  Writer& Member(std::string_view key, std::string_view v) { return Key(key).String(v); }
  Writer& Member(std::string_view key, const char* v) { return Key(key).String(v); }
  Writer& Member(std::string_view key, const std::string& v) { return Key(key).String(v); }
  Writer& Member(std::string_view key, bool v) { return Key(key).Bool(v); }
  Writer& Member(std::string_view key, int v) { return Key(key).Int(v); }
  Writer& Member(std::string_view key, long v) { return Key(key).Int(v); }
  Writer& Member(std::string_view key, long long v) { return Key(key).Int(v); }
  Writer& Member(std::string_view key, unsigned long v) { return Key(key).Uint(v); }
  Writer& Member(std::string_view key, unsigned long long v) { return Key(key).Uint(v); }
  Writer& Member(std::string_view key, double v) { return Key(key).Double(v); }

  // The text written, or the first failure.
  Result<std::string> Finish() &&;

 private:
  void BeforeValue();
  void NewLine();
  struct Level {
    bool object;
    int count;
  };
  Style style_;
  std::string out_;
  std::vector<Level> stack_;
  bool after_key_ = false;
  std::string failure_;
};

// Appends `s` as a JSON string with quotes and escapes.
void AppendString(std::string& out, std::string_view s);

// The JSON number for `v` (finite): shortest round-trip digits, plain notation
// for magnitudes from 1e-6 up to below 1e21, exponent form (5e-7, 1e+21)
// outside that range.
std::string FormatDouble(double v);

}  // namespace velquor::json
