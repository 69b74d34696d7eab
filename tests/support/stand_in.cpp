#include "support/stand_in.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include "faults.h"

namespace velquor::testing {
namespace {

// Control routes are never delayed by faults, but a loaded machine can be
// slow to answer; a generous wait keeps the reads from failing spuriously.
constexpr int kReadTimeoutSeconds = 60;

// The error code of a refusal body, or "" for anything that is not an object.
std::string CodeOf(const json::Value& answer) {
  return answer.is_object() ? answer.value("code", "") : "";
}

}  // namespace

// A recorded request carries its body as a string; the result is null when the field is absent, is
// not a string or does not parse as JSON.
json::Value BodyOf(const json::Value& request) {
  auto it = request.find("body");
  if (it == request.end() || !it->is_string()) return nullptr;
  auto v = json::Parse(it->get<std::string>());
  return v ? *v : json::Value(nullptr);
}

std::expected<StandIn, std::string> StandIn::Start(std::vector<std::string> args) {
  auto svc = DevService::Start(std::move(args));
  if (!svc) return std::unexpected(svc.error());
  return StandIn(std::move(*svc));
}

// On a failed sign-in the StandIn is dropped here, and the DevService it holds stops the process.
// The sign-in's own requests are cleared so that tests see only theirs.
std::expected<StandIn, std::string> StandIn::StartSignedIn(std::vector<std::string> args,
                                                           std::string_view client) {
  auto s = Start(std::move(args));
  if (!s) return s;
  if (auto account = s->SignIn(client); !account) return std::unexpected(account.error());
  s->ClearRequests();
  return s;
}

std::expected<Account, std::string> StandIn::SignIn(std::string_view client) {
  httplib::Client http("127.0.0.1", port());
  http.set_read_timeout(kReadTimeoutSeconds);
  http.set_keep_alive(false);
  const json::Value hello = {{"version", "1.0.0"}, {"client", client}, {"name", "test"}};
  auto start = http.Post("/api/v1/connect/device", hello.dump(), "application/json");
  if (!start || start->status != 200) return std::unexpected("the device start was refused");
  const auto codes = json::Parse(start->body);
  if (!codes || !codes->is_object()) return std::unexpected("the device start gave no codes");
  const json::Value poll = {{"device_code", codes->value("device_code", "")}};

  // At most two token polls and one approval: a first poll that is still pending triggers Approve,
  // and the second poll must then give a token.
  for (bool approved = false;;) {
    auto answer = http.Post("/api/v1/connect/device/token", poll.dump(), "application/json");
    if (!answer) return std::unexpected("the token poll got no answer");
    const auto body = json::Parse(answer->body);
    if (answer->status == 200 && body && body->is_object()) {
      account_ = {body->value("token", ""), body->value("user", json::Value())};
      if (account_.token.empty()) return std::unexpected("the token answer holds no token");
      return account_;
    }
    // Any refusal other than pending, or a code still pending after approval, ends the sign-in
    // with the service's raw answer.
    if (approved || !body || CodeOf(*body) != "connect_authorization_pending") {
      return std::unexpected("the token poll was refused: " + answer->body);
    }
    if (!Approve(codes->value("user_code", ""))) {
      return std::unexpected("the approval page did not take the code");
    }
    approved = true;
  }
}

bool StandIn::Approve(std::string_view user_code) const {
  httplib::Client http("127.0.0.1", port());
  http.set_read_timeout(kReadTimeoutSeconds);
  auto res = http.Post("/connect/approve", "user_code=" + std::string(user_code),
                       "application/x-www-form-urlencoded");
  // The page always sends the browser back to itself; only the note it
  // carries tells an approval from a refusal.
  return res && res->status == 303 &&
         res->get_header_value("Location").ends_with("&result=approved");
}

// Any answer other than a 200 holding a JSON object reports a non-fatal failure and gives an empty
// object, so the value() lookups of callers fall back to their empty defaults.
json::Value StandIn::Control(const std::string& path) const {
  httplib::Client http("127.0.0.1", port());
  http.set_read_timeout(kReadTimeoutSeconds);
  http.set_keep_alive(false);
  auto res = http.Get(path);
  if (!res || res->status != 200) {
    ADD_FAILURE() << "the stand-in did not answer " << path;
    return json::Value::object();
  }
  auto v = json::Parse(res->body);
  if (!v || !v->is_object()) {
    ADD_FAILURE() << "the stand-in's " << path << " is not a JSON object: " << res->body;
    return json::Value::object();
  }
  return *v;
}

// Objects reads the same route; each call fetches the record afresh, so two calls can disagree if
// requests arrive between them.
json::Value StandIn::Requests() const {
  return Control("/_control/requests").value("requests", json::Value::array());
}

json::Value StandIn::Objects() const {
  return Control("/_control/requests").value("objects", json::Value::array());
}

json::Value StandIn::State() const { return Control("/_control/state"); }

std::vector<json::Value> StandIn::Find(std::string_view method, std::string_view pattern) const {
  std::vector<json::Value> out;
  for (const json::Value& r : Requests()) {
    if (r.value("method", "") == method && devservice::RouteMatches(pattern, r.value("path", ""))) {
      out.push_back(r);
    }
  }
  return out;
}

std::vector<json::Value> StandIn::RequestsTo(std::string_view path) const {
  std::vector<json::Value> out;
  for (const json::Value& r : Requests()) {
    if (r.value("path", "") == path) out.push_back(r);
  }
  return out;
}

// DELETE clears the record; a failure is reported but does not stop the caller.
void StandIn::ClearRequests() const {
  httplib::Client http("127.0.0.1", port());
  http.set_read_timeout(kReadTimeoutSeconds);
  auto res = http.Delete("/_control/requests");
  if (!res || res->status != 200) ADD_FAILURE() << "the stand-in did not clear its record";
}

// The first stored object whose key matches; also nullopt when the control read failed, which
// Control has already reported.
std::optional<json::Value> StandIn::Object(std::string_view key) const {
  for (const json::Value& o : Objects()) {
    if (o.value("key", "") == key) return o;
  }
  return std::nullopt;
}

// Only a missing answer fails the test; any non-200 status gives empty bytes without a failure.
std::string StandIn::Media(std::string_view key) const {
  httplib::Client http("127.0.0.1", port());
  http.set_read_timeout(kReadTimeoutSeconds);
  auto res = http.Get("/media/" + std::string(key));
  if (!res) ADD_FAILURE() << "the stand-in did not answer for the media " << key;
  return res && res->status == 200 ? res->body : std::string();
}

// Only an object gets the default kind; anything else is sent as it is, and the service's refusal
// comes back as false.
bool StandIn::Fault(const json::Value& fault) const {
  json::Value f = fault;
  if (f.is_object() && !f.contains("kind")) f["kind"] = "status";
  httplib::Client http("127.0.0.1", port());
  http.set_read_timeout(kReadTimeoutSeconds);
  auto res = http.Post("/_control/faults", f.dump(), "application/json");
  return res && res->status == 200;
}

}  // namespace velquor::testing
