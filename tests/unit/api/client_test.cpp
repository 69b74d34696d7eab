/*
 * Tests for the api Client, run against local servers. RawServer in capture mode keeps the raw
 * bytes of each request, so header order and the refusal of line breaks can be checked. HttpServer
 * answers with a status and body chosen by the test, and covers failure mapping, decoding,
 * cancellation, connection sharing and settings read through a guard. Each test builds a Client
 * from a Config made by Settings, calls Do or an endpoint method, and then checks both the Status
 * or Result and what the server received.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "api/api.h"
#include "test_servers.h"

namespace velquor::api {
namespace {

using testing::HttpServer;
using testing::RawServer;

// Locale is fixed to "en" because the header cases below expect "X-Locale: en". The token defaults
// to "tok" for tests that do not look at it.
config::Config Settings(const std::string& base, const std::string& token = "tok") {
  config::Config c;
  c.APIBase = base;
  c.Token = token;
  c.Locale = "en";
  return c;
}

// The header lines of a raw request, without the request line.
std::vector<std::string> HeaderLines(const std::string& raw) {
  std::vector<std::string> lines;
  // The blank line that ends the headers bounds the scan. Starting after the first CRLF skips the
  // request line. For "GET / HTTP/1.1\r\nHost: a\r\n\r\n" the loop takes "Host: a", then pos
  // passes end and it stops.
  std::size_t end = raw.find("\r\n\r\n");
  std::size_t pos = raw.find("\r\n") + 2;
  while (pos < end) {
    std::size_t next = raw.find("\r\n", pos);
    lines.push_back(raw.substr(pos, next - pos));
    pos = next + 2;
  }
  return lines;
}

// Headers go out in one fixed order after Host. Content-Type is sent only with a body.
// Authorization is sent only when auth is asked for and the token is not empty. Content-Length is
// taken out of the ordered list and checked on its own.
TEST(ClientHeaders, GoOutInOrderWithTokenAndTypeOnlyWhereTheyBelong) {
  const std::string ua = "User-Agent: Velquor-Desktop/1.0.0 (linux)";
  struct Case {
    const char* name;
    const char* method;
    bool body;
    bool auth;
    std::string token;
    // These are the expected lines between Host and Content-Length, in the order they are sent.
    // X-Client-Platform stays "desktop" even though the distribution word is "cli".
    std::vector<std::string> want;  // after Host, before Content-Length
  } cases[] = {
      {"authenticated post",
       "POST",
       true,
       true,
       "s3cret",
       {"Content-Type: application/json", "Accept: application/json", "X-Locale: en",
        "X-Client-Platform: desktop", "X-Client-Dist: cli", "X-Client-Version: 1.0.0", ua,
        "Authorization: Bearer s3cret"}},
      {"authenticated get with an empty token",
       "GET",
       false,
       true,
       "",
       {"Accept: application/json", "X-Locale: en", "X-Client-Platform: desktop",
        "X-Client-Dist: cli", "X-Client-Version: 1.0.0", ua}},
      {"unauthenticated post keeps the token back",
       "POST",
       true,
       false,
       "s3cret",
       {"Content-Type: application/json", "Accept: application/json", "X-Locale: en",
        "X-Client-Platform: desktop", "X-Client-Dist: cli", "X-Client-Version: 1.0.0", ua}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh capturing server for each case means requests() holds only this case's request.
    RawServer srv(RawServer::Mode::kCapture);
    auto cfg = Settings(srv.url(), c.token);
    Client client = Client::New(cfg, "cli");
    BodyWriter body;
    // A BodyWriter left empty means no body, so no Content-Type and no Content-Length are
    // expected.
    if (c.body)
      body = [](json::Writer& w) {
        w.BeginObject().Member("a", 1).EndObject();
        return Ok();
      };
    // The final {} is an empty destination, so the answer is not decoded.
    ASSERT_TRUE(client.Do(Context::Background(), c.method, "/api/v1/x", body, c.auth, {}));
    auto reqs = srv.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_TRUE(reqs[0].starts_with(std::string(c.method) + " /api/v1/x HTTP/1.1\r\n"));
    auto lines = HeaderLines(reqs[0]);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines[0].starts_with("Host: "));
    std::vector<std::string> ours;
    // Index 0 is Host, checked above; Content-Length is left out because its place is not part of
    // the expected order.
    for (std::size_t i = 1; i < lines.size(); ++i) {
      if (!lines[i].starts_with("Content-Length:")) ours.push_back(lines[i]);
    }
    EXPECT_EQ(ours, c.want);
    // 7 is the byte length of {"a":1}, the body the writer produces.
    bool hasLength = reqs[0].find("Content-Length: 7\r\n") != std::string::npos;
    EXPECT_EQ(hasLength, c.body);
    if (c.body) {
      EXPECT_TRUE(reqs[0].ends_with("\r\n\r\n{\"a\":1}"));
    }
  }
}

// A line break in a value would end the header line and start another of
// the value's choosing; such a request is refused with nothing sent.
TEST(ClientHeaders, LineBreaksInValuesAreRefusedBeforeAnythingIsSent) {
  struct Case {
    const char* name;
    // want is the text the error must name: the header in quotes, or "address" when the break is
    // in the base address.
    std::string token, locale, baseSuffix, want;
  } cases[] = {
      {"token with CR LF", "t\r\nX-Injected: 1", "en", "", "\"Authorization\""},
      {"token with LF", "t\nX-Injected: 1", "en", "", "\"Authorization\""},
      {"locale with CR", "t", "en\rX-Injected: 1", "", "\"X-Locale\""},
      {"address with CR LF", "t", "en", "/x\r\nX-Injected: 1", "address"},
      {"address with LF", "t", "en", "\nX-Injected: 1", "address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer srv(RawServer::Mode::kCapture);
    // The suffix goes onto the base address itself, so the line break reaches the request target
    // rather than a header.
    auto cfg = Settings(srv.url() + c.baseSuffix, c.token);
    cfg.Locale = c.locale;
    Client client = Client::New(cfg, "cli");
    auto got = client.Targets(Context::Background());
    ASSERT_FALSE(got);
    EXPECT_NE(got.error().text().find(c.want), std::string::npos) << got.error().text();
    EXPECT_NE(got.error().text().find("line break"), std::string::npos) << got.error().text();
    // The server saw no request at all, so the check happens before anything is written.
    EXPECT_TRUE(srv.requests().empty());
  }
}

// headers() fills a Request that already has values. A name that matches regardless of case keeps
// its place and spelling ("user-agent" stays first) and only gets a new value. 7 is the two preset
// entries plus X-Locale, X-Client-Platform, X-Client-Dist, X-Client-Version and Authorization, so
// no second copy is added.
TEST(ClientHeaders, ReplaceEarlierValues) {
  auto cfg = Settings("http://x", "t");
  Client client = Client::New(cfg, "desktop");
  Request req;
  req.SetHeader("user-agent", "other");
  req.SetHeader("Accept", "*/*");
  client.headers(req, true);
  ASSERT_EQ(req.Headers.size(), 7u);
  EXPECT_EQ(req.Headers[0],
            (std::pair<std::string, std::string>{"user-agent", "Velquor-Desktop/1.0.0 (linux)"}));
  EXPECT_EQ(*req.Header("Accept"), "application/json");
  EXPECT_EQ(*req.Header("X-Client-Dist"), "desktop");
  EXPECT_EQ(*req.Header("Authorization"), "Bearer t");
}

// Any non-2xx answer becomes an api Error holding the status. Code and Message are filled only
// from a JSON object whose members have the right types. The error text is the message, or "HTTP
// <status>" when there is none. A wrong-typed "error" drops the code too (the 400 case), while a
// missing "error" keeps it (the 404 case).
TEST(ClientFailures, BecomeServiceErrorsOnlyFilledFromADecodableObject) {
  struct Case {
    int status;
    std::string body;
    const char* type;
    std::string code, message, text;
  } cases[] = {
      {403, R"({"code":"x","error":"y"})", "application/json", "x", "y", "y"},
      {502, "<html><body>Bad gateway</body></html>", "text/html", "", "", "HTTP 502"},
      {400, R"({"code":"c","error":5})", "application/json", "", "", "HTTP 400"},
      {500, "", "text/plain", "", "", "HTTP 500"},
      {404, R"({"code":"gone","other":true})", "application/json", "gone", "", "HTTP 404"},
      {401, R"(["code","error"])", "application/json", "", "", "HTTP 401"},
      // A byte that is not UTF-8 costs neither the code nor the message.
      {409, "{\"code\":\"x\",\"error\":\"caf\xe9\"}", "application/json", "x", "caf\uFFFD",
       "caf\uFFFD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    HttpServer srv;
    // The handler reads c by reference, which holds because the server lives only for this loop
    // iteration.
    srv.srv().Get("/api/v1/connect/targets", [&](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      res.set_content(c.body, c.type);
    });
    auto cfg = Settings(srv.url());
    Client client = Client::New(cfg, "cli");
    auto got = client.Targets(Context::Background());
    ASSERT_FALSE(got);
    const velquor::Error& err = got.error();
    EXPECT_EQ(err.text(), c.text);
    // The service error is the top-level error itself, not a cause inside a wrapper.
    EXPECT_EQ(err.cause(), nullptr) << "the service error comes back unwrapped";
    const Error* e = err.Find<Error>();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Status, c.status);
    EXPECT_EQ(e->Code, c.code);
    EXPECT_EQ(e->Message, c.message);
    // CodeOf still finds the code after the error is wrapped.
    EXPECT_EQ(CodeOf(Wrap("outer: ", err)), c.code);
  }
}

// The default "untouched" shows whether decoding wrote anything.
struct Dest {
  std::string name = "untouched";
};
// Only "name" is read. The "decoded" case shows that extra members such as "extra" do not cause an
// error.
Status Decode(const json::Value& v, Dest& d) {
  return json::ObjectReader(v).Read("name", d.name).status();
}

TEST(ClientSuccess, DecodesIntoTheDestinationAndToleratesEmptyOrUnreadBodies) {
  // The string is 4 MiB of 'a' plus the JSON around it, so the answer is just over the 4 MiB that
  // the case name says is cut off.
  const std::string big = "{\"name\":\"" + std::string(4 << 20, 'a') + "\"}";
  struct Case {
    const char* name;
    int status;
    std::string body;
    bool withDest;
    bool ok;
    std::string want;
  } cases[] = {
      {"decoded", 200, R"({"name":"n","extra":[1]})", true, true, "n"},
      {"empty body leaves the destination", 200, "", true, true, "untouched"},
      {"no destination ignores the body", 201, "not json at all", false, true, "untouched"},
      {"json null leaves the destination", 200, "null", true, true, "untouched"},
      {"wrong member type fails", 200, R"({"name":7})", true, false, "untouched"},
      {"answer cut at 4 MiB fails to decode", 200, big, true, false, "untouched"},
      {"big answer without a destination is fine", 200, big, false, true, "untouched"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpServer srv;
    srv.srv().Post("/p", [&](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      res.set_content(c.body, "application/json");
    });
    auto cfg = Settings(srv.url());
    Client client = Client::New(cfg, "cli");
    Dest d;
    // An empty Destination means the body is never parsed, which is why text that is not JSON and
    // the oversized answer still succeed.
    Status s = client.Do(Context::Background(), "POST", "/p", {}, true,
                         c.withDest ? Into(d) : Destination{});
    EXPECT_EQ(bool(s), c.ok) << (s ? "" : s.error().text());
    if (!s) {
      // A decoding failure is an ordinary error, with no api Error inside.
      EXPECT_EQ(s.error().Find<Error>(), nullptr) << "a decoding failure is no service error";
      // It also lacks the method-and-address prefix that transport failures get.
      EXPECT_EQ(s.error().text().find("Post \""), std::string::npos);
    }
    if (c.ok) {
      EXPECT_EQ(d.name, c.want);
    }
  }
}

TEST(ClientTransport, FailuresNameMethodAndAddress) {
  // Port 1 on loopback is expected to refuse the connection, giving a transport failure.
  auto cfg = Settings("http://127.0.0.1:1");
  Client client = Client::New(cfg, "cli");
  auto start = client.StartDevice(Context::Background());
  ASSERT_FALSE(start);
  // A transport error starts with the method, as "Post" or "Get", followed by the full address in
  // quotes.
  EXPECT_TRUE(
      start.error().text().starts_with("Post \"http://127.0.0.1:1/api/v1/connect/device\": "))
      << start.error().text();
  // Transport errors and an Ok Status both have an empty code.
  EXPECT_EQ(CodeOf(start.error()), "");
  EXPECT_EQ(CodeOf(Status{}), "");

  auto t = client.Targets(Context::Background());
  ASSERT_FALSE(t);
  EXPECT_TRUE(t.error().text().starts_with("Get \"http://127.0.0.1:1/api/v1/connect/targets\": "));

  // The client is built from cfg, and this change after New takes effect on the next request,
  // where the unclosed bracket fails URL parsing.
  cfg.APIBase = "http://[::1";
  auto bad = client.Targets(Context::Background());
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().text().starts_with("parse \"http://[::1/api/v1/connect/targets\": "))
      << bad.error().text();
}

TEST(ClientCancel, AbortsARequestInFlightWithTheContextsError) {
  HttpServer srv;
  std::atomic<bool> release{false};
  srv.srv().Get("/api/v1/connect/targets", [&](const httplib::Request&, httplib::Response& res) {
    // The handler waits up to 200 × 50 ms = 10 s unless released. It is released only after both
    // cases, so the client must give up on its own.
    for (int i = 0; i < 200 && !release; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    res.set_content("{}", "application/json");
  });
  auto cfg = Settings(srv.url());
  Client client = Client::New(cfg, "cli");

  struct Case {
    const char* name;
    bool deadline;
  } cases[] = {{"cancel", false}, {"deadline", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Context ctx = c.deadline ? Context::Background().WithTimeout(std::chrono::milliseconds(200))
                             : Context::Background().WithCancel();
    // A jthread joins when it goes out of scope, so the canceller has finished before the next
    // case starts.
    std::jthread canceller;
    if (!c.deadline) {
      // The copy of ctx taken here cancels the same request that the test thread is waiting on.
      canceller = std::jthread([ctx] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ctx.Cancel();
      });
    }
    auto got = client.Targets(ctx);
    bool answered = release.load();
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().Is(c.deadline ? DeadlineExceeded() : Canceled())) << got.error().text();
    EXPECT_FALSE(answered) << "returned only after the server answered";
  }
  // Releasing lets the handlers that are still sleeping finish, so the server can stop.
  release = true;

  // A context that has already ended sends nothing.
  Context done = Context::Background().WithCancel();
  done.Cancel();
  // A context that has already ended fails with Canceled.
  EXPECT_TRUE(client.Targets(done).error().Is(Canceled()));
}

TEST(ClientConnections, AreReusedAndSafeToShareBetweenThreads) {
  HttpServer srv;
  std::mutex mu;
  std::set<std::string> peers;
  std::atomic<int> served{0};
  srv.srv().Post("/p", [&](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard lock(mu);
      // The remote address and port name the client connection, so one entry after several
      // requests means the connection was reused.
      peers.insert(req.remote_addr + ":" + std::to_string(req.remote_port));
    }
    ++served;
    // The request body is echoed as the value of "name". With no body the answer is not valid
    // JSON, which is harmless here because no destination is given.
    res.set_content(R"({"name":)" + req.body + "}", "application/json");
  });
  auto cfg = Settings(srv.url());
  Client client = Client::New(cfg, "cli");
  for (int i = 0; i < 3; ++i) {
    // No destination is given, so the invalid JSON answer is never parsed.
    ASSERT_TRUE(client.Do(Context::Background(), "POST", "/p", {}, true, {}));
  }
  EXPECT_EQ(peers.size(), 1u) << "sequential requests share one connection";

  std::atomic<int> failures{0};
  std::vector<std::jthread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        Dest d;
        Status s = client.Do(
            Context::Background(), "POST", "/p",
            [&](json::Writer& w) {
              // Each request sends a different number and expects it back in name, so an answer
              // delivered to the wrong thread shows up as a mismatch.
              w.String(std::to_string(t * 100 + i));
              return Ok();
            },
            true, Into(d));
        // Each thread must get its own answer back.
        if (!s || d.name != std::to_string(t * 100 + i)) ++failures;
      }
    });
  }
  // Clearing the vector joins all six threads before the counters are read.
  threads.clear();
  EXPECT_EQ(failures.load(), 0);
  // 63 is the 3 sequential requests plus 6 threads × 10 requests each.
  EXPECT_EQ(served.load(), 63);
}

TEST(ClientSettings, AreReadThroughTheGuardAtEveryRequest) {
  HttpServer srv;
  std::vector<std::string> auths;
  srv.srv().Get("/api/v1/connect/targets",
                [&](const httplib::Request& req, httplib::Response& res) {
                  auths.push_back(req.get_header_value("Authorization"));
                  res.set_content("{}", "application/json");
                });
  auto cfg = Settings(srv.url(), "first");
  cfg.Locale = "tr";
  std::mutex mu;
  int guarded = 0;
  // The guard wraps every read of the settings. The test uses it both to count calls and to change
  // cfg under the same mutex.
  Guard guard = [&](const std::function<void()>& fn) {
    std::lock_guard lock(mu);
    ++guarded;
    fn();
  };
  Client client = Client::New(cfg, "desktop", guard);
  EXPECT_EQ(client.Locale(), "tr");
  ASSERT_TRUE(client.Targets(Context::Background()));
  guard([&] { cfg.Token = "second"; });
  ASSERT_TRUE(client.Targets(Context::Background()));
  // With an empty token no Authorization header is sent, so the server reads it as "".
  guard([&] { cfg.Token.clear(); });
  ASSERT_TRUE(client.Targets(Context::Background()));
  EXPECT_EQ(auths, (std::vector<std::string>{"Bearer first", "Bearer second", ""}));
  // The three requests and the two changes above.
  EXPECT_EQ(guarded, 5);
}

}  // namespace
}  // namespace velquor::api
