#include "stand_in.h"

#include <httplib.h>

#include "api/api.h"
#include "config/config.h"

namespace velquor::testing {

// Recursive match: a star tries every split of the remaining text. For example, "*b" against "ab"
// first tries "b" vs "ab", which fails on 'a', then "b" vs "b", which matches.
bool GlobMatch(std::string_view pattern, std::string_view text) {
  if (pattern.empty()) return text.empty();
  if (pattern[0] == '*') {
    // The bound is <= so a star can also swallow the whole rest of the text, leaving an empty tail
    // for the rest of the pattern.
    for (std::size_t i = 0; i <= text.size(); ++i) {
      if (GlobMatch(pattern.substr(1), text.substr(i))) return true;
    }
    return false;
  }
  // An exhausted text can match no literal character, so the result is false before any index is
  // read.
  return !text.empty() && pattern[0] == text[0] && GlobMatch(pattern.substr(1), text.substr(1));
}

// Null covers two cases: a request with no string "body", and a body that does not parse as JSON.
json::Value BodyOf(const json::Value& request) {
  auto it = request.find("body");
  if (it == request.end() || !it->is_string()) return nullptr;
  auto v = json::Parse(it->get<std::string>());
  return v ? *v : json::Value(nullptr);
}

std::expected<StandIn, std::string> StandIn::Start(std::vector<std::string> args) {
  // Appended after the caller's args, so the device code is approved at its first poll and Poll
  // below returns a token at once.
  args.push_back("--auto-approve");
  args.push_back("1");
  auto svc = DevService::Start(std::move(args));
  if (!svc) return std::unexpected(svc.error());
  StandIn s(std::move(*svc));

  config::Config cfg;
  cfg.APIBase = s.base();
  const api::Client client = api::Client::New(cfg, "cli");
  const Context ctx = Context::Background();
  auto start = client.StartDevice(ctx);
  if (!start) return std::unexpected("device start: " + start.error().text());
  auto token = client.Poll(ctx, start->DeviceCode);
  if (!token) return std::unexpected("device poll: " + token.error().text());
  s.token_ = token->Token;
  // Drops the device start and poll just made, so a test's Requests and Find see only its own
  // traffic.
  s.ClearRequests();
  return s;
}

std::string StandIn::Get(const std::string& path) const {
  httplib::Client http("127.0.0.1", svc_.port());
  auto res = http.Get(path);
  // A failed connection or any non-200 status yields an empty string; that fails to parse, so
  // Requests and Objects fall back to an empty array.
  return res && res->status == 200 ? res->body : std::string();
}

json::Value StandIn::Requests() const {
  auto v = json::Parse(Get("/_control/requests"));
  return v ? (*v)["requests"] : json::Value::array();
}

json::Value StandIn::Objects() const {
  auto v = json::Parse(Get("/_control/requests"));
  return v ? (*v)["objects"] : json::Value::array();
}

std::vector<json::Value> StandIn::Find(std::string_view method, std::string_view pattern) const {
  std::vector<json::Value> out;
  for (const json::Value& r : Requests()) {
    if (r.value("method", "") == method && GlobMatch(pattern, r.value("path", ""))) {
      out.push_back(r);
    }
  }
  return out;
}

std::optional<json::Value> StandIn::Object(std::string_view key) const {
  for (const json::Value& o : Objects()) {
    if (o.value("key", "") == key) return o;
  }
  return std::nullopt;
}

std::string StandIn::Media(std::string_view key) const { return Get("/media/" + std::string(key)); }

bool StandIn::Fault(const json::Value& fault) const {
  json::Value f = fault;
  // A fault with no "kind" is sent as a "status" fault; any kind the caller gives is kept.
  if (!f.contains("kind")) f["kind"] = "status";
  httplib::Client http("127.0.0.1", svc_.port());
  auto res = http.Post("/_control/faults", f.dump(), "application/json");
  return res && res->status == 200;
}

void StandIn::ClearRequests() const {
  httplib::Client http("127.0.0.1", svc_.port());
  http.Delete("/_control/requests");
}

}  // namespace velquor::testing
