#include "base/json_read.h"

#include "base/utf8.h"

namespace velquor::json {

Result<Value> Parse(std::string_view text) {
  // The parser refuses text that is not UTF-8, which would cost a whole
  // settings file or answer for one byte a legacy tool wrote; each such byte
  // reads as U+FFFD instead, as the writer sends it. Outside a string the
  // replacement is still no JSON, so nothing else is let through.
  std::string repaired;
  if (!utf8::Valid(text)) {
    repaired = utf8::ToValid(text);
    text = repaired;
  }
  Value v = Value::parse(text, nullptr, /*allow_exceptions=*/false);
  if (v.is_discarded()) return Fail("invalid JSON");
  return v;
}

Error TypeError(const Value& v, std::string_view want, std::string_view where) {
  std::string text = "json: cannot unmarshal ";
  text += v.is_number() ? "number" : v.type_name();
  text += " into ";
  text += want;
  if (!where.empty()) {
    text += " ";
    text += where;
  }
  return Error(std::move(text));
}

Status Decode(const Value& v, std::string& out) {
  if (!v.is_string()) return std::unexpected(TypeError(v, "string", ""));
  out = v.get_ref<const std::string&>();
  return {};
}

Status Decode(const Value& v, bool& out) {
  if (!v.is_boolean()) return std::unexpected(TypeError(v, "bool", ""));
  out = v.get<bool>();
  return {};
}

Status Decode(const Value& v, double& out) {
  if (!v.is_number()) return std::unexpected(TypeError(v, "number", ""));
  out = v.get<double>();
  return {};
}

Status Decode(const Value& v, std::int64_t& out) {
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    out = v.get<std::int64_t>();
    return {};
  }
  if (v.is_number_unsigned() &&
      v.get<std::uint64_t>() <=
          static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    out = static_cast<std::int64_t>(v.get<std::uint64_t>());
    return {};
  }
  return std::unexpected(TypeError(v, "integer", ""));
}

Status Decode(const Value& v, int& out) {
  std::int64_t wide = 0;
  if (Status s = Decode(v, wide); !s) return s;
  if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max()) {
    return std::unexpected(TypeError(v, "integer", "(out of range)"));
  }
  out = static_cast<int>(wide);
  return {};
}

Status Decode(const Value& v, RawJSON& out) {
  out.text = v.dump(-1, ' ', false, Value::error_handler_t::replace);
  return {};
}

ObjectReader::ObjectReader(const Value& v) {
  if (v.is_object()) {
    obj_ = &v;
  } else if (!v.is_null()) {
    status_ = std::unexpected(TypeError(v, "object", ""));
  }
}

}  // namespace velquor::json
