#include <algorithm>
#include <chrono>
#include <cstring>

#include "api/api.h"
#include "api/http.h"

namespace velquor::api {
namespace {

constexpr std::chrono::seconds kTransferTimeout{900};

// The body of a transfer: hands the caller's bytes to the connection as it
// asks for them and reports the running count after every read.
class progressReader final : public BodySource {
 public:
  progressReader(std::string_view data, const ProgressFn& fn)
      : r_(data), total_(static_cast<std::int64_t>(data.size())), fn_(fn) {}

  std::size_t Read(char* buf, std::size_t n) override {
    std::size_t count = read(buf, n);
    // Once the last byte has gone, the source is asked once more and says it
    // is done; that empty read is reported too, so the final pair arrives
    // even if the connection never asks again.
    if (count > 0 && sent_ == total_) read(buf, 0);
    return count;
  }

  std::int64_t Size() const override { return total_; }

 private:
  std::size_t read(char* buf, std::size_t n) {
    std::size_t count = std::min(n, r_.size());
    if (count > 0) std::memcpy(buf, r_.data(), count);
    r_.remove_prefix(count);
    sent_ += static_cast<std::int64_t>(count);
    if (fn_) fn_(sent_, total_);
    return count;
  }

  std::string_view r_;
  std::int64_t sent_ = 0;
  std::int64_t total_;
  const ProgressFn& fn_;
};

}  // namespace

Status Client::Put(const Context& ctx, std::string_view url, std::string_view data,
                   const ProgressFn& progress, std::string_view contentType) const {
  // The service hands out "dev://" addresses when no storage is behind it.
  if (url.size() >= 6 && url.starts_with("dev://")) return Ok();

  progressReader body(data, progress);
  Request req;
  req.Method = "PUT";
  req.URL = url;
  req.SetHeader("Content-Type", contentType);

  // A connection of its own, with the long limit a large photo needs.
  Transport http(kTransferTimeout, /*reuse=*/false);
  auto resp = http.Send(ctx, req, /*maxBody=*/0, &body);
  if (!resp) return Fail(resp.error());
  if (resp->Status < 200 || resp->Status > 299) {
    return Fail("upload failed (HTTP " + std::to_string(resp->Status) + ")");
  }
  return Ok();
}

}  // namespace velquor::api
