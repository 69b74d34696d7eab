/*
 * Runs api::Client against a StandIn service process that each test starts afresh, checking what
 * reaches the wire and what comes back. One test walks the whole sequence in the order the service
 * needs: device start and poll for a token, the catalogue, a contest upload through slot, PUTs and
 * confirmation, a daily upload after one discarded slot, and the catalogue again to see the counts
 * move. The other tests read the service's request log to pin each header, inject one-shot faults
 * to see how failures surface as errors, and cancel a Context during a request and during the poll
 * wait.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "api/api.h"
#include "desktop/connect.h"
#include "platform/platform.h"
#include "support/stand_in.h"

namespace velquor::e2e {
namespace {

using testing::StandIn;

// Lowercase hex of the SHA-256 digest, two characters per byte with the high nibble first, so 32
// digest bytes give 64 characters; a byte 0xa7 gives "a" from 0xa7 >> 4 = 10, then "7" from 0xa7 &
// 15 = 7.
std::string Hex(std::string_view data) {
  auto d = platform::SHA256({reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
  static const char* kDigits = "0123456789abcdef";
  std::string s;
  for (auto b : d) {
    s += kDigits[b >> 4];
    s += kDigits[b & 15];
  }
  return s;
}

// Locale "en" is what the header test expects back as x-locale; the token defaults to empty for
// tests that must begin signed out.
config::Config Settings(const std::string& base, const std::string& token = "") {
  config::Config c;
  c.APIBase = base;
  c.Token = token;
  c.Locale = "en";
  return c;
}

// Null when no contest has the ID, when that contest has no category list, or when none of its
// categories has the ID; a missing contest list counts as empty.
const api::Category* FindCategory(const api::Targets& t, std::string_view contest,
                                  std::string_view cat) {
  for (const auto& c : t.Contests.value_or(std::vector<api::Contest>{})) {
    if (c.ID != contest || !c.Categories) continue;
    for (const auto& k : *c.Categories) {
      if (k.ID == cat) return &k;
    }
  }
  return nullptr;
}

// With "--auto-approve" the service approves the code itself, so Poll returns a token without the
// test visiting the approval page.
TEST(ClientE2E, EveryEndpointWorksAgainstTheStandIn) {
  auto svc = StandIn::Start({"--auto-approve", "1"});
  ASSERT_TRUE(svc) << svc.error();
  auto cfg = Settings(svc->base());
  api::Client client = api::Client::New(cfg, "cli");
  const Context bg = Context::Background();

  auto start = client.StartDevice(bg);
  ASSERT_TRUE(start) << start.error().text();
  EXPECT_EQ(start->VerificationURL, svc->base() + "/connect");
  EXPECT_FALSE(start->DeviceCode.empty());
  EXPECT_EQ(start->UserCode.size(), 8u);
  EXPECT_GT(start->ExpiresIn, 0);
  auto token = client.Poll(bg, start->DeviceCode);
  ASSERT_TRUE(token) << token.error().text();
  ASSERT_FALSE(token->Token.empty());
  ASSERT_TRUE(token->User);
  cfg.Token = token->Token;

  auto before = client.Targets(bg);
  ASSERT_TRUE(before) << before.error().text();
  EXPECT_FALSE(before->ServerAt.IsZero());
  ASSERT_TRUE(before->Daily);
  EXPECT_FALSE(before->Daily->Submitted);
  const api::Category* open = FindCategory(*before, "c_light", "cat_open");
  ASSERT_NE(open, nullptr);
  // Kept to compare with the count after the contest upload is confirmed.
  const std::int64_t uploaded = open->Uploaded;

  // A contest submission: slot, the file and its renditions, confirmation.
  const std::string photo = "\xff\xd8\xff\xe0 not really a photo, but bytes to store \xff\xd9";
  api::InitInput in;
  in.ContestID = "c_light";
  in.CategoryID = "cat_open";
  in.FileName = "a.jpg";
  in.FileSize = static_cast<std::int64_t>(photo.size());
  // The digest is of the exact bytes later sent with Put, so the size and hash declared for the
  // slot match the upload.
  in.SHA256 = Hex(photo);
  in.Exif = R"({"has_exif":false})";
  auto slot = client.InitUpload(bg, in, "");
  ASSERT_TRUE(slot) << slot.error().text();
  EXPECT_FALSE(slot->SubmissionID.empty());
  // Both start at -1 so that a Put that never reports progress fails the checks below instead of
  // passing on zeros.
  std::int64_t lastSent = -1, lastTotal = -1;
  ASSERT_TRUE(client.Put(
      bg, slot->UploadURL, photo,
      [&](std::int64_t s, std::int64_t t) {
        lastSent = s;
        lastTotal = t;
      },
      "image/jpeg"));
  // The last progress report covers the whole body: bytes sent and total both equal the size of
  // photo.
  EXPECT_EQ(lastSent, static_cast<std::int64_t>(photo.size()));
  EXPECT_EQ(lastTotal, lastSent);
  // The slot may leave some rendition URLs empty; only the ones given get a placeholder body.
  for (const std::string& url : {slot->ThumbURL, slot->DisplayURL, slot->MidURL}) {
    if (!url.empty()) {
      ASSERT_TRUE(client.Put(bg, url, "rendition", {}, "image/jpeg")) << url;
    }
  }
  // The colour is in the "#rrggbb" form that dominantColor produces.
  Status confirmed = client.ConfirmUpload(bg, slot->SubmissionID, "#a0b1c2");
  ASSERT_TRUE(confirmed) << confirmed.error().text();

  // The daily theme: one slot given up, one confirmed.
  auto dropped = client.DailyUploadURL(bg, "x.png");
  ASSERT_TRUE(dropped) << dropped.error().text();
  // Giving up a slot takes both keys it returned; the second slot is the one confirmed, so the
  // later Submitted flag comes from it.
  ASSERT_TRUE(client.DailyDiscard(bg, dropped->PhotoKey, dropped->ThumbKey));
  auto daily = client.DailyUploadURL(bg, "y.jpg");
  ASSERT_TRUE(daily) << daily.error().text();
  ASSERT_TRUE(client.Put(bg, daily->UploadURL, photo, {}, "image/jpeg"));
  ASSERT_TRUE(client.Put(bg, daily->ThumbUploadURL, "thumb", {}, "image/jpeg"));
  Status dailyDone = client.DailyConfirm(bg, *daily, false, "", R"({"has_exif":false})");
  ASSERT_TRUE(dailyDone) << dailyDone.error().text();

  auto after = client.Targets(bg);
  ASSERT_TRUE(after);
  ASSERT_TRUE(after->Daily);
  EXPECT_TRUE(after->Daily->Submitted);
  open = FindCategory(*after, "c_light", "cat_open");
  ASSERT_NE(open, nullptr);
  // Exactly one more: the daily upload does not count toward the contest category.
  EXPECT_EQ(open->Uploaded, uploaded + 1);

  // A wrong signature is the storage's refusal, in its own words.
  Status refused = client.Put(bg, slot->UploadURL + "0", photo, {}, "image/jpeg");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "upload failed (HTTP 403)");
}

// The log is cleared after signing in, so only this client's four requests are counted, in the
// order they were sent.
TEST(ClientE2E, HeadersOnTheWire) {
  auto svc = StandIn::StartSignedIn();
  ASSERT_TRUE(svc) << svc.error();
  const std::string token = svc->token();
  ASSERT_FALSE(token.empty());
  svc->ClearRequests();
  auto cfg = Settings(svc->base(), token);
  api::Client client = api::Client::New(cfg, "desktop");
  const Context bg = Context::Background();
  ASSERT_TRUE(client.Targets(bg));
  ASSERT_TRUE(client.StartDevice(bg));
  auto slot = client.DailyUploadURL(bg, "a.jpg");
  ASSERT_TRUE(slot);
  ASSERT_TRUE(client.Put(bg, slot->UploadURL, std::string(100000, 'p'), {}, "image/png"));

  auto reqs = svc->Requests();
  ASSERT_EQ(reqs.size(), 4u) << reqs.dump();
  // The user agent includes the platform's OS name, so it is built here rather than written out.
  const std::string ua = "Velquor-Desktop/1.0.0 (" + std::string(platform::OSName()) + ")";
  // Only StartDevice goes without authorization even though the client holds a token, and only the
  // POSTs carry a JSON content type.
  struct Want {
    const char* method;
    const char* path;
    bool auth;
    bool json;
  } wants[] = {{"GET", "/api/v1/connect/targets", true, false},
               {"POST", "/api/v1/connect/device", false, true},
               {"POST", "/api/v1/daily/upload-url", true, true}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(wants[i].path);
    const auto& r = reqs[i];
    const auto& h = r["headers"];
    EXPECT_EQ(r["method"], wants[i].method);
    EXPECT_EQ(r["path"], wants[i].path);
    EXPECT_EQ(h.value("accept", ""), "application/json");
    EXPECT_EQ(h.value("x-locale", ""), "en");
    EXPECT_EQ(h.value("x-client-platform", ""), "desktop");
    EXPECT_EQ(h.value("x-client-dist", ""), "desktop");
    EXPECT_EQ(h.value("x-client-version", ""), "1.0.0");
    EXPECT_EQ(h.value("user-agent", ""), ua);
    EXPECT_EQ(h.value("authorization", "(none)"), wants[i].auth ? "Bearer " + token : "(none)");
    EXPECT_EQ(h.value("content-type", "(none)"), wants[i].json ? "application/json" : "(none)");
    // None of the three API calls may send an Expect header.
    EXPECT_FALSE(h.contains("expect"));
  }
  const auto& put = reqs[3];
  EXPECT_EQ(put["method"], "PUT");
  EXPECT_EQ(put["status"], 200);
  EXPECT_EQ(put["body_size"], 100000);
  // Keys starting with remote_ or local_ are left out; what remains must be exactly these three
  // headers, so the storage PUT carries no token, locale or client headers.
  std::set<std::string> names;
  for (auto it = put["headers"].begin(); it != put["headers"].end(); ++it) {
    if (!it.key().starts_with("remote_") && !it.key().starts_with("local_")) names.insert(it.key());
  }
  EXPECT_EQ(names, (std::set<std::string>{"content-length", "content-type", "host"}));
  EXPECT_EQ(put["headers"].value("content-type", ""), "image/png");
  EXPECT_EQ(put["headers"].value("content-length", ""), "100000");
}

// Each fault applies to one request on the targets route and is used up by the Targets call right
// after it. A status fault passes its code and message through; an HTML body or an error with a
// numeric code leaves the code empty and the text "HTTP <status>"; an oversize or cut answer is
// not an api::Error at all.
TEST(ClientE2E, FailureFormsFromInjectedFaults) {
  auto svc = StandIn::StartSignedIn();
  ASSERT_TRUE(svc) << svc.error();
  auto cfg = Settings(svc->base(), svc->token());
  api::Client client = api::Client::New(cfg, "cli");
  struct Case {
    const char* fault;
    bool serviceError;
    int status;
    const char* code;
    const char* text;
  } cases[] = {
      {R"("kind":"status","status":403,"code":"x","message":"y")", true, 403, "x", "y"},
      {R"("kind":"html","status":502)", true, 502, "", "HTTP 502"},
      {R"("kind":"numeric_error","status":500,"code":"c")", true, 500, "", "HTTP 500"},
      {R"("kind":"oversize")", false, 0, "", ""},
      {R"("kind":"cut")", false, 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    // The case's fields are spliced into a JSON object after route and times, which is why the
    // fault strings above have no braces.
    ASSERT_TRUE(svc->Fault(json::Value::parse(
        std::string(R"({"route":"/api/v1/connect/targets","times":1,)") + c.fault + "}")));
    auto t = client.Targets(Context::Background());
    ASSERT_FALSE(t);
    const api::Error* e = t.error().Find<api::Error>();
    // Only the service-error cases may carry an api::Error, and the comparison fails in both
    // directions.
    EXPECT_EQ(e != nullptr, c.serviceError) << t.error().text();
    if (e != nullptr) {
      EXPECT_EQ(e->Status, c.status);
      EXPECT_EQ(e->Code, c.code);
      EXPECT_EQ(t.error().text(), c.text);
    } else {
      // The success answer could not be decoded: neither a service error nor
      // a transport failure.
      EXPECT_FALSE(t.error().text().starts_with("Get \"")) << t.error().text();
    }
  }
  // Faults used up: the catalogue comes through again.
  EXPECT_TRUE(client.Targets(Context::Background()));
}

// The targets answer is held for 5 s and the context is cancelled after 300 ms; finishing under 4
// s shows the request ended on the cancellation, not on the answer. The jthread joins when it goes
// out of scope.
TEST(ClientE2E, CancellationDuringARequestAndDuringThePollWait) {
  auto svc = StandIn::StartSignedIn({"--interval", "5"});
  ASSERT_TRUE(svc) << svc.error();
  auto cfg = Settings(svc->base(), svc->token());
  api::Client client = api::Client::New(cfg, "cli");
  ASSERT_TRUE(
      svc->Fault({{"route", "/api/v1/connect/targets"}, {"kind", "delay"}, {"delay_ms", 5000}}));
  Context ctx = Context::Background().WithCancel();
  std::jthread canceller([ctx] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ctx.Cancel();
  });
  const auto t0 = std::chrono::steady_clock::now();
  auto t = client.Targets(ctx);
  const auto waited = std::chrono::steady_clock::now() - t0;
  ASSERT_FALSE(t);
  EXPECT_TRUE(t.error().Is(Canceled())) << t.error().text();
  // It ended with the cancellation, not with the delayed answer.
  EXPECT_LT(waited, std::chrono::seconds(4));

  // Cleared so that the log holds only what connect sends.
  svc->ClearRequests();
  Context login = Context::Background().WithCancel();
  config::Config fresh = Settings(svc->base());
  // With "--interval 5" the first poll is due 5 s after the device start; the callback cancels 300
  // ms after seeing the code, inside that wait, so the device start is the only request recorded
  // and no token is written into fresh.
  Status s = desktop::connect(login, fresh, "cli",
                              [&](const api::DeviceStart& d) {
                                EXPECT_EQ(d.Interval, 5);
                                // Cancels from another thread after the callback has returned; the
                                // copy of login shares its cancellation, as the copy of ctx did
                                // above.
                                std::thread([login] {
                                  std::this_thread::sleep_for(std::chrono::milliseconds(300));
                                  login.Cancel();
                                }).detach();
                              },
                              {});
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().Is(Canceled()));
  auto reqs = svc->Requests();
  ASSERT_EQ(reqs.size(), 1u) << reqs.dump();
  EXPECT_EQ(reqs[0]["path"], "/api/v1/connect/device");
  EXPECT_EQ(fresh.Token, "");
}

}  // namespace
}  // namespace velquor::e2e
