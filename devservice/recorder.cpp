/*
 * Keeps a bounded, sequence-numbered log of received requests for tests to inspect. Add copies the
 * method, path, target and wire headers of each request, the body size and SHA-256, the body text
 * for JSON requests, and the answer's status. Entries sit in a deque behind one mutex, and the
 * oldest are dropped past kLimit. Clear empties the log but keeps the sequence counter running, so
 * numbers are never reused. Write serializes the entries oldest first.
 */
#include "recorder.h"

#include <map>
#include <span>

#include "http_util.h"
#include "platform/platform.h"

namespace velquor::devservice {
namespace {

// The check is a case-insensitive prefix match, so "application/json; charset=utf-8" also counts.
bool IsJSON(const httplib::Request& req) {
  const std::string type = ToLower(req.get_header_value("Content-Type"));
  return type.starts_with("application/json");
}

}  // namespace

void Recorder::Add(const httplib::Request& req, const httplib::Response& res) {
  RecordedRequest r;
  r.method = req.method;
  r.path = req.path;
  r.target = req.target;
  for (const auto& [name, value] : req.headers) {
    // httplib adds these for its own bookkeeping; they were not on the wire.
    if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
        name == "LOCAL_PORT") {
      continue;
    }
    // Names are lower-cased so Write's grouping treats "Accept" and "accept" as one header.
    r.headers.emplace_back(ToLower(name), value);
  }
  if (IsJSON(req)) r.body = req.body;
  r.body_size = static_cast<std::int64_t>(req.body.size());
  // The hash covers every body, JSON or not, so an upload can be compared without storing it.
  r.body_sha256 = Hex(platform::SHA256(
      std::span(reinterpret_cast<const std::uint8_t*>(req.body.data()), req.body.size())));
  r.status = res.status;

  // The entry is built before the lock is taken. Only the sequence number and the push happen
  // under it, so sequence order always matches deque order.
  std::lock_guard lock(mu_);
  r.seq = next_seq_++;
  entries_.push_back(std::move(r));
  while (entries_.size() > kLimit) entries_.pop_front();
}

void Recorder::Clear() {
  std::lock_guard lock(mu_);
  entries_.clear();
}

void Recorder::Write(json::Writer& w) const {
  std::lock_guard lock(mu_);
  w.BeginArray();
  for (const RecordedRequest& r : entries_) {
    // Repeated headers are joined with ", " as HTTP allows, so a header sent
    // twice is visible as such.
    std::map<std::string, std::string> headers;
    // The map orders header names alphabetically in the output. Values of a repeated name keep
    // their arrival order; for example, "x-a: 1" then "x-a: 2" gives "1, 2".
    for (const auto& [name, value] : r.headers) {
      auto [it, fresh] = headers.emplace(name, value);
      if (!fresh) it->second += ", " + value;
    }
    w.BeginObject()
        .Member("seq", static_cast<long long>(r.seq))
        .Member("method", r.method)
        .Member("path", r.path)
        .Member("target", r.target);
    w.Key("headers").BeginObject();
    for (const auto& [name, value] : headers) w.Member(name, value);
    w.EndObject();
    w.Key("body");
    // A non-JSON request writes null here, while body_size and body_sha256 still describe it.
    if (r.body) {
      w.String(*r.body);
    } else {
      w.Null();
    }
    w.Member("body_size", static_cast<long long>(r.body_size))
        .Member("body_sha256", r.body_sha256)
        .Member("status", r.status)
        .EndObject();
  }
  w.EndArray();
}

}  // namespace velquor::devservice
