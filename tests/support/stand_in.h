// The stand-in photo service as every end-to-end test meets it: started on a
// free loopback port (see devservice_process.h), signed in through its device
// flow when a test needs a token, and read back through its control routes:
// the requests it received, the objects it stored, the faults it should
// answer with.
//
//   auto svc = velquor::testing::StandIn::StartSignedIn({"--interval", "1"});
//   ASSERT_TRUE(svc) << svc.error();
//   // svc->base(), svc->token(), svc->Find("POST", "/api/v1/submissions/*") …
//
// A control route that does not answer fails the running test: an empty list
// must mean that nothing was received or stored, never that nobody answered.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_read.h"
#include "support/devservice_process.h"

namespace velquor::testing {

// What a finished sign-in hands to the computer.
struct Account {
  std::string token;
  json::Value user;  // the profile, as the token answer carries it
};

class StandIn {
 public:
  // Starts the service with `args`; see DevService::Start.
  static std::expected<StandIn, std::string> Start(std::vector<std::string> args = {});
  // Starts the service and signs in as `client` ("cli", "desktop"); the
  // record of requests is cleared afterwards, so it holds only the test's own.
  static std::expected<StandIn, std::string> StartSignedIn(std::vector<std::string> args = {},
                                                           std::string_view client = "cli");

  // Connects a computer as `client` through the device flow and keeps the
  // account it gives. A code the service does not approve by itself at the
  // first poll ("--auto-approve 1") is approved on the "/connect" page, the
  // way a person would.
  std::expected<Account, std::string> SignIn(std::string_view client = "cli");
  // Approves a waiting code on the "/connect" page; false when the page did
  // not take it.
  bool Approve(std::string_view user_code) const;

  // "http://127.0.0.1:PORT", without a final "/".
  const std::string& base() const { return svc_.base(); }
  int port() const { return svc_.port(); }
  // The account of the last sign-in; empty before one.
  const std::string& token() const { return account_.token; }
  const json::Value& user() const { return account_.user; }
  // Stops the service; its exit status (see DevService::Stop).
  int Stop() { return svc_.Stop(); }

  // Every request the service recorded, oldest first (control routes are
  // never recorded).
  json::Value Requests() const;
  // The recorded requests whose method is `method` and whose path matches
  // `pattern` ("*" matches any run of characters, as in a fault's route).
  std::vector<json::Value> Find(std::string_view method, std::string_view pattern) const;
  // The recorded requests to exactly `path` (without the query), any method.
  std::vector<json::Value> RequestsTo(std::string_view path) const;
  void ClearRequests() const;

  // The stored objects: key, content_type, size, sha256, format, width,
  // height, markers.
  json::Value Objects() const;
  std::optional<json::Value> Object(std::string_view key) const;
  // The bytes stored under `key`; empty when nothing is stored there.
  std::string Media(std::string_view key) const;
  // Devices, tokens and submissions as the service holds them.
  json::Value State() const;

  // Adds a fault in the control route's form (kind "status" unless given);
  // false when it was refused.
  bool Fault(const json::Value& fault) const;

 private:
  explicit StandIn(DevService svc) : svc_(std::move(svc)) {}
  // The answer of a control route, parsed; a failure of the running test and
  // null when there is none.
  json::Value Control(const std::string& path) const;

  DevService svc_;
  Account account_;
};

// The JSON body of a recorded request, parsed; null when it had none.
json::Value BodyOf(const json::Value& request);

}  // namespace velquor::testing
