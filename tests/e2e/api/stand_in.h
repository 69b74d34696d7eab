// Helpers shared by the end-to-end tests of the service client: a running
// stand-in, a signed-in token, and its record of the requests it received.
#pragma once

#include <httplib.h>

#include <string>

#include "api/api.h"
#include "base/json_read.h"
#include "devservice_process.h"

namespace velquor::e2e {

// A token for the stand-in's user, fetched directly from its API.
inline std::string TokenFor(const std::string& base) {
  httplib::Client http(base);
  auto start = http.Post("/api/v1/connect/device",
                         R"({"client":"cli","name":"t","version":"1.0.0"})", "application/json");
  if (!start || start->status != 200) return "";
  auto dc = json::Parse(start->body)->value("device_code", "");
  auto code = json::Parse(start->body)->value("user_code", "");
  http.Post("/connect/approve", "user_code=" + code, "application/x-www-form-urlencoded");
  auto tok = http.Post("/api/v1/connect/device/token", R"({"device_code":")" + dc + R"("})",
                       "application/json");
  if (!tok || tok->status != 200) return "";
  return json::Parse(tok->body)->value("token", "");
}

// The requests the stand-in recorded, oldest first.
inline json::Value Recorded(const std::string& base) {
  httplib::Client http(base);
  auto r = http.Get("/_control/requests");
  if (!r) return json::Value::array();
  return (*json::Parse(r->body))["requests"];
}

inline void ClearRecorded(const std::string& base) {
  httplib::Client http(base);
  http.Delete("/_control/requests");
}

inline bool AddFault(const std::string& base, const std::string& fault) {
  httplib::Client http(base);
  auto r = http.Post("/_control/faults", fault, "application/json");
  return r && r->status / 100 == 2;
}

}  // namespace velquor::e2e
