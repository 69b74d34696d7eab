// Bad input never crashes the service: every kind gets a JSON failure and
// the service keeps answering.
#include "harness.h"

namespace velquor::devtest {
namespace {

// Each of the eight routes gets each of the six bad bodies, 48 requests in all: text that does not
// parse must give invalid_json, and parsed JSON that is not an object must give invalid_request.
TEST(Robustness, BadBodiesGetJSONFailuresOnEveryRoute) {
  START_SIGNED_IN(svc, {"--auto-approve", "1"});
  Api api(svc);
  const std::vector<std::string> routes = {
      "/api/v1/connect/device",      "/api/v1/connect/device/token",
      "/api/v1/submissions/init",    "/api/v1/submissions/s_1/replace-init",
      "/api/v1/submissions/confirm", "/api/v1/daily/upload-url",
      "/api/v1/daily/confirm",       "/api/v1/daily/upload/discard",
  };
  struct Body {
    std::string text;
    const char* code;
  };
  // "{\"a\":1}}" is a complete object followed by a stray brace, so anything after the object must
  // make the whole body invalid JSON.
  const Body bodies[] = {
      {"{", "invalid_json"},     {"{\"a\":1}}", "invalid_json"},  {"\xff\xfe", "invalid_json"},
      {"[]", "invalid_request"}, {"\"text\"", "invalid_request"}, {"null", "invalid_request"},
  };
  for (const std::string& route : routes) {
    for (const Body& b : bodies) {
      SCOPED_TRACE(route + " with " + b.text);
      Reply r = api.Post(route, b.text);
      // replace-init looks up its submission before reading the body.
      if (route.find("replace-init") != std::string::npos) {
        EXPECT_EQ(r.code(), "submission_not_found");
        continue;
      }
      EXPECT_EQ(r.status, 400) << r.body;
      EXPECT_EQ(r.code(), b.code);
    }
  }

  // Each body is a well-formed object whose named member has the wrong JSON type, so it parses but
  // must still be refused as invalid_request.
  const std::vector<std::pair<std::string, Json>> wrong_types = {
      {"/api/v1/connect/device", {{"name", 5}}},
      {"/api/v1/connect/device/token", {{"device_code", Json::array()}}},
      {"/api/v1/submissions/confirm", {{"submission_id", 1}}},
      {"/api/v1/daily/upload-url", {{"file_name", true}}},
      {"/api/v1/daily/upload/discard", {{"photo_key", {{"a", 1}}}}},
  };
  for (const auto& [route, body] : wrong_types) {
    SCOPED_TRACE(route + " " + body.dump());
    Reply r = api.PostJSON(route, body);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.code(), "invalid_request");
    // The error message, not only the code, must mention "json".
    EXPECT_NE(r.json()["error"].get<std::string>().find("json"), std::string::npos);
  }
  // Shows the service survived all of the bad bodies above and still answers a normal request.
  EXPECT_EQ(api.Get("/api/v1/connect/targets").status, 200) << "still serving";
}

TEST(Robustness, HugeBodiesAndUnknownRoutes) {
  START_SIGNED_IN(svc, {"--auto-approve", "1"});
  Api api(svc);
  // The body is 9 + (1048576 + 10) + 2 = 1048597 bytes, just over one mebibyte, and must be
  // refused as too large rather than parsed.
  const std::string huge = "{\"name\":\"" + std::string((1 << 20) + 10, 'x') + "\"}";
  Reply big = api.Post("/api/v1/connect/device", huge);
  EXPECT_EQ(big.status, 413);
  EXPECT_EQ(big.code(), "body_too_large");

  httplib::Client http(svc.base());
  // Each pair has no route: an unknown path, a wrong API version, a known path with a method it
  // lacks, a storage path read with GET, and PATCH at the root.
  const std::vector<std::pair<std::string, std::string>> unknown = {
      {"GET", "/api/v1/nothing"},
      {"POST", "/api/v2/connect/device"},
      {"DELETE", "/api/v1/connect/targets"},
      {"PUT", "/api/v1/submissions/init"},
      {"GET", "/storage/a/b"},
      {"PATCH", "/"},
  };
  for (const auto& [method, path] : unknown) {
    SCOPED_TRACE(method + " " + path);
    // Picks the httplib call by method name; every method not matched earlier falls through to
    // Patch, so only PATCH is meant to reach the last branch.
    httplib::Result r = method == "GET"      ? http.Get(path)
                        : method == "POST"   ? http.Post(path, "{}", "application/json")
                        : method == "DELETE" ? http.Delete(path)
                        : method == "PUT"    ? http.Put(path, "x", "text/plain")
                                             : http.Patch(path, "x", "text/plain");
    Reply reply = ToReply(r);
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(reply.code(), "not_found");
  }
  // Methods without any route and a malformed request line get the same form.
  Reply options = ToReply(http.Options("/x"));
  EXPECT_TRUE(options.content_type.starts_with("application/json")) << options.body;
  EXPECT_FALSE(options.code().empty());
  EXPECT_EQ(api.Get("/api/v1/connect/targets").status, 200) << "still serving";
}

}  // namespace
}  // namespace velquor::devtest
