/*
 * Thin helpers that write answers into httplib responses, escape text for HTML and URLs, and read
 * JSON request bodies, answering 400 when one is bad. They also give random hex ids and UTC clock
 * text. Failure answers go through the same JSON path as other answers, and a JSON writer error
 * becomes an exception.
 */
#include "http_util.h"

#include <chrono>
#include <stdexcept>
#include <vector>

#include "base/hex.h"
#include "base/rfc3339.h"
#include "loopback/loopback.h"
#include "platform/platform.h"

namespace velquor::devservice {

void SendJSON(httplib::Response& res, int status, std::string body) {
  loopback::SendJSON(res, status, std::move(body), kJSONType);
}

void SendFailure(httplib::Response& res, int status, std::string_view code,
                 std::string_view message) {
  json::Writer w;
  w.BeginObject().Member("code", code).Member("error", message).EndObject();
  SendJSON(res, status, Finish(std::move(w)));
}

// Sets status and body directly, without the loopback JSON path.
void SendHTML(httplib::Response& res, int status, std::string html) {
  res.status = status;
  res.set_content(std::move(html), kHTMLType);
}

std::string HTMLEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string URLEscape(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    // Keeps the unreserved set of letters, digits and "-_.~". Every other byte, each byte of a
    // multi-byte UTF-8 character included, becomes %XX, so a space gives "%20".
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kDigits[c >> 4];
      out += kDigits[c & 15];
    }
  }
  return out;
}

std::optional<json::Value> ReadJSONObject(const httplib::Request& req, httplib::Response& res) {
  // An empty body counts as an empty object, so a route whose members are all optional accepts a
  // bare POST.
  if (req.body.empty()) return json::Value::object();
  auto v = json::Parse(req.body);
  if (!v) {
    SendFailure(res, 400, "invalid_json",
                "The request body is not valid JSON: " + v.error().text());
    return std::nullopt;
  }
  if (!v->is_object()) {
    SendFailure(res, 400, "invalid_request", "The request body must be a JSON object.");
    return std::nullopt;
  }
  return std::move(*v);
}

bool DecodeOrFail(const Status& decoded, httplib::Response& res) {
  if (decoded) return true;
  SendFailure(res, 400, "invalid_request", decoded.error().text());
  return false;
}

std::string Finish(json::Writer&& w) {
  auto text = std::move(w).Finish();
  // Only doubles can make the writer fail, and the service writes none that
  // are not finite; a failure here is a bug, which the exception handler
  // turns into a 500 answer.
  if (!text) throw std::logic_error("json writer: " + text.error().text());
  return std::move(*text);
}

std::string Hex(std::span<const std::uint8_t> bytes) { return hex::Encode(bytes); }

// Returns twice as many hex characters as bytes requested; a failing random source throws instead
// of returning an id.
std::string RandomHex(std::size_t bytes) {
  std::vector<std::uint8_t> buf(bytes);
  if (auto s = platform::RandomBytes(buf); !s) {
    throw std::runtime_error("random source: " + s.error().text());
  }
  return Hex(buf);
}

// An empty string passes, since no character fails the test.
bool IsHex(std::string_view s) {
  for (char c : s) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::string ToLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::int64_t NowUnix() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::string FormatUnixUTC(std::int64_t unix_seconds) {
  Time t;
  t.unix_seconds = unix_seconds;
  auto text = FormatRFC3339(t);
  // A formatting failure yields an empty string, not an error.
  return text ? *text : std::string();
}

// Keeps the first 10 characters, "YYYY-MM-DD". An empty text from a failed format stays empty,
// since substr shortens the count.
std::string DateUTC(std::int64_t unix_seconds) { return FormatUnixUTC(unix_seconds).substr(0, 10); }

}  // namespace velquor::devservice
