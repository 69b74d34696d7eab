// The record of received requests that tests assert on.
#include "harness.h"

namespace velquor::devtest {
namespace {

// Sends three requests with different outcomes, then reads the record through the control route,
// so the record must hold exactly those three in sending order.
TEST(Recording, KeepsMethodPathHeadersAndTheBodyAsReceived) {
  START_DEVSERVICE(svc, {"--auto-approve", "1"});
  httplib::Client http(svc.base());
  // Spacing, key order and escapes must survive: the body is kept as sent.
  const std::string body =
      "{ \"version\":\"1.0.0\",  \"name\":\"Windows \\u00b7 st\xC3\xBC"
      "dio\", \"client\":\"cli\" }";
  // The two Accept entries go out as separate header lines; the record is expected to join them
  // with ", " under the lower-cased name.
  httplib::Headers headers = {{"X-Client-Dist", "cli"},
                              {"X-Locale", "tr"},
                              {"Accept", "application/json"},
                              {"Accept", "text/plain"}};
  ASSERT_TRUE(http.Post("/api/v1/connect/device", headers, body, "application/json"));
  // Sent without an Authorization header, so it is recorded with status 401; the record keeps
  // "path" without the "?x=1" query and "target" with it.
  ASSERT_TRUE(http.Get("/api/v1/connect/targets?x=1"));
  // The two raw bytes are not JSON, so the record keeps only their size (2) and a null body; this
  // storage address is refused with 403.
  ASSERT_TRUE(http.Put("/storage/a/b?expires=1&signature=00", "\x01\x02", "image/jpeg"));

  Api api(svc.base());
  // Reads go through a separate Api client, and these reads are not recorded themselves, which the
  // repeated count of 3 below relies on.
  Json rec = api.Control("/_control/requests")["requests"];
  ASSERT_EQ(rec.size(), 3u) << rec.dump(2);

  EXPECT_EQ(rec[0]["method"], "POST");
  EXPECT_EQ(rec[0]["path"], "/api/v1/connect/device");
  EXPECT_EQ(rec[0]["body"], body);
  EXPECT_EQ(rec[0]["body_size"], body.size());
  EXPECT_EQ(rec[0]["body_sha256"], Sha256Hex(body));
  EXPECT_EQ(rec[0]["status"], 200);
  EXPECT_EQ(rec[0]["headers"]["x-client-dist"], "cli");
  EXPECT_EQ(rec[0]["headers"]["x-locale"], "tr");
  EXPECT_EQ(rec[0]["headers"]["content-type"], "application/json");
  EXPECT_EQ(rec[0]["headers"]["accept"], "application/json, text/plain")
      << "a repeated header shows";

  EXPECT_EQ(rec[1]["method"], "GET");
  EXPECT_EQ(rec[1]["path"], "/api/v1/connect/targets");
  EXPECT_EQ(rec[1]["target"], "/api/v1/connect/targets?x=1");
  EXPECT_TRUE(rec[1]["body"].is_null());
  EXPECT_FALSE(rec[1]["headers"].contains("content-type"));
  EXPECT_FALSE(rec[1]["headers"].contains("authorization"));
  EXPECT_EQ(rec[1]["status"], 401);

  // Bytes that are not JSON are summarised, not kept.
  EXPECT_TRUE(rec[2]["body"].is_null());
  EXPECT_EQ(rec[2]["body_size"], 2);
  EXPECT_EQ(rec[2]["status"], 403);
  // seq grows with each recorded request, so order is checked by number as well as by array
  // position.
  EXPECT_LT(rec[0]["seq"].get<int>(), rec[1]["seq"].get<int>());

  // Inspection is not recorded; a clear starts afresh.
  EXPECT_EQ(api.Control("/_control/requests")["requests"].size(), 3u);
  EXPECT_EQ(api.Delete("/_control/requests").status, 200);
  EXPECT_TRUE(api.Control("/_control/requests")["requests"].empty());
}

}  // namespace
}  // namespace velquor::devtest
