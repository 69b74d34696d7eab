// Device connection: codes, the approval page, the token poll and its
// failure codes, and automatic approval.
#include "harness.h"

namespace velquor::devtest {
namespace {

// Exercises device connection end to end, with a fresh service started for each test. StartDevice
// posts the device request, and Poll exchanges its device_code at the token route; the tests chain
// these with the HTML approve and deny forms. A poll answers pending until someone approves, then
// gives exactly one token, then answers connect_code_used. Denial, expiry and an unknown code each
// fail with their own status and code. The auto-approve flag makes the Nth poll succeed, and the
// last test checks that authenticated routes answer 401 to absent or malformed Authorization
// headers. A non-200 start is recorded as a failure, but its parsed body is still returned.
Json StartDevice(Api& api, const std::string& name = "Windows · studio") {
  Reply r = api.PostJSON("/api/v1/connect/device",
                         {{"version", "1.0.0"}, {"client", "desktop"}, {"name", name}});
  EXPECT_EQ(r.status, 200) << r.body;
  return r.json();
}

// Only device_code is sent from the start answer, so a test can overwrite that one field in place
// to poll with another code.
Reply Poll(Api& api, const Json& start) {
  return api.PostJSON("/api/v1/connect/device/token", {{"device_code", start["device_code"]}});
}

TEST(Connect, DeviceStartHandsOutCodesForThisServer) {
  // The --interval value comes back as interval in each start answer, checked as 3 below; no
  // --code-ttl is given, and expires_in is checked as 600.
  START_DEVSERVICE(svc, {"--interval", "3"});
  Api api(svc.base());
  Json a = StartDevice(api), b = StartDevice(api);
  for (const Json& s : {a, b}) {
    // value() yields an empty string when user_code is absent, so the size check fails and prints
    // the dump instead of throwing.
    const std::string code = s.value("user_code", "");
    ASSERT_EQ(code.size(), 8u) << s.dump();
    // find_first_not_of returns npos only when every character comes from the given letter set.
    EXPECT_EQ(code.find_first_not_of("BCDFGHJKLMNPQRSTVWXZ"), std::string::npos) << code;
    EXPECT_EQ(s["verification_url"], svc.base() + "/connect");
    EXPECT_EQ(s["expires_in"], 600);
    EXPECT_EQ(s["interval"], 3);
  }
  // Two starts on one server must not share either of their codes.
  EXPECT_NE(a["device_code"], b["device_code"]);
  EXPECT_NE(a["user_code"], b["user_code"]);
}

TEST(Connect, PendingUntilAPersonApprovesOnThePage) {
  START_DEVSERVICE(svc);
  Api api(svc.base());
  // The name carries tags and an ampersand, so the page check below can tell escaped text from
  // injected markup.
  Json start = StartDevice(api, "<b>Studio & Co</b>");
  const std::string code = start["user_code"];

  // Before any approval the poll answers 400 with the pending code.
  Reply pending = Poll(api, start);
  EXPECT_EQ(pending.status, 400);
  EXPECT_EQ(pending.code(), "connect_authorization_pending");

  // The page lists the code with the machine name as text, never as markup.
  Reply page = api.Get("/connect");
  EXPECT_EQ(page.status, 200);
  EXPECT_TRUE(page.content_type.starts_with("text/html"));
  EXPECT_NE(page.body.find(code), std::string::npos);
  EXPECT_NE(page.body.find("&lt;b&gt;Studio &amp; Co&lt;/b&gt;"), std::string::npos);
  // The raw opening tag must appear nowhere on the page, so the name is never inserted unescaped.
  EXPECT_EQ(page.body.find("<b>Studio"), std::string::npos);
  EXPECT_NE(page.body.find("action=\"/connect/approve\""), std::string::npos);
  EXPECT_NE(page.body.find("action=\"/connect/deny\""), std::string::npos);

  // A person may type the code in lower case with a separator.
  std::string typed = code.substr(0, 4) + "-" + code.substr(4);
  // The cast to unsigned char keeps tolower defined for every byte value.
  for (char& c : typed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  Reply approve =
      api.Post("/connect/approve", "user_code=" + typed, "application/x-www-form-urlencoded");
  // The form answers with a 303 redirect, and the client reports that redirect rather than
  // following it.
  EXPECT_EQ(approve.status, 303);
  // After approval the code no longer appears on the waiting page.
  EXPECT_EQ(api.Get("/connect").body.find(code), std::string::npos) << "no longer waiting";

  Reply token = Poll(api, start);
  ASSERT_EQ(token.status, 200) << token.body;
  Json t = token.json();
  EXPECT_TRUE(t["token"].is_string() && !t["token"].get<std::string>().empty());
  EXPECT_EQ(t["user"]["id"], "u_demo");
  EXPECT_EQ(t["user"]["email"], "deniz@example.test");
  EXPECT_EQ(t["app"]["client"], "desktop");
  // The app name comes back exactly as sent, because escaping applies only to the HTML page.
  EXPECT_EQ(t["app"]["name"], "<b>Studio & Co</b>");

  // A code gives one token; the token it gave works.
  EXPECT_EQ(Poll(api, start).code(), "connect_code_used");
  // Switching the same client to the issued token shows that the token opens a protected route.
  api.token = t["token"];
  EXPECT_EQ(api.Get("/api/v1/connect/targets").status, 200);
}

TEST(Connect, CodesThatCannotGiveATokenFailWithTheirOwnCodes) {
  // Each case is one way a code fails to give a token: the start flags, whether to deny on the
  // page first, an optional device code that replaces the issued one, and the expected status and
  // code.
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    bool deny;
    std::string device_code;  // empty: the one handed out
    int status;
    const char* code;
  };
  const Case cases[] = {
      {"denied", {}, true, "", 403, "connect_access_denied"},
      {"expired", {"--code-ttl", "0"}, false, "", 410, "connect_code_expired"},
      {"unknown", {}, false, "feedface", 400, "connect_invalid_code"},
  };
  // Each case starts its own service, so the flags of one case do not carry into the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The expired case starts with --code-ttl 0, so its code is already past its lifetime at the
    // first poll.
    START_DEVSERVICE(svc, c.flags);
    Api api(svc.base());
    Json start = StartDevice(api);
    if (c.deny) {
      EXPECT_EQ(api.Post("/connect/deny", "user_code=" + start["user_code"].get<std::string>(),
                         "application/x-www-form-urlencoded")
                    .status,
                303);
    }
    // Only the unknown case swaps device_code; the other two poll with the code they were issued.
    if (!c.device_code.empty()) start["device_code"] = c.device_code;
    Reply r = Poll(api, start);
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_EQ(r.code(), c.code);
    // Every failure also carries a non-empty error message next to its code.
    EXPECT_FALSE(r.json().value("error", "").empty());
  }
}

TEST(Connect, ExpiredCodesCannotBeApprovedOnThePage) {
  // With a zero TTL the code has expired before anyone can approve it.
  START_DEVSERVICE(svc, {"--code-ttl", "0"});
  Api api(svc.base());
  Json start = StartDevice(api);
  Reply approve = api.Post("/connect/approve", "user_code=" + start["user_code"].get<std::string>(),
                           "application/x-www-form-urlencoded");
  // The form still redirects with 303, but the Location header reports not found instead of
  // success.
  EXPECT_EQ(approve.status, 303);
  EXPECT_NE(approve.headers.find("Location")->second.find("not found"), std::string::npos)
      << approve.headers.find("Location")->second;
  // The failed approval leaves the code's state unchanged, so the poll still reports expiry rather
  // than giving a token.
  EXPECT_EQ(Poll(api, start).code(), "connect_code_expired");
}

TEST(Connect, AutoApproveGivesTheTokenAtTheNthPoll) {
  // --auto-approve 3 makes the third poll of a code approve it without anyone visiting the page.
  START_DEVSERVICE(svc, {"--auto-approve", "3"});
  Api api(svc.base());
  Json start = StartDevice(api);
  EXPECT_EQ(Poll(api, start).code(), "connect_authorization_pending");
  EXPECT_EQ(Poll(api, start).code(), "connect_authorization_pending");
  Reply third = Poll(api, start);
  EXPECT_EQ(third.status, 200) << third.body;
  EXPECT_FALSE(third.json().value("token", "").empty());
}

TEST(Connect, EveryAuthenticatedRouteRefusesAMissingOrUnknownToken) {
  // Approving on the first poll lets the signed-in start get a real token, which is used below
  // only in malformed headers.
  START_SIGNED_IN(svc, {"--auto-approve", "1"});
  Api signed_in(svc);
  const std::vector<std::pair<std::string, std::string>> routes = {
      {"GET", "/api/v1/connect/targets"},
      {"POST", "/api/v1/submissions/init"},
      {"POST", "/api/v1/submissions/s_1/replace-init"},
      {"POST", "/api/v1/submissions/confirm"},
      {"POST", "/api/v1/daily/upload-url"},
      {"POST", "/api/v1/daily/confirm"},
      {"POST", "/api/v1/daily/upload/discard"},
  };
  // Five headers to refuse: no header, a bare Bearer prefix, an unknown bearer value, the real
  // token under the Basic scheme, and the real token with no scheme.
  const std::vector<std::string> authorizations = {"", "Bearer ", "Bearer not-a-token",
                                                   "Basic " + signed_in.token, signed_in.token};
  // A raw httplib client is used because Api adds its own Bearer header whenever its token is set.
  httplib::Client http(svc.base());
  for (const auto& [method, path] : routes) {
    for (const std::string& auth : authorizations) {
      SCOPED_TRACE(method + " " + path + " with \"" + auth + "\"");
      httplib::Headers h;
      if (!auth.empty()) h.emplace("Authorization", auth);
      // Every POST sends the same empty JSON object, so each route is expected to refuse on the
      // header alone.
      Reply r = ToReply(method == "GET" ? http.Get(path, h)
                                        : http.Post(path, h, "{}", "application/json"));
      EXPECT_EQ(r.status, 401);
      EXPECT_EQ(r.code(), "unauthorized");
      EXPECT_FALSE(r.json().value("error", "").empty());
    }
  }
}

}  // namespace
}  // namespace velquor::devtest
