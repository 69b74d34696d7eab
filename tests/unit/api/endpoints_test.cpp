/*
 * Checks every endpoint method of the api Client against Recording, a server that accepts any GET
 * or POST path. It records each request and answers with a status and body the test can change
 * between calls. Each call must send one POST with an exact JSON body to its own path, with a
 * bearer token except on the connect/ device paths. Other tests check that bodies which fail to
 * encode are never sent, that answers fill their result records, and how the device flow handles
 * the distribution word and the "authorization pending" code.
 */
#include <gtest/gtest.h>

#include <functional>

#include "api/api.h"
#include "test_servers.h"

namespace velquor::api {
namespace {

struct Seen {
  // These are the parts of a request that the tests compare; the header fields are "" when the
  // header is absent.
  std::string method, path, body, auth, type, dist;
};

// A service that records the one request it gets and answers `answer`.
struct Recording {
  testing::HttpServer srv;
  std::vector<Seen> seen;
  std::string answer = "{}";
  int status = 200;
  Recording() {
    // The handler reads answer and status when each request arrives, so a test can set them
    // between calls on the same Recording.
    auto h = [this](const httplib::Request& req, httplib::Response& res) {
      seen.push_back({req.method, req.path, req.body, req.get_header_value("Authorization"),
                      req.get_header_value("Content-Type"), req.get_header_value("X-Client-Dist")});
      res.status = status;
      res.set_content(answer, "application/json");
    };
    // The ".*" pattern sends every POST and GET path to the same recorder.
    srv.srv().Post(".*", h);
    srv.srv().Get(".*", h);
  }
};

// The outcome of a call, without its value.
template <class T>
Status St(const Result<T>& r) {
  if (r) return Ok();
  return Fail(r.error());
}

// No locale is set here, since these tests look only at body, path, method and three headers.
config::Config Settings(const std::string& base) {
  config::Config c;
  c.APIBase = base;
  c.Token = "tk";
  return c;
}

TEST(Endpoints, SendTheirBodiesToTheirPaths) {
  InitInput minimal;
  minimal.ContestID = "c1";
  minimal.CategoryID = "k1";
  minimal.FileName = "a.jpg";
  minimal.FileSize = 1234;
  minimal.SHA256 = std::string(64, 'f');
  InitInput full = minimal;
  full.ThemeID = "t1";
  full.Title = "T";
  full.Description = "D <&>";
  full.IsSeries = true;
  full.SeriesID = "s-1";
  full.MinShortSide = 3000;
  full.Exif = R"({"has_exif":true,"make":"X"})";
  DailySlot slot{"https://up", "https://pub", "pk", "https://tup", "https://tpub", "tk"};

  struct Case {
    const char* name;
    std::function<Status(const Client&)> call;
    std::string path;
    std::string body;
  } cases[] = {
      {"device start", [](const Client& c) { return St(c.StartDevice(Context::Background())); },
       "/api/v1/connect/device",
       R"({"client":"cli","name":")" + machineName() + R"(","version":"1.0.0"})"},
      {"poll", [](const Client& c) { return St(c.Poll(Context::Background(), "dc")); },
       "/api/v1/connect/device/token", R"({"device_code":"dc"})"},
      {"init without optional members",
       [&](const Client& c) { return St(c.InitUpload(Context::Background(), minimal, "")); },
       "/api/v1/submissions/init",
       R"({"contest_id":"c1","category_id":"k1","title":"","description":"","file_name":"a.jpg",)"
       R"("file_size":1234,"sha256_hash":")" +
           std::string(64, 'f') + R"(","is_station_proof":false,"exif":null})"},
      {"init with every member, replacing",
       [&](const Client& c) { return St(c.InitUpload(Context::Background(), full, "sub-9")); },
       "/api/v1/submissions/sub-9/replace-init",
       R"({"contest_id":"c1","category_id":"k1","theme_id":"t1","title":"T","description":"D \u003c\u0026\u003e",)"
       R"("file_name":"a.jpg","file_size":1234,"sha256_hash":")" +
           std::string(64, 'f') +
           R"(","is_series":true,"series_id":"s-1","min_short_side":3000,"is_station_proof":false,)"
           R"("exif":{"has_exif":true,"make":"X"}})"},
      {"confirm without colour",
       [](const Client& c) { return c.ConfirmUpload(Context::Background(), "s1", ""); },
       "/api/v1/submissions/confirm", R"({"submission_id":"s1"})"},
      {"confirm with colour",
       [](const Client& c) { return c.ConfirmUpload(Context::Background(), "s1", "#a0b1c2"); },
       "/api/v1/submissions/confirm", R"({"dominant_color":"#a0b1c2","submission_id":"s1"})"},
      {"daily slot for a png",
       [](const Client& c) { return St(c.DailyUploadURL(Context::Background(), "x.png")); },
       "/api/v1/daily/upload-url", R"({"content_type":"image/jpeg","file_name":"x.png"})"},
      {"daily confirm without exif",
       [&](const Client& c) {
         return c.DailyConfirm(Context::Background(), slot, false, "", R"({"has_exif":false})");
       },
       "/api/v1/daily/confirm",
       R"({"date_taken":"","exif":{"has_exif":false},"has_exif":false,"photo_key":"pk",)"
       R"("photo_url":"https://pub","thumb_key":"tk","thumb_url":"https://tpub"})"},
      {"daily confirm with no summary",
       [&](const Client& c) {
         // An empty summary is sent as "exif":null, with the date and flag passed through
         // unchanged.
         return c.DailyConfirm(Context::Background(), slot, true, "2026:03:07 10:00:00", "");
       },
       "/api/v1/daily/confirm",
       R"({"date_taken":"2026:03:07 10:00:00","exif":null,"has_exif":true,"photo_key":"pk",)"
       R"("photo_url":"https://pub","thumb_key":"tk","thumb_url":"https://tpub"})"},
      {"daily discard",
       [](const Client& c) { return c.DailyDiscard(Context::Background(), "pk", "tk"); },
       "/api/v1/daily/upload/discard", R"({"photo_key":"pk","thumb_key":"tk"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recording svc;
    auto cfg = Settings(svc.srv.url());
    Client client = Client::New(cfg, "cli");
    ASSERT_TRUE(c.call(client));
    ASSERT_EQ(svc.seen.size(), 1u);
    const Seen& s = svc.seen[0];
    EXPECT_EQ(s.method, "POST");
    EXPECT_EQ(s.path, c.path);
    EXPECT_EQ(s.body, c.body);
    EXPECT_EQ(s.type, "application/json");
    // Only the connect/ paths go without Authorization.
    bool device = c.path.starts_with("/api/v1/connect/");
    EXPECT_EQ(s.auth, device ? "" : "Bearer tk");
  }
}

TEST(Endpoints, BodiesThatCannotBeEncodedAreNotSent) {
  Recording svc;
  auto cfg = Settings(svc.srv.url());
  Client client = Client::New(cfg, "cli");
  InitInput in;
  // Exif that does not parse as JSON makes InitUpload fail.
  in.Exif = "{not json";
  EXPECT_FALSE(client.InitUpload(Context::Background(), in, ""));
  DailySlot slot;
  // "[1," is not complete JSON, so the daily confirm fails the same way.
  EXPECT_FALSE(client.DailyConfirm(Context::Background(), slot, true, "", "[1,"));
  // Neither call reached the server.
  EXPECT_TRUE(svc.seen.empty());
}

TEST(Endpoints, AnswersDecodeIntoTheirRecords) {
  Recording svc;
  auto cfg = Settings(svc.srv.url());
  Client client = Client::New(cfg, "cli");
  svc.answer =
      R"({"submission_id":"s","upload_url":"u","thumbnail_upload_url":"t","display_upload_url":"d"})";
  auto init = client.InitUpload(Context::Background(), InitInput{}, "");
  ASSERT_TRUE(init);
  EXPECT_EQ(init->SubmissionID, "s");
  EXPECT_EQ(init->UploadURL, "u");
  EXPECT_EQ(init->ThumbURL, "t");
  EXPECT_EQ(init->DisplayURL, "d");
  // A member missing from the answer leaves its field empty.
  EXPECT_EQ(init->MidURL, "");

  svc.answer = R"({"upload_url":"u","public_url":"p","photo_key":"k","thumb_upload_url":"tu",)"
               R"("thumb_url":"tp","thumb_key":"tk"})";
  auto slot = client.DailyUploadURL(Context::Background(), "a.jpg");
  ASSERT_TRUE(slot);
  EXPECT_EQ(slot->PublicURL, "p");
  EXPECT_EQ(slot->ThumbUploadURL, "tu");
  EXPECT_EQ(slot->ThumbKey, "tk");
}

// Only "cli", "captureone" and "desktop" go into the body unchanged. Any other word, including
// "CLI" in a different case, is sent as "desktop". The X-Client-Dist header always carries the
// word as given.
TEST(DeviceEndpoints, DistributionWordAndPendingCode) {
  struct Case {
    const char* dist;
    const char* sent;
  } cases[] = {{"cli", "cli"},
               {"captureone", "captureone"},
               {"desktop", "desktop"},
               {"CLI", "desktop"},
               {"web", "desktop"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dist);
    Recording svc;
    auto cfg = Settings(svc.srv.url());
    Client client = Client::New(cfg, c.dist);
    ASSERT_TRUE(client.StartDevice(Context::Background()));
    ASSERT_EQ(svc.seen.size(), 1u);
    EXPECT_NE(svc.seen[0].body.find(std::string("\"client\":\"") + c.sent + "\""),
              std::string::npos)
        << svc.seen[0].body;
    EXPECT_EQ(svc.seen[0].dist, c.dist);
  }

  Recording svc;
  auto cfg = Settings(svc.srv.url());
  Client client = Client::New(cfg, "cli");
  svc.status = 400;
  // A 400 with this code becomes ErrPending, whose text does not come from the server message.
  svc.answer = R"({"code":"connect_authorization_pending","error":"waiting"})";
  auto pending = client.Poll(Context::Background(), "dc");
  ASSERT_FALSE(pending);
  EXPECT_TRUE(pending.error().Is(ErrPending()));
  EXPECT_EQ(pending.error().text(), "authorization pending");

  svc.answer = R"({"code":"connect_expired_token","error":"expired"})";
  // Any other code stays a service error, with the server message as its text.
  auto other = client.Poll(Context::Background(), "dc");
  ASSERT_FALSE(other);
  EXPECT_FALSE(other.error().Is(ErrPending()));
  EXPECT_EQ(CodeOf(other.error()), "connect_expired_token");
  EXPECT_EQ(other.error().text(), "expired");

  svc.status = 200;
  // A 200 answer decodes into the token result.
  svc.answer = R"({"token":"new","user":{"id":"u","full_name":"F","email":"e"}})";
  auto ok = client.Poll(Context::Background(), "dc");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->Token, "new");
}

}  // namespace
}  // namespace velquor::api
