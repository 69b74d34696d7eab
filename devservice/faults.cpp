/*
 * Turns fault rules from a flag string or a JSON object into Fault values and checks both with the
 * same rules. It keeps the rules in a mutex-guarded list. For a request, Take returns the first
 * rule whose method and route glob match, using up one counted use. ApplyFault then sleeps and
 * writes the failure answer, or returns false for a pure delay so normal handling continues.
 */
#include "faults.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <memory>
#include <thread>

#include "http_util.h"

namespace velquor::devservice {
namespace {

// The upper bound of delay_ms is ten minutes, which Check's message gives as 600000.
constexpr std::int64_t kMaxDelayMs = 10 * 60 * 1000;

std::optional<FaultKind> ParseKind(std::string_view name) {
  if (name == "status") return FaultKind::kStatus;
  if (name == "html") return FaultKind::kHTML;
  if (name == "numeric_error") return FaultKind::kNumericError;
  if (name == "delay") return FaultKind::kDelay;
  if (name == "cut") return FaultKind::kCut;
  if (name == "oversize") return FaultKind::kOversize;
  return std::nullopt;
}

// Both parsers call this after all keys are read. A status of 0 stands for the kind's default and
// passes; a delay rule with no wait would do nothing, so it is refused.
Status Check(const Fault& f) {
  if (f.route.empty() || f.route[0] != '/') return Fail("fault: \"route\" must begin with \"/\"");
  if (f.status != 0 && (f.status < 100 || f.status > 599)) {
    return Fail("fault: \"status\" must be from 100 to 599");
  }
  if (f.delay_ms < 0 || f.delay_ms > kMaxDelayMs) {
    return Fail("fault: \"delay_ms\" must be from 0 to 600000");
  }
  if (f.kind == FaultKind::kDelay && f.delay_ms == 0) {
    return Fail("fault: kind \"delay\" needs \"delay_ms\"");
  }
  if (f.times < 0) return Fail("fault: \"times\" must not be negative");
  return Ok();
}

// The whole text must be a base-10 integer: "12x" stops early and fails the end check, "+5" is
// refused by from_chars, and "-5" parses and is left to Check.
Result<std::int64_t> Number(std::string_view key, std::string_view text) {
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
    return Fail("fault: \"" + std::string(key) + "\" wants a whole number");
  }
  return v;
}

// Used only when a rule's status is 0; cut and oversize fall to 200, so their broken or huge body
// arrives as an apparent success.
int DefaultStatus(FaultKind kind) {
  switch (kind) {
    case FaultKind::kStatus:
      return 503;
    case FaultKind::kHTML:
      return 502;
    case FaultKind::kNumericError:
      return 500;
    default:
      return 200;
  }
}

std::string CutBody() {
  // A well-formed start of an object, long enough that half of it is
  // clearly not a whole answer.
  std::string body = "{\"code\":\"cut\",\"padding\":\"";
  body.append(2048, 'x');
  body += "\"}";
  return body;
}

}  // namespace

std::string_view KindName(FaultKind kind) {
  switch (kind) {
    case FaultKind::kStatus:
      return "status";
    case FaultKind::kHTML:
      return "html";
    case FaultKind::kNumericError:
      return "numeric_error";
    case FaultKind::kDelay:
      return "delay";
    case FaultKind::kCut:
      return "cut";
    case FaultKind::kOversize:
      return "oversize";
  }
  return "";
}

Result<Fault> ParseFaultFlag(std::string_view rule) {
  Fault f;
  bool have_kind = false;
  // Items split at each comma, and key and value at the first '=', so a value may hold '=' but not
  // ','. A repeated key overwrites the earlier one, and an empty item as in ",," fails as not
  // key=value.
  while (!rule.empty()) {
    std::size_t comma = rule.find(',');
    std::string_view item = rule.substr(0, comma);
    rule = comma == std::string_view::npos ? std::string_view() : rule.substr(comma + 1);
    std::size_t eq = item.find('=');
    if (eq == std::string_view::npos) {
      return Fail("fault: \"" + std::string(item) + "\" is not key=value");
    }
    std::string_view key = item.substr(0, eq), value = item.substr(eq + 1);
    if (key == "route") {
      f.route = value;
    } else if (key == "method") {
      f.method = value;
    } else if (key == "kind") {
      auto kind = ParseKind(value);
      if (!kind) return Fail("fault: unknown kind \"" + std::string(value) + "\"");
      f.kind = *kind;
      have_kind = true;
    } else if (key == "code") {
      f.code = value;
    } else if (key == "message") {
      f.message = value;
    } else if (key == "status" || key == "delay_ms" || key == "times") {
      auto n = Number(key, value);
      if (!n) return std::unexpected(n.error());
      // Clamping before the int cast keeps huge numbers from wrapping; clamped values stay outside
      // 100..599 (70000 becomes 1000, -3 becomes -1), so Check still refuses them.
      if (key == "status") f.status = static_cast<int>(std::clamp<std::int64_t>(*n, -1, 1000));
      if (key == "delay_ms") f.delay_ms = *n;
      if (key == "times") f.times = *n;
    } else {
      return Fail("fault: unknown key \"" + std::string(key) + "\"");
    }
  }
  // Fault defaults to kStatus, so whether "kind" was given has to be tracked separately.
  if (!have_kind) return Fail("fault: \"kind\" is missing");
  if (auto s = Check(f); !s) return std::unexpected(s.error());
  return f;
}

Result<Fault> DecodeFault(const json::Value& v) {
  if (!v.is_object()) return Fail("fault: want a JSON object");
  Fault f;
  std::string kind;
  std::int64_t status = 0;
  auto s = json::ObjectReader(v)
               .Read("route", f.route)
               .Read("method", f.method)
               .Read("kind", kind)
               .Read("status", status)
               .Read("code", f.code)
               .Read("message", f.message)
               .Read("delay_ms", f.delay_ms)
               .Read("times", f.times)
               .status();
  if (!s) return std::unexpected(s.error());
  // An empty kind string is not a known name and is refused here.
  auto k = ParseKind(kind);
  if (!k) return Fail("fault: unknown kind \"" + kind + "\"");
  f.kind = *k;
  f.status = static_cast<int>(std::clamp<std::int64_t>(status, -1, 1000));
  if (auto c = Check(f); !c) return std::unexpected(c.error());
  return f;
}

bool RouteMatches(std::string_view pattern, std::string_view path) {
  // Iterative glob with backtracking to the last star.
  std::size_t p = 0, s = 0, star = std::string_view::npos, mark = 0;
  while (s < path.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = s;
    } else if (p < pattern.size() && pattern[p] == path[s]) {
      ++p;
      ++s;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      s = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

void Faults::Add(Fault f) {
  std::lock_guard lock(mu_);
  faults_.push_back(std::move(f));
}

void Faults::Clear() {
  std::lock_guard lock(mu_);
  faults_.clear();
}

// Rules are tried in the order they were added, so an earlier broad route shadows later rules for
// the same request.
std::optional<Fault> Faults::Take(std::string_view method, std::string_view path) {
  std::lock_guard lock(mu_);
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (!it->method.empty() && it->method != method) continue;
    if (!RouteMatches(it->route, path)) continue;
    Fault f = *it;
    // The copy is taken before the decrement, so the caller sees the old count. With times=2 the
    // first call leaves 1 and the second erases the rule; times 0 is never decremented and matches
    // forever.
    if (it->times > 0 && --it->times == 0) faults_.erase(it);
    return f;
  }
  return std::nullopt;
}

void Faults::Write(json::Writer& w) const {
  std::lock_guard lock(mu_);
  w.BeginArray();
  for (const Fault& f : faults_) {
    w.BeginObject()
        .Member("route", f.route)
        .Member("method", f.method)
        .Member("kind", KindName(f.kind))
        .Member("status", f.status)
        .Member("code", f.code)
        .Member("message", f.message)
        .Member("delay_ms", static_cast<long long>(f.delay_ms))
        .Member("times", static_cast<long long>(f.times))
        .EndObject();
  }
  w.EndArray();
}

bool ApplyFault(const Fault& f, httplib::Response& res) {
  // The sleep runs on the request's own thread before the kind-specific answer, so every kind is
  // delayed, not only kDelay.
  if (f.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(f.delay_ms));
  const int status = f.status != 0 ? f.status : DefaultStatus(f.kind);
  const std::string code = f.code.empty() ? "injected_fault" : f.code;
  switch (f.kind) {
    case FaultKind::kDelay:
      return false;
    case FaultKind::kStatus:
      SendFailure(
          res, status, code,
          f.message.empty() ? "The service failed on purpose (injected fault)." : f.message);
      return true;
    case FaultKind::kHTML:
      SendHTML(res, status,
               "<!DOCTYPE html>\n<html><head><title>" + std::to_string(status) +
                   " Error</title></head><body><h1>" + std::to_string(status) +
                   " Error</h1><p>The gateway could not reach the service.</p></body></html>\n");
      return true;
    case FaultKind::kNumericError: {
      json::Writer w;
      w.BeginObject().Member("code", code).Member("error", status).EndObject();
      SendJSON(res, status, Finish(std::move(w)));
      return true;
    }
    case FaultKind::kOversize: {
      std::string body = "{\"padding\":\"";
      // 4 MiB plus 256 KiB of padding keeps the body past the 4 MiB that clients read.
      body.append(kOversizeBody, 'x');
      body += "\"}";
      SendJSON(res, status, std::move(body));
      return true;
    }
    case FaultKind::kCut: {
      // The shared body outlives this call inside the provider. It is 2075 bytes, so half is 1037,
      // while the declared length stays the full 2075.
      auto body = std::make_shared<std::string>(CutBody());
      res.status = status;
      res.set_content_provider(body->size(), kJSONType,
                               [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 // Hand over the first half, then fail: the server closes the
                                 // connection with the declared length unfulfilled.
                                 const std::size_t half = body->size() / 2;
                                 // The first call writes everything up to the half at once; the
                                 // next call comes with offset at the half, and returning false
                                 // aborts the response.
                                 if (offset < half) {
                                   sink.write(body->data() + offset, half - offset);
                                   return true;
                                 }
                                 return false;
                               });
      return true;
    }
  }
  return false;
}

}  // namespace velquor::devservice
