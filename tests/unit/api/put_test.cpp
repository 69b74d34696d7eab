/*
 * Tests the upload call, Client::Put, against local servers: a raw socket server that records each
 * request's exact bytes or accepts and never reads, and an httplib server with fixed handlers. The
 * cases cover line breaks in the address or content type being refused before anything reaches a
 * server, the exact wire form and progress reports of a successful upload, how address schemes and
 * HTTP statuses map to results, and cancelling a stalled transfer. Every test builds a fresh
 * client from the same shared default config.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "api/api.h"
#include "test_servers.h"

namespace velquor::api {
namespace {

using testing::HttpServer;
using testing::RawServer;

Client AnyClient() {
  // A function-local static, so every client in this file is built from one default-constructed
  // config.
  static config::Config cfg;
  return Client::New(cfg, "cli");
}

// Deterministic, non-repeating test data. Byte i is the low 8 bits of (i*131) ^ (i>>8), so i=0
// gives a zero byte and i=1 gives 0x83. Zero bytes in the data let the body comparison catch a
// body cut short at a NUL.
std::string Bytes(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131) ^ (i >> 8));
  return s;
}

TEST(Put, RefusesLineBreaksInTheAddressOrTypeWithNothingSent) {
  struct Case {
    const char* name;
    std::string suffix, type;
  } cases[] = {
      {"address", "/a.jpg?sig=1\r\nX-Injected: 1", "image/jpeg"},
      {"content type", "/a.jpg", "image/jpeg\nX-Injected: 1"},
  };
  // Both cases are refused the same way. The bad text sits in the query part of the address in one
  // case and in the content type in the other.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer srv(RawServer::Mode::kCapture);
    Status s = AnyClient().Put(Context::Background(), srv.url() + c.suffix, "abc", {}, c.type);
    ASSERT_FALSE(s);
    EXPECT_NE(s.error().text().find("line break"), std::string::npos) << s.error().text();
    // An empty capture list shows the client refused before any request reached the server.
    EXPECT_TRUE(srv.requests().empty());
  }
}

TEST(Put, SendsExactBytesWithOnlyItsContentType) {
  // 17 bytes past 3 MiB is odd, so the size is no multiple of any power-of-two buffer and the last
  // chunk is partial.
  const std::string data = Bytes(3 * 1024 * 1024 + 17);
  RawServer srv(RawServer::Mode::kCapture);
  std::vector<std::pair<std::int64_t, std::int64_t>> calls;
  Status s = AnyClient().Put(
      Context::Background(), srv.url() + "/bucket/a.jpg?sig=1", data,
      [&](std::int64_t sent, std::int64_t total) { calls.emplace_back(sent, total); },
      "image/jpeg");
  ASSERT_TRUE(s) << s.error().text();
  auto reqs = srv.requests();
  ASSERT_EQ(reqs.size(), 1u);
  const std::string& raw = reqs[0];
  std::size_t end = raw.find("\r\n\r\n");
  // Cutting at end+2 keeps the last header's CRLF but not the blank line. Each header line then
  // ends in exactly one '\n', and the count below equals the request line plus the headers.
  std::string head = raw.substr(0, end + 2);
  EXPECT_TRUE(head.starts_with("PUT /bucket/a.jpg?sig=1 HTTP/1.1\r\n")) << head;
  EXPECT_NE(head.find("\r\nContent-Type: image/jpeg\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nContent-Length: " + std::to_string(data.size()) + "\r\n"),
            std::string::npos)
      << head;
  // Host, Content-Type, Content-Length and nothing else.
  EXPECT_EQ(std::count(head.begin(), head.end(), '\n'), 4) << head;
  // The body starts right after the blank line and must match byte for byte.
  EXPECT_TRUE(raw.substr(end + 4) == data) << "body differs";

  ASSERT_FALSE(calls.empty());
  // The progress callback receives (sent, total). The last report shows every byte sent, sent
  // never decreases, and total stays the full size on each call.
  EXPECT_EQ(calls.back(), (std::pair<std::int64_t, std::int64_t>(data.size(), data.size())));
  for (std::size_t i = 1; i < calls.size(); ++i) {
    EXPECT_LE(calls[i - 1].first, calls[i].first);
    EXPECT_EQ(calls[i].second, static_cast<std::int64_t>(data.size()));
  }
  // The final empty read reports the full count a second time.
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2], calls.back());
}

TEST(Put, OutcomesByAddressAndStatus) {
  HttpServer srv;
  std::atomic<int> hits{0};
  srv.srv().Put("/ok", [&](const httplib::Request&, httplib::Response& res) {
    ++hits;
    res.status = 204;
  });
  srv.srv().Put("/denied", [&](const httplib::Request&, httplib::Response& res) {
    ++hits;
    res.status = 403;
    res.set_content("<Error>SignatureDoesNotMatch</Error>", "application/xml");
  });
  // hits is how many times a handler is expected to run. reported is whether the progress callback
  // is expected to be called.
  struct Case {
    std::string url;
    bool callback;
    std::string err;  // empty: success; else a prefix of the error text
    int hits;
    bool reported;
  } cases[] = {
      {"dev://bucket/a.jpg", true, "", 0, false},
      {"dev://", true, "", 0, false},
      {srv.url() + "/ok", true, "", 1, true},
      {srv.url() + "/ok", false, "", 1, false},
      {srv.url() + "/denied", true, "upload failed (HTTP 403)", 1, true},
      {"dev:/bucket/a.jpg", true, "Put \"dev:/bucket/a.jpg\": ", 0, false},
      {"http://127.0.0.1:1/x", true, "Put \"http://127.0.0.1:1/x\": ", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    hits = 0;
    bool reported = false;
    ProgressFn fn;
    if (c.callback) fn = [&](std::int64_t, std::int64_t) { reported = true; };
    Status s = AnyClient().Put(Context::Background(), c.url, "hello", fn, "image/png");
    if (c.err.empty()) {
      EXPECT_TRUE(s) << s.error().text();
    } else {
      ASSERT_FALSE(s);
      EXPECT_TRUE(s.error().text().starts_with(c.err)) << s.error().text();
      // Only an HTTP status failure has a fixed full text. Transport failures are checked by
      // prefix alone, since the rest of the text comes from the network layer.
      if (c.err.starts_with("upload")) {
        EXPECT_EQ(s.error().text(), c.err);
      }
    }
    EXPECT_EQ(hits.load(), c.hits);
    if (c.hits > 0 || c.url.starts_with("dev://")) {
      EXPECT_EQ(reported, c.reported);
    }
  }
}

TEST(Put, CancelAbortsATransferTheStorageIsNotTaking) {
  RawServer srv(RawServer::Mode::kStall);
  // 64 MiB is far more than socket buffers hold while the stall server never reads, so the sender
  // blocks mid-transfer.
  const std::string data = Bytes(64 * 1024 * 1024);
  Context ctx = Context::Background().WithCancel();
  std::atomic<std::int64_t> last{0};
  // The wait loop first waits for a nonzero progress report. The sleep of 200 ms that follows
  // gives the sender time to block in the write before the cancel.
  std::jthread canceller([&] {
    // Cancel once the transfer has begun and stalled.
    while (last.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ctx.Cancel();
  });
  Status s = AnyClient().Put(
      ctx, srv.url() + "/slow", data, [&](std::int64_t sent, std::int64_t) { last = sent; },
      "image/jpeg");
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().Is(Canceled())) << s.error().text();
  // Cancelling ended the transfer before every byte was reported sent.
  EXPECT_LT(last.load(), static_cast<std::int64_t>(data.size()));
}

}  // namespace
}  // namespace velquor::api
