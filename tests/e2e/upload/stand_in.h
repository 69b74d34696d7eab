// The stand-in service for the upload tests: started per test, with a token
// already approved, and small helpers to read what it received and stored
// and to inject faults.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json_read.h"
#include "support/devservice_process.h"

namespace velquor::testing {

class StandIn {
 public:
  // Starts the service with `args` and connects a device to the demo user.
  static std::expected<StandIn, std::string> Start(std::vector<std::string> args = {});

  const std::string& base() const { return svc_.base(); }
  const std::string& token() const { return token_; }

  // Every request the service recorded, oldest first (control routes are
  // never recorded).
  json::Value Requests() const;
  // The recorded requests whose method is `method` and whose path matches
  // `pattern` ("*" matches any run of characters).
  std::vector<json::Value> Find(std::string_view method, std::string_view pattern) const;
  // The stored objects: key, content_type, size, sha256, format, width,
  // height, markers.
  json::Value Objects() const;
  std::optional<json::Value> Object(std::string_view key) const;
  // The bytes stored under `key`.
  std::string Media(std::string_view key) const;
  // Adds a fault in the control route's form (kind "status" unless given);
  // false when it was refused.
  bool Fault(const json::Value& fault) const;
  void ClearRequests() const;

 private:
  explicit StandIn(DevService svc) : svc_(std::move(svc)) {}
  std::string Get(const std::string& path) const;

  DevService svc_;
  std::string token_;
};

// Glob match with "*" as the only wildcard.
bool GlobMatch(std::string_view pattern, std::string_view text);

// The JSON body of a recorded request, parsed; null when it had none.
json::Value BodyOf(const json::Value& request);

}  // namespace velquor::testing
