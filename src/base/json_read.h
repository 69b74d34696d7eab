// Strict reading of parsed JSON into records. A member that is missing leaves
// the field as it was (empty or zero in a fresh record), null leaves an
// optional absent and a plain field unchanged, unknown members are ignored, and
// a member of the wrong type fails the whole decode.
//
// Records provide `Status Decode(const json::Value&, Record&)` in their own
// namespace; ObjectReader finds it by argument-dependent lookup.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace velquor::json {

using Value = nlohmann::json;

// Parses a complete JSON text; bytes that are not UTF-8 read as U+FFFD.
// Never throws.
Result<Value> Parse(std::string_view text);

// The error for a value of the wrong JSON type.
Error TypeError(const Value& v, std::string_view want, std::string_view where);

Status Decode(const Value& v, std::string& out);
Status Decode(const Value& v, bool& out);
Status Decode(const Value& v, double& out);
Status Decode(const Value& v, std::int64_t& out);
Status Decode(const Value& v, int& out);
// Raw JSON: the member's text, compact, as received.
struct RawJSON {
  std::string text;
};
Status Decode(const Value& v, RawJSON& out);

template <class T>
Status Decode(const Value& v, std::vector<T>& out);
template <class T>
Status Decode(const Value& v, std::map<std::string, T>& out);
template <class T>
Status Decode(const Value& v, std::optional<T>& out);

class ObjectReader {
 public:
  // `v` must be an object; null reads as an object with no members.
  explicit ObjectReader(const Value& v);

  // Reads the member `key` into `out` when it is present and not null.
  template <class T>
  ObjectReader& Read(std::string_view key, T& out) {
    if (!status_ || obj_ == nullptr) return *this;
    auto it = obj_->find(key);
    if (it == obj_->end()) return *this;
    if (it->is_null()) {
      ResetOnNull(out);
      return *this;
    }
    Status s = Decode(*it, out);
    if (!s)
      status_ = std::unexpected(
          Error("json: field \"" + std::string(key) + "\": " + s.error().text(), s.error()));
    return *this;
  }

  Status status() const { return status_; }

 private:
  template <class T>
  static void ResetOnNull(T&) {}
  template <class T>
  static void ResetOnNull(std::optional<T>& o) {
    o.reset();
  }
  template <class T>
  static void ResetOnNull(std::vector<T>& v) {
    v.clear();
  }
  template <class T>
  static void ResetOnNull(std::map<std::string, T>& m) {
    m.clear();
  }

  const Value* obj_ = nullptr;
  Status status_;
};

template <class T>
Status Decode(const Value& v, std::vector<T>& out) {
  if (!v.is_array()) return std::unexpected(TypeError(v, "array", ""));
  std::vector<T> items(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i].is_null()) continue;
    if (Status s = Decode(v[i], items[i]); !s) return s;
  }
  out = std::move(items);
  return {};
}

template <class T>
Status Decode(const Value& v, std::map<std::string, T>& out) {
  if (!v.is_object()) return std::unexpected(TypeError(v, "object", ""));
  for (auto it = v.begin(); it != v.end(); ++it) {
    T item{};
    if (!it->is_null()) {
      if (Status s = Decode(*it, item); !s) return s;
    }
    out[it.key()] = std::move(item);
  }
  return {};
}

template <class T>
Status Decode(const Value& v, std::optional<T>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  T item{};
  if (Status s = Decode(v, item); !s) return s;
  out = std::move(item);
  return {};
}

// Parses `text` and decodes it into `out`.
template <class T>
Status DecodeText(std::string_view text, T& out) {
  auto v = Parse(text);
  if (!v) return std::unexpected(v.error());
  if (v->is_null()) return {};
  return Decode(*v, out);
}

}  // namespace velquor::json
