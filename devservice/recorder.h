// The record of what the stand-in received, so that tests can assert on the
// wire: method, path, headers and, for JSON requests, the body as received.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <httplib.h>

#include "base/json_writer.h"

namespace velquor::devservice {

struct RecordedRequest {
  std::int64_t seq = 0;
  std::string method, path, target;
  std::vector<std::pair<std::string, std::string>> headers;  // lower-case names
  std::optional<std::string> body;  // JSON requests only: the text as received
  std::int64_t body_size = 0;
  std::string body_sha256;
  int status = 0;  // the answer's status
};

class Recorder {
 public:
  // Oldest entries are dropped beyond this many, so a long demo cannot grow
  // the service without bound.
  static constexpr std::size_t kLimit = 5000;

  void Add(const httplib::Request& req, const httplib::Response& res);
  void Clear();
  // {"seq":…,"method":…,"path":…,"target":…,"headers":{…},"body":…,…} for each.
  void Write(json::Writer& w) const;

 private:
  mutable std::mutex mu_;
  std::deque<RecordedRequest> entries_;
  std::int64_t next_seq_ = 1;
};

}  // namespace velquor::devservice
