// The HTTP exchange under the client, over libcurl: one request, an overall
// time-out, prompt abort when the caller's context ends, the answer read up to
// a cap. Private to the api package.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/api.h"
#include "base/context.h"
#include "base/error.h"

namespace velquor::api {

struct Response {
  int Status = 0;
  // At most the cap given to Send.
  std::string Body;
};

// A request body fed to the connection piece by piece; Read returns the
// number of bytes written to `buf` (0 at the end).
class BodySource {
 public:
  virtual ~BodySource() = default;
  virtual std::size_t Read(char* buf, std::size_t n) = 0;
  virtual std::int64_t Size() const = 0;
};

// "Post", "Get", "Put": the method as transport failures name it.
std::string MethodWord(std::string_view method);

class Transport {
 public:
  // `timeout` bounds each whole exchange. With `reuse`, connections are kept
  // and reused by later requests through this transport.
  Transport(std::chrono::milliseconds timeout, bool reuse);
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // Sends `req` (with `source` as its body when given, else req.Body when
  // req.HasBody) and keeps at most `maxBody` bytes of the answer. Safe to
  // call from several threads at once.
  Result<Response> Send(const Context& ctx, const Request& req, std::size_t maxBody,
                        BodySource* source = nullptr);

 private:
  struct Slot;
  std::unique_ptr<Slot> Take();
  void Give(std::unique_ptr<Slot> slot);

  std::chrono::milliseconds timeout_;
  bool reuse_;
  std::mutex mu_;
  // Idle connection caches, each used by one request at a time.
  std::vector<std::unique_ptr<Slot>> idle_;
};

}  // namespace velquor::api
