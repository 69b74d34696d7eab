// The shared stand-in helper against the real service: every end-to-end test
// trusts what it reports, so a sign-in, a filter or a read that goes wrong
// here would make other tests pass or fail for the wrong reason.
#include "support/stand_in.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <httplib.h>

namespace velquor::testing {
namespace {

// One case per way SignIn can end: approval on the page after a pending poll, a token at the first
// poll with "--auto-approve 1", and the page approval landing before the service's own with
// "--auto-approve 3".
TEST(StandInSignIn, GivesATokenTheServiceAcceptsForTheClientAsked) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* client;
  };
  const Case cases[] = {
      {"approved on the page", {}, "cli"},
      {"approved by the service at the first poll", {"--auto-approve", "1"}, "desktop"},
      {"the page approves before the service would", {"--auto-approve", "3"}, "cli"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto svc = StandIn::StartSignedIn(c.args, c.client);
    ASSERT_TRUE(svc) << svc.error();
    ASSERT_FALSE(svc->token().empty());
    EXPECT_EQ(svc->user().value("id", ""), "u_demo");
    // StartSignedIn clears the record, so the device flow's own requests must not show here.
    EXPECT_TRUE(svc->Requests().empty()) << "the sign-in's own requests are cleared";

    const json::Value state = svc->State();
    // The service's state keys tokens by their text, each with the client that asked for it.
    ASSERT_TRUE(state["tokens"].contains(svc->token())) << state.dump();
    EXPECT_EQ(state["tokens"][svc->token()].value("client", ""), c.client);

    // The token must work on an authorised route, not merely exist in the state.
    httplib::Client http(svc->base());
    auto targets =
        http.Get("/api/v1/connect/targets", {{"Authorization", "Bearer " + svc->token()}});
    ASSERT_TRUE(targets);
    EXPECT_EQ(targets->status, 200) << targets->body;
  }
}

TEST(StandInSignIn, ARefusedCodeIsAnErrorNotAnEmptyToken) {
  // With a zero code lifetime the token poll refuses the code, so SignIn must fail and leave no
  // token.
  auto svc = StandIn::Start({"--code-ttl", "0"});
  ASSERT_TRUE(svc) << svc.error();
  auto account = svc->SignIn();
  EXPECT_FALSE(account) << "signed in with a code that had expired";
  EXPECT_TRUE(svc->token().empty());
  // A user code the service never issued must not be approved.
  EXPECT_FALSE(svc->Approve("BCDFGHJK")) << "a code nobody asked for";
}

TEST(StandInRecord, FiltersByMethodAndGlobOrByExactPath) {
  auto svc = StandIn::Start();
  ASSERT_TRUE(svc) << svc.error();
  httplib::Client http(svc->base());
  const std::string hello = R"({"version":"1.0.0","client":"cli","name":"n"})";
  ASSERT_TRUE(http.Post("/api/v1/connect/device", hello, "application/json"));
  ASSERT_TRUE(http.Get("/api/v1/connect/targets?x=1"));
  // The query string checks that recorded paths leave it out, and the PUT path checks that "*"
  // also covers slashes.
  ASSERT_TRUE(http.Put("/storage/a/b?expires=1&signature=00", "\x01\x02", "image/jpeg"));

  ASSERT_EQ(svc->Requests().size(), 3u);
  struct Case {
    const char* method;
    const char* pattern;
    std::size_t want;
  };
  // Patterns must match the whole path and the method exactly: a prefix, the wrong method or a
  // shorter path find nothing.
  const Case cases[] = {
      {"POST", "/api/v1/connect/*", 1},
      {"GET", "/api/v1/connect/*", 1},
      {"PUT", "*", 1},
      {"GET", "/api/*/targets", 1},
      {"GET", "/api/v1/connect", 0},
      {"POST", "/api/v1/connect/targets", 0},
      {"PUT", "/storage/a", 0},
      {"DELETE", "*", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(svc->Find(c.method, c.pattern).size(), c.want) << c.method << " " << c.pattern;
  }

  const auto targets = svc->RequestsTo("/api/v1/connect/targets");
  ASSERT_EQ(targets.size(), 1u) << "the query is not part of the path";
  // A GET without a body gives null, not an empty object.
  EXPECT_TRUE(BodyOf(targets[0]).is_null());
  EXPECT_TRUE(svc->RequestsTo("/api/v1/connect").empty());
  const auto starts = svc->RequestsTo("/api/v1/connect/device");
  ASSERT_EQ(starts.size(), 1u);
  // BodyOf gives parsed JSON, so it compares equal to the parsed text that was sent.
  EXPECT_EQ(BodyOf(starts[0]), json::Value::parse(hello));

  svc->ClearRequests();
  EXPECT_TRUE(svc->Requests().empty());
}

TEST(StandInFaults, AKindlessFaultIsAStatusAndARefusedOneIsFalse) {
  auto svc = StandIn::Start();
  ASSERT_TRUE(svc) << svc.error();
  // Without a kind the fault is sent as a status fault, and "times": 1 limits it to the first
  // matching call.
  ASSERT_TRUE(svc->Fault({{"route", "/connect"}, {"status", 503}, {"times", 1}}));
  httplib::Client http(svc->base());
  auto first = http.Get("/connect");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 503);
  auto second = http.Get("/connect");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 200) << "the fault was for one call";

  // An unknown kind and a non-object are both refused, and Fault reports each refusal as false.
  EXPECT_FALSE(svc->Fault({{"route", "/connect"}, {"kind", "nope"}}));
  EXPECT_FALSE(svc->Fault(json::Value("not a fault")));
}

TEST(StandInReads, ASilentServiceFailsTheTestInsteadOfLookingEmpty) {
  auto svc = StandIn::Start();
  ASSERT_TRUE(svc) << svc.error();
  svc->Stop();
  // EXPECT_NONFATAL_FAILURE requires exactly one non-fatal failure containing the text, so each
  // read must report once and still return its empty result.
  EXPECT_NONFATAL_FAILURE(EXPECT_TRUE(svc->Requests().empty()), "did not answer");
  EXPECT_NONFATAL_FAILURE(EXPECT_TRUE(svc->Objects().empty()), "did not answer");
  // Object reaches the failure through one call to Objects, so it too reports exactly once.
  EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(svc->Object("a/b")), "did not answer");
  EXPECT_NONFATAL_FAILURE(EXPECT_EQ(svc->Media("a/b"), ""), "did not answer");
}

}  // namespace
}  // namespace velquor::testing
