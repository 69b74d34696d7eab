// Injected faults: for a route, answer with a chosen failure instead of the
// real answer, delay the answer, cut the connection in the middle of the
// body, or send a success body larger than clients read. Set at start by
// --fault flags or at run time through the control route.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <httplib.h>

#include "base/error.h"
#include "base/json_read.h"
#include "base/json_writer.h"

namespace velquor::devservice {

enum class FaultKind {
  kStatus,        // the given status with the JSON failure form
  kHTML,          // the given status with an HTML error page
  kNumericError,  // the given status with {"code": ..., "error": <number>}
  kDelay,         // wait, then answer normally
  kCut,           // declare a full body, send half of it, close the connection
  kOversize,      // a valid JSON success body larger than 4 MiB
};

struct Fault {
  std::string method;  // empty: any method
  std::string route;   // the path; "*" matches any run of characters
  FaultKind kind = FaultKind::kStatus;
  int status = 0;  // 0: the kind's default
  std::string code, message;
  std::int64_t delay_ms = 0;  // every kind waits this long first
  std::int64_t times = 0;     // > 0: only the next N matching calls; 0: every call
};

// "route=/api/v1/connect/targets,kind=status,status=503,code=busy,times=2"
// Values cannot contain commas; use the control route for such texts.
Result<Fault> ParseFaultFlag(std::string_view rule);
// The control route's form: {"route": ..., "kind": ..., "status": ..., ...}.
Result<Fault> DecodeFault(const json::Value& v);
std::string_view KindName(FaultKind kind);

// Glob match with "*" as the only wildcard.
bool RouteMatches(std::string_view pattern, std::string_view path);

class Faults {
 public:
  void Add(Fault f);
  void Clear();
  // The first fault that matches, with one of its uses taken.
  std::optional<Fault> Take(std::string_view method, std::string_view path);
  void Write(json::Writer& w) const;

 private:
  mutable std::mutex mu_;
  std::vector<Fault> faults_;
};

// Waits, then writes the fault's answer. Returns false when the request
// should then be handled normally (a pure delay).
bool ApplyFault(const Fault& f, httplib::Response& res);

// The size of the oversize success body: clients read at most 4 MiB.
inline constexpr std::size_t kOversizeBody = (4u << 20) + (256u << 10);

}  // namespace velquor::devservice
