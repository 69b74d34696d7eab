// Small helpers shared by the routes: JSON and HTML answers, the failure
// form, request bodies, random ids and the clock.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <httplib.h>

#include "base/json_read.h"
#include "base/json_writer.h"

namespace velquor::devservice {

inline constexpr const char* kJSONType = "application/json; charset=utf-8";
inline constexpr const char* kHTMLType = "text/html; charset=utf-8";
// JSON request bodies larger than this are refused before they are parsed.
inline constexpr std::size_t kMaxJSONBody = 1 << 20;

void SendJSON(httplib::Response& res, int status, std::string body);
// The service's failure form: {"code": code, "error": message}.
void SendFailure(httplib::Response& res, int status, std::string_view code,
                 std::string_view message);
void SendHTML(httplib::Response& res, int status, std::string html);

// Text made safe for HTML element content and quoted attribute values.
std::string HTMLEscape(std::string_view text);
// Text made safe as a part of a URL query or path segment.
std::string URLEscape(std::string_view text);

// The request body as a JSON object. An empty body reads as {}. On failure
// the 400 answer is already written and nothing is returned.
std::optional<json::Value> ReadJSONObject(const httplib::Request& req, httplib::Response& res);

// Answers 400 "invalid_request" for a body whose members have the wrong type.
bool DecodeOrFail(const Status& decoded, httplib::Response& res);

// The compact JSON of a writer that cannot fail (no doubles).
std::string Finish(json::Writer&& w);

std::string Hex(std::span<const std::uint8_t> bytes);
std::string RandomHex(std::size_t bytes);
bool IsHex(std::string_view s);
std::string ToLower(std::string_view s);

std::int64_t NowUnix();
std::string FormatUnixUTC(std::int64_t unix_seconds);
// "2026-12-15": the calendar day in UTC.
std::string DateUTC(std::int64_t unix_seconds);

}  // namespace velquor::devservice
