/*
 * Implements the service client's request path and the small helpers it relies on. Do encodes the
 * body, takes the API base and token together through settings, stamps the standard headers with
 * headers, and sends through the shared Transport. It then either decodes a 2xx answer into the
 * destination or turns any other answer into an api::Error payload that CodeOf later finds.
 */
#include <chrono>

#include "api/api.h"
#include "api/http.h"
#include "platform/platform.h"

namespace velquor::api {
namespace {

// Answers are read into memory; a larger one is cut here.
constexpr std::size_t kMaxAnswer = 4 << 20;
constexpr std::chrono::seconds kRequestTimeout{90};

// Header names compare without regard to ASCII case.
bool SameName(std::string_view a, std::string_view b) {
  // Only A to Z are lowered; every other byte, including non-ASCII, must match exactly.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The service's failure object; any other shape leaves both empty.
struct FailureBody {
  std::string code;
  std::string error;
};
Status Decode(const json::Value& v, FailureBody& f) {
  return json::ObjectReader(v).Read("code", f.code).Read("error", f.error).status();
}

}  // namespace

std::string Error::Text() const {
  // An empty message falls back to the status, for example "HTTP 502".
  if (!Message.empty()) return Message;
  return "HTTP " + std::to_string(Status);
}

std::string CodeOf(const velquor::Error& err) {
  const Error* e = err.Find<Error>();
  return e != nullptr ? e->Code : std::string();
}

std::string CodeOf(const Status& s) { return s ? std::string() : CodeOf(s.error()); }

void Request::SetHeader(std::string_view name, std::string_view value) {
  for (auto& [n, v] : Headers) {
    // Replaces the first match in place, keeping its position and the spelling of its name;
    // otherwise appends a new pair.
    if (SameName(n, name)) {
      v = value;
      return;
    }
  }
  Headers.emplace_back(name, value);
}

const std::string* Request::Header(std::string_view name) const {
  for (const auto& [n, v] : Headers) {
    if (SameName(n, name)) return &v;
  }
  return nullptr;
}

Client Client::New(config::Config& cfg, std::string dist, Guard guard) {
  Client c;
  c.cfg_ = &cfg;
  c.guard_ = std::move(guard);
  // The transport is held by shared_ptr, so copies of a Client share it.
  c.http_ = std::make_shared<Transport>(kRequestTimeout, /*reuse=*/true);
  c.dist_ = std::move(dist);
  // The locale is fixed for the client's lifetime; later changes to cfg do not reach it.
  c.locale_ = cfg.EffectiveLocale();
  return c;
}

RequestSettings Client::settings() const {
  RequestSettings s;
  auto read = [&] {
    s.API = cfg_->API();
    s.Token = cfg_->Token;
  };
  if (guard_) {
    guard_(read);
  } else {
    read();
  }
  return s;
}

void Client::headers(Request& req, bool authenticated) const {
  // Reads the settings only for an authenticated request; an empty token sends no Authorization
  // header.
  headers(req, authenticated, authenticated ? settings().Token : std::string());
}

void Client::headers(Request& req, bool authenticated, const std::string& token) const {
  req.SetHeader("Accept", "application/json");
  req.SetHeader("X-Locale", locale_);
  req.SetHeader("X-Client-Platform", "desktop");
  req.SetHeader("X-Client-Dist", dist_);
  req.SetHeader("X-Client-Version", kVersion);
  req.SetHeader("User-Agent", std::string("Velquor-Desktop/") + std::string(kVersion) + " (" +
                                  std::string(platform::OSName()) + ")");
  if (authenticated && !token.empty()) req.SetHeader("Authorization", "Bearer " + token);
}

Status Client::Do(const Context& ctx, std::string_view method, std::string_view path,
                  const BodyWriter& body, bool authenticated, const Destination& dest) const {
  Request req;
  req.Method = method;
  if (body) {
    json::Writer w;
    if (Status s = body(w); !s) return s;
    auto text = std::move(w).Finish();
    if (!text) return Fail(text.error());
    req.Body = std::move(*text);
    req.HasBody = true;
  }
  // The base address and the token are taken together, so one request never
  // mixes the settings from before and after a change.
  RequestSettings s = settings();
  req.URL = s.API + std::string(path);
  // Content-Type goes first among the headers, ahead of the standard ones.
  if (body) req.SetHeader("Content-Type", "application/json");
  headers(req, authenticated, s.Token);

  // Passes the 4 MiB (4,194,304-byte) answer limit to the transport.
  auto resp = http_->Send(ctx, req, kMaxAnswer);
  if (!resp) return Fail(resp.error());

  if (resp->Status >= 200 && resp->Status <= 299) {
    // An empty body or a JSON null counts as success without calling dest.
    if (!dest || resp->Body.empty()) return Ok();
    auto v = json::Parse(resp->Body);
    if (!v) return Fail(v.error());
    if (v->is_null()) return Ok();
    return dest(*v);
  }

  Error e;
  e.Status = resp->Status;
  FailureBody f;
  // A body that is not the failure object, such as an HTML page, leaves Code and Message empty, so
  // the text becomes "HTTP <status>".
  if (json::DecodeText(resp->Body, f)) {
    e.Code = f.code;
    e.Message = f.error;
  }
  return Fail(velquor::Error::WithPayload(e.Text(), e));
}

}  // namespace velquor::api
