// The window's server as a browser meets it: the address line, the app
// window it starts, the page and its assets with their keys, the Host check
// and the headers every answer carries.
#include <fstream>
#include <regex>
#include <sstream>

#include "harness.h"

namespace velquor::wintest {
namespace {

// Reads the file in binary mode through its stream buffer, so the bytes come back unchanged with
// no newline translation; a file that cannot be opened gives an empty string, not an error.
std::string ReadWhole(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Each char goes through unsigned char because std::toupper on a negative char value is undefined;
// the result has the same length, e.g. "3fa9" becomes "3FA9", so it differs from the key only in
// case.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Both windows are started from the same options, so any difference in key or port between them
// must come from the run itself and not from the settings.
TEST(WindowServer, PrintsOneAddressLineAndStartsTheAppWindowWithIt) {
  auto svc = StandIn::Start();
  ASSERT_TRUE(svc) << svc.error();
  Recorder browser;
  WindowOptions o;
  o.settings = SettingsFor(svc->base());
  o.browser = browser.script();
  auto first = WindowProcess::Start(o);
  ASSERT_TRUE(first) << first.error();
  auto second = WindowProcess::Start(o);
  ASSERT_TRUE(second) << second.error();

  // The helper has matched the whole line, key of 32 lower-case hex digits.
  EXPECT_EQ(first->Stdout(), first->address_line()) << "nothing but the address line";
  // Two runs with identical settings must not share a key, so the key cannot be fixed in the
  // settings or derived from them.
  EXPECT_NE(first->key(), second->key()) << "a key drawn per run";
  EXPECT_NE(first->port(), second->port());

  // The app windows are checked only after both recorded calls arrive, waiting up to 10 seconds,
  // so the argument check below sees both launches.
  ASSERT_TRUE(WaitUntil([&] { return browser.Calls().size() == 2; }, std::chrono::seconds(10)))
      << "app windows started: " << browser.Calls().size();
  // Each expected argument list is built from that window's own base, key and config home, so a
  // launch that used another run's address or profile folder would not match.
  std::vector<std::vector<std::string>> want;
  for (WindowProcess* w : {&*first, &*second}) {
    const std::string url = w->base() + "/?k=" + w->key();
    want.push_back({"--app=" + url, "--window-size=1180,900", "--no-first-run",
                    "--no-default-browser-check",
                    "--user-data-dir=" + (w->ConfigHome() / "velquor" / "window").string()});
  }
  // Sorting both sides means the check does not depend on which process launched its browser
  // first; only the set of argument lists must match.
  auto calls = browser.Calls();
  std::sort(calls.begin(), calls.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(calls, want);

  // The key is never written to the log.
  EXPECT_EQ(first->Stderr().find(first->key()), std::string::npos) << first->Stderr();
}

// Reuses WindowTest unchanged; each test gets its fixture's running window through win().
class PageAndAssets : public WindowTest {};

TEST_F(PageAndAssets, AnswerByPathAndKey) {
  const std::string k = win().key();
  std::string wrong = k;
  // Flips the first character between '0' and '1', so the result keeps the key's length and hex
  // form but never equals it: "a3..." becomes "03...", and "03..." becomes "13...".
  wrong[0] = wrong[0] == '0' ? '1' : '0';
  const std::string logo = ReadWhole(fs::path(VELQUOR_UI_DIR) / "assets" / "logo.png");
  struct Case {
    std::string method, target;
    int status;
    std::string type;  // exact Content-Type
    std::string body;  // exact body; "*" for "any non-empty"
  };
  // The key must match exactly: missing, empty, wrong, upper-cased, one digit too many, 31 digits,
  // or sent as "K" all get 403, while the key may follow other parameters. Assets answer without
  // any key, and even with a wrong one.
  const Case cases[] = {
      {"GET", "/?k=" + k, 200, "text/html; charset=utf-8", "*"},
      {"POST", "/?k=" + k, 200, "text/html; charset=utf-8", "*"},
      {"GET", "/?x=1&k=" + k, 200, "text/html; charset=utf-8", "*"},
      {"GET", "/", 403, kPlain, kForbidden},
      {"GET", "/?k=", 403, kPlain, kForbidden},
      {"GET", "/?k=" + wrong, 403, kPlain, kForbidden},
      {"GET", "/?k=" + Upper(k), 403, kPlain, kForbidden},
      {"GET", "/?k=" + k + "0", 403, kPlain, kForbidden},
      {"GET", "/?k=" + k.substr(0, 31), 403, kPlain, kForbidden},
      {"GET", "/?K=" + k, 403, kPlain, kForbidden},
      {"GET", "/index.html?k=" + k, 404, kPlain, kNotFound},
      {"GET", "/ui/index.html?k=" + k, 404, kPlain, kNotFound},
      {"GET", "/api?k=" + k, 404, kPlain, kNotFound},
      {"GET", "/assets", 404, kPlain, kNotFound},
      {"GET", "/assets/", 404, kPlain, kNotFound},
      {"GET", "/assets/nothing.png", 404, kPlain, kNotFound},
      {"GET", "/assets/logo.png/", 404, kPlain, kNotFound},
      {"GET", "/assets/logo.png", 200, "image/png", logo},
      {"GET", "/assets/logo.png?k=" + wrong, 200, "image/png", logo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    // Every request carries the right Host, so only the method, path and key decide the outcome.
    Reply r = Raw(win().port(), c.method, c.target, {"Host: " + win().host()});
    EXPECT_EQ(r.status, c.status) << r;
    EXPECT_EQ(r.content_type(), c.type);
    // A page body is never compared byte for byte here; it only has to be non-empty and must not
    // contain the key.
    if (c.body == "*") {
      EXPECT_FALSE(r.body.empty());
      EXPECT_EQ(r.body.find(k), std::string::npos) << "the key is not written into the page";
    } else {
      EXPECT_EQ(r.body, c.body);
    }
  }
  // The page is compared with ui/index.html only when that file exists under VELQUOR_UI_DIR.
  if (fs::exists(fs::path(VELQUOR_UI_DIR) / "index.html")) {
    Reply page = Raw(win().port(), "GET", "/?k=" + k, {"Host: " + win().host()});
    EXPECT_EQ(page.body, ReadWhole(fs::path(VELQUOR_UI_DIR) / "index.html"))
        << "the embedded page is the file in ui/";
  }
  // Every asset the page names is there, none with an empty body.
  for (const char* name :
       {"CormorantGaramond-Bold.ttf", "Jost-Regular.ttf", "Jost-SemiBold.ttf", "logo.png"}) {
    // These names are fetched without a key, which shows that assets need none.
    Reply r = Raw(win().port(), "GET", std::string("/assets/") + name, {"Host: " + win().host()});
    EXPECT_EQ(r.status, 200) << name;
    EXPECT_FALSE(r.body.empty()) << name;
    EXPECT_FALSE(r.content_type().empty()) << name;
  }
}

// A page on another site that resolves its own name to 127.0.0.1 must not
// reach the service, whatever it asks for.
TEST_F(PageAndAssets, RefuseEveryForeignHost) {
  const std::string port = std::to_string(win().port());
  // The next port, with 65535 wrapping to 1 so the string stays a valid port number: 40000 gives
  // "40001".
  const std::string other_port = std::to_string(win().port() == 65535 ? 1 : win().port() + 1);
  const std::vector<std::pair<std::string, int>> hosts = {
      {"127.0.0.1:" + port, 200},
      {"localhost:" + port, 200},
      {"evil.example:" + port, 403},
      {"127.0.0.1", 403},
      {"localhost", 403},
      {"127.0.0.1:" + other_port, 403},
      {"127.0.0.2:" + port, 403},
      {"[::1]:" + port, 403},
      {"127.0.0.1:" + port + ".evil.example", 403},
      {"", 403},
  };
  // There is one target per kind of route, each with valid credentials or none needed, so a 403
  // here can only come from the Host header.
  const std::vector<std::pair<std::string, std::vector<std::string>>> targets = {
      {"/api/state", {"X-Velquor-Key: " + win().key()}},
      {"/?k=" + win().key(), {}},
      {"/assets/logo.png", {}},
  };
  for (const auto& [host, status] : hosts) {
    for (const auto& [target, extra] : targets) {
      SCOPED_TRACE("Host \"" + host + "\" " + target);
      // The extra headers are copied so that each request adds its own Host line without changing
      // the shared list.
      std::vector<std::string> headers = extra;
      headers.push_back("Host: " + host);
      Reply r = Raw(win().port(), "GET", target, headers);
      EXPECT_EQ(r.status, status) << r;
      // Refusals share one fixed plain-text body, so an answer from a foreign Host reveals nothing
      // about the route.
      if (status == 403) {
        EXPECT_EQ(r.body, kForbidden);
        EXPECT_EQ(r.content_type(), kPlain);
      }
    }
  }
}

TEST_F(PageAndAssets, EveryAnswerCarriesTheSafetyHeaders) {
  const std::string k = win().key();
  // The requests mix page, asset and API routes, hits and misses, and answers with and without the
  // key header, so the headers are checked on refusals and 404s as well as on successes.
  const std::vector<std::pair<std::string, std::vector<std::string>>> requests = {
      {"/?k=" + k, {}},
      {"/", {}},
      {"/nothing", {}},
      {"/assets/logo.png", {}},
      {"/assets/nothing", {}},
      {"/api/state", {"X-Velquor-Key: " + k}},
      {"/api/state", {}},
      {"/api/nothing", {"X-Velquor-Key: " + k}},
      {"/api/staged", {"X-Velquor-Key: " + k}},
      {"/api/progress", {"X-Velquor-Key: " + k}},
      {"/api/preview?id=f1&k=" + k, {}},
  };
  for (const auto& [target, extra] : requests) {
    SCOPED_TRACE(target + (extra.empty() ? " without key header" : " with key header"));
    std::vector<std::string> headers = extra;
    headers.push_back("Host: " + win().host());
    Reply r = Raw(win().port(), "GET", target, headers);
    // Any non-zero status passes; the status of each route is checked elsewhere and only the
    // headers matter here.
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.header("Referrer-Policy"), "no-referrer");
    EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(r.header("Cache-Control"), "no-store");
    // Not even an error body or a preview answer may echo the key back.
    EXPECT_EQ(r.body.find(k), std::string::npos) << "the key never comes back";
  }
  // The Content-Security-Policy is compared only on the page answer, as one exact string.
  Reply page = Raw(win().port(), "GET", "/?k=" + k, {"Host: " + win().host()});
  EXPECT_EQ(page.header("Content-Security-Policy"),
            "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self' "
            "'unsafe-inline'; img-src 'self'; font-src 'self'; connect-src 'self'; base-uri "
            "'none'; form-action 'none'; frame-ancestors 'none'");
}

}  // namespace
}  // namespace velquor::wintest
