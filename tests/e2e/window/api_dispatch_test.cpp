// The local API's front door: which requests the key admits, and which
// route answers each path and method, with the exact answers of the routes
// that need nothing set up first.
#include "harness.h"

namespace velquor::wintest {
namespace {

class ApiDispatch : public WindowTest {};

// Each case sends the run's key and Host header by raw socket, so methods and targets go out byte
// for byte as written.
TEST_F(ApiDispatch, EveryPathAndMethodReachesItsRoute) {
  struct Case {
    std::string method, target;
    int status;
    std::string type;  // exact Content-Type; "" for "no body at all"
    std::string body;  // exact; "{…" for "a JSON object"
  };
  // The table covers several cases. Query strings do not change the route, and a trailing slash,
  // doubled slash or upper-case path falls to the plain-text 404. Methods a route does not name
  // get 200 with no body. The upload route answers 500 with JSON.
  const Case cases[] = {
      {"GET", "/api/state", 200, "application/json", "{…"},
      {"POST", "/api/state", 200, "application/json", "{…"},
      {"DELETE", "/api/state?x=1", 200, "application/json", "{…"},
      {"GET", "/api/progress", 200, "application/json", "{\"running\":false}\n"},
      {"PUT", "/api/progress", 200, "application/json", "{\"running\":false}\n"},
      {"GET", "/api/staged", 200, "application/json", "[]\n"},
      {"GET", "/api/staged?id=f1", 200, "application/json", "[]\n"},
      {"DELETE", "/api/staged?id=f1", 200, "application/json", kOk},
      {"DELETE", "/api/staged", 200, "application/json", kOk},
      {"PUT", "/api/staged", 200, "", ""},
      {"PATCH", "/api/staged", 200, "", ""},
      {"OPTIONS", "/api/staged", 200, "", ""},
      // Method names are case-sensitive; the HTTP library refuses the ones
      // it does not know before any route runs (browsers always send the
      // standard ones in upper case).
      {"get", "/api/staged", 400, "", ""},
      {"Post", "/api/staged", 400, "", ""},
      {"GET", "/api/preview", 404, kPlain, kNotFound},
      {"GET", "/api/preview?id=f1", 404, kPlain, kNotFound},
      {"GET", "/api/logout", 200, "application/json", kOk},
      {"GET", "/api/open", 200, "application/json", kOk},
      {"POST", "/api/upload", 500, "application/json", "{…"},
      {"GET", "/api/", 404, kPlain, kNotFound},
      {"GET", "/api/nothing", 404, kPlain, kNotFound},
      {"GET", "/api/state/", 404, kPlain, kNotFound},
      {"GET", "/api/staged/", 404, kPlain, kNotFound},
      {"GET", "/api/progress/", 404, kPlain, kNotFound},
      {"GET", "/api/quit/", 404, kPlain, kNotFound},
      {"GET", "/api/connect/", 404, kPlain, kNotFound},
      {"GET", "/api/STATE", 404, kPlain, kNotFound},
      {"GET", "/api//state", 404, kPlain, kNotFound},
      {"GET", "/api/state/x", 404, kPlain, kNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    Reply r = Raw(win().port(), c.method, c.target,
                  {"Host: " + win().host(), "X-Velquor-Key: " + win().key()});
    EXPECT_EQ(r.status, c.status) << r;
    // An empty expected type means the reply must have no body, so the type check is skipped.
    if (c.type.empty()) {
      EXPECT_EQ(r.body, "") << r;
      continue;
    }
    EXPECT_EQ(r.content_type(), c.type);
    // For "{…" the exact body varies, so the check is the shape: an object, compact, ending in
    // "}\n".
    if (c.body == "{…") {
      EXPECT_TRUE(r.json().is_object()) << r;
      EXPECT_TRUE(r.body.ends_with("}\n")) << "compact JSON and one line feed: " << r;
      // The first line feed being the last byte proves the JSON is on a single line, not
      // pretty-printed.
      EXPECT_EQ(r.body.find('\n'), r.body.size() - 1) << r;
    } else {
      EXPECT_EQ(r.body, c.body);
    }
  }
  // Checked once after the loop, so none of the routes in the table, including logout and open,
  // may have ended the process.
  EXPECT_TRUE(win().Running()) << "no route in the table stops the service";
}

TEST_F(ApiDispatch, TheKeyComesFromTheHeaderAndOnlyThePreviewTakesItFromTheQuery) {
  const std::string k = win().key();
  std::string wrong = k;
  // Flips the last character to get a key of the same length that differs by one byte: a key
  // ending in 'f' becomes one ending in 'a', and one ending in 'a' becomes one ending in 'b'.
  wrong.back() = wrong.back() == 'a' ? 'b' : 'a';
  struct Case {
    std::string target;
    std::vector<std::string> headers;
    int status;
  };
  const std::string host = "Host: " + win().host();
  // The header key must match exactly: truncated, extended, empty and JSON-quoted copies are all
  // refused. A "k" query parameter is admitted only by /api/preview with an id. When both are
  // present, a correct header wins over a wrong query key.
  const Case cases[] = {
      {"/api/state", {host, "X-Velquor-Key: " + k}, 200},
      {"/api/state", {host, "x-velquor-key: " + k}, 200},  // header names are case-blind
      {"/api/state", {host}, 403},
      {"/api/state", {host, "X-Velquor-Key: " + wrong}, 403},
      {"/api/state", {host, "X-Velquor-Key: " + k.substr(0, 31)}, 403},
      {"/api/state", {host, "X-Velquor-Key: " + k + "0"}, 403},
      {"/api/state", {host, "X-Velquor-Key: "}, 403},
      {"/api/state", {host, "X-Velquor-Key: " + Json(k).dump()}, 403},
      {"/api/state?k=" + k, {host}, 403},
      {"/api/staged?k=" + k, {host}, 403},
      {"/api/progress?k=" + k, {host}, 403},
      {"/api/quit?k=" + k, {host}, 403},
      {"/api/nothing?k=" + k, {host}, 403},
      {"/api/preview/?k=" + k, {host}, 403},
      {"/api/preview?id=f1&k=" + k, {host}, 404},  // admitted: no such photo
      {"/api/preview?k=" + k + "&id=f1", {host}, 404},
      {"/api/preview?id=f1&k=" + wrong, {host}, 403},
      {"/api/preview?id=f1", {host}, 403},
      {"/api/preview?id=f1&k=" + wrong, {host, "X-Velquor-Key: " + k}, 404},
  };
  for (const Case& c : cases) {
    // Subtracts the Host header, which every case carries, so the trace shows 0 or 1.
    SCOPED_TRACE(c.target + " with " + std::to_string(c.headers.size() - 1) + " key header(s)");
    Reply r = Raw(win().port(), "GET", c.target, c.headers);
    EXPECT_EQ(r.status, c.status) << r;
    // Every refusal has the same plain-text body, whichever route or way of passing the key was
    // tried.
    if (c.status == 403) {
      EXPECT_EQ(r.body, kForbidden);
      EXPECT_EQ(r.content_type(), kPlain);
    }
  }
  // The quit case above carried its key only in the query and was refused, so the process must
  // still be up.
  EXPECT_TRUE(win().Running()) << "a refused quit stops nothing";
}

}  // namespace
}  // namespace velquor::wintest
