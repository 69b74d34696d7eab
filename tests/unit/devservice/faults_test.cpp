/*
 * Tests the dev service's fault injection. RouteMatches compares a path with a pattern where *
 * stands for any run of characters, even an empty one or one that contains slashes. Faults keeps
 * added faults in order, and Take hands out the first one that matches the method and route,
 * counting down those that have a times limit. ParseFaultFlag reads a comma-separated key=value
 * flag into a Fault.
 */
#include "faults.h"

#include <gtest/gtest.h>

namespace velquor::devservice {
namespace {

// A pattern without * must match the whole path, so a longer path fails. Example: /a*b*c matches
// /aXbYbZc by letting the second * take YbZ; without the final c it cannot match.
TEST(RouteMatches, StarMatchesAnyRun) {
  struct Case {
    const char* pattern;
    const char* path;
    bool want;
  };
  const Case cases[] = {
      {"/api/v1/connect/targets", "/api/v1/connect/targets", true},
      {"/api/v1/connect/targets", "/api/v1/connect/targets/x", false},
      {"/api/v1/connect/device", "/api/v1/connect/device/token", false},
      {"/storage/*", "/storage/a/b/c", true},
      {"/storage/*", "/storage/", true},
      {"/storage/*", "/storag", false},
      {"/api/v1/submissions/*/replace-init", "/api/v1/submissions/s_1/replace-init", true},
      {"/api/v1/submissions/*/replace-init", "/api/v1/submissions/init", false},
      {"*", "/anything", true},
      {"/a*b*c", "/aXbYbZc", true},
      {"/a*b*c", "/aXbYbZ", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RouteMatches(c.pattern, c.path), c.want) << c.pattern << " vs " << c.path;
  }
}

// limited sets no method, so it serves POST and GET alike, and after two takes it no longer
// matches. forever sets no times and keeps matching, but it serves GET only.
TEST(Faults, TakeUsesUpLimitedFaultsInOrder) {
  Faults faults;
  Fault limited;
  limited.route = "/x";
  limited.kind = FaultKind::kHTML;
  limited.times = 2;
  Fault forever;
  forever.route = "/*";
  forever.kind = FaultKind::kStatus;
  forever.method = "GET";
  faults.Add(limited);
  faults.Add(forever);

  EXPECT_EQ(faults.Take("POST", "/x")->kind, FaultKind::kHTML);
  EXPECT_EQ(faults.Take("GET", "/x")->kind, FaultKind::kHTML);
  EXPECT_EQ(faults.Take("GET", "/x")->kind, FaultKind::kStatus) << "the limited one is used up";
  EXPECT_FALSE(faults.Take("POST", "/x")) << "the other one is for GET only";
  EXPECT_EQ(faults.Take("GET", "/y")->kind, FaultKind::kStatus);
  EXPECT_EQ(faults.Take("GET", "/y")->kind, FaultKind::kStatus);
}

// One flag sets every key, and the message value keeps its inner space. Each bad flag in the list
// must be refused, from an empty flag to a part with no = or an unknown key.
TEST(ParseFaultFlag, ReadsEveryKeyAndRefusesTheRest) {
  auto f = ParseFaultFlag(
      "route=/a/*,method=PUT,kind=numeric_error,status=418,code=c,message=m m,delay_ms=5,times=3");
  ASSERT_TRUE(f) << f.error().text();
  EXPECT_EQ(f->route, "/a/*");
  EXPECT_EQ(f->method, "PUT");
  EXPECT_EQ(f->kind, FaultKind::kNumericError);
  EXPECT_EQ(f->status, 418);
  EXPECT_EQ(f->code, "c");
  EXPECT_EQ(f->message, "m m");
  EXPECT_EQ(f->delay_ms, 5);
  EXPECT_EQ(f->times, 3);

  for (const char* bad :
       {"", "kind=status", "route=/x", "route=x,kind=status", "route=/x,kind=status,status=600",
        "route=/x,kind=status,status=99999999999", "route=/x,kind=delay",
        "route=/x,kind=status,times=-1", "route=/x,kind=status,delay_ms=1e3",
        "route=/x,kind=status,extra", "route=/x,kind=status,unknown=1"}) {
    EXPECT_FALSE(ParseFaultFlag(bad)) << bad;
  }
}

}  // namespace
}  // namespace velquor::devservice
