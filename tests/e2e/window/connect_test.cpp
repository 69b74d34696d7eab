// Linking the computer from the window and what the state route shows on
// the way: fresh run, approval, logout, refusals and a service too slow to
// answer; and the catalogue route with its failure answers.
#include <fstream>
#include <sstream>

#include "harness.h"

namespace velquor::wintest {
namespace {

// Reads the settings file as raw bytes; a missing file gives an empty string, which the callers'
// non-throwing parse turns into a discarded value.
std::string SettingsText(WindowProcess& w) {
  std::ifstream in(w.SettingsPath(), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Adds only a polling helper on top of the base fixture.
class Connect : public WindowTest {
 protected:
  // Polls the state until its connect status is `status`.
  Json WaitForConnectStatus(const std::string& status,
                            std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    // Keeps the last state seen, so a timeout still returns something a failing assertion can
    // print.
    Json last;
    WaitUntil(
        [&] {
          last = api().State();
          return last["connect"].value("status", "") == status;
        },
        limit);
    return last;
  }
};

TEST_F(Connect, StateRightAfterStartHasAnEmptyConnectStatus) {
  Reply r = api().Get("/api/state");
  ASSERT_EQ(r.status, 200) << r;
  EXPECT_EQ(r.content_type(), "application/json");
  // Compares the whole body as text, so key order, null user and the empty connect status are all
  // fixed exactly.
  EXPECT_EQ(r.body,
            "{\"connected\":false,\"user\":null,\"version\":\"1.0.0\",\"locale\":\"en\","
            "\"site\":\"" +
                site() + "\",\"connect\":{\"status\":\"\"}}\n");
}

// The stand-in approves each code at its first poll.
class ConnectApproved : public Connect {
 protected:
  // Approval at the first poll with a one-second interval lets the window sign in within a couple
  // of seconds.
  ConnectApproved() { stand_in_args_ = {"--auto-approve", "1", "--interval", "1"}; }
};

TEST_F(ConnectApproved, ApprovalSignsInAndLogoutSignsOut) {
  Reply start = api().Post("/api/connect");
  ASSERT_EQ(start.status, 200) << start;
  // Parsed into ordered JSON so the loop below can check that the keys come in exactly this order.
  const OrderedJson code = start.ordered();
  ASSERT_TRUE(code.is_object()) << start;
  std::vector<std::string> keys;
  for (const auto& [k, v] : code.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"user_code", "verification_url", "expires_in"}));
  EXPECT_EQ(code["verification_url"], site() + "/connect");
  EXPECT_TRUE(code["expires_in"].is_number_integer());

  // The service was asked as the desktop client.
  auto starts = stand_in().RequestsTo("/api/v1/connect/device");
  // One start request is expected, whose body must name the desktop client.
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(BodyOf(starts[0]).value("client", ""), "desktop");

  Json state = WaitForConnectStatus("approved");
  ASSERT_EQ(state["connect"].value("status", ""), "approved") << state.dump();
  EXPECT_EQ(state["connect"].value("user_code", ""), code["user_code"]);
  EXPECT_EQ(state["connected"], true);
  ASSERT_TRUE(state["user"].is_object()) << state.dump();
  EXPECT_FALSE(state["user"].value("id", "").empty());
  // The settings are re-read from disk to show that approval persisted the token while keeping the
  // api_base already there.
  const Json saved = Json::parse(SettingsText(win()), nullptr, false);
  EXPECT_FALSE(saved.value("token", "").empty()) << "the token is saved";
  EXPECT_EQ(saved.value("api_base", ""), site()) << "the rest of the settings stay";

  // The catalogue now comes with the new token.
  Reply targets = api().Get("/api/targets");
  EXPECT_EQ(targets.status, 200) << targets;

  Reply out = api().Post("/api/logout");
  EXPECT_EQ(out.status, 200);
  EXPECT_EQ(out.body, kOk);
  Reply after = api().Get("/api/state");
  const Json a = after.json();
  EXPECT_EQ(a["connected"], false);
  EXPECT_TRUE(a["user"].is_null());
  // Raw-text checks: the user must be written as an explicit null, and the connect object must
  // hold only the idle status.
  EXPECT_NE(after.body.find("\"user\":null"), std::string::npos) << after;
  EXPECT_NE(after.body.find("\"connect\":{\"status\":\"idle\"}"), std::string::npos) << after;
  // A default of "x" coming back proves the token key is absent from the file, not merely empty.
  EXPECT_EQ(Json::parse(SettingsText(win()), nullptr, false).value("token", "x"), "x")
      << "no token in the saved settings: " << SettingsText(win());
}

// Logging out while an attempt waits for approval ends the attempt: it
// would otherwise sign the user back in without their asking.
class ConnectApprovedLater : public Connect {
 protected:
  // Approval waits for the second poll, leaving time for logout to land before it.
  ConnectApprovedLater() { stand_in_args_ = {"--auto-approve", "2", "--interval", "1"}; }
};

TEST_F(ConnectApprovedLater, LogoutStopsAnAttemptUnderWay) {
  ASSERT_EQ(api().Post("/api/connect").status, 200);
  ASSERT_EQ(api().Post("/api/logout").status, 200);
  // Approval would come at the second poll, some seconds on.
  std::this_thread::sleep_for(std::chrono::seconds(8));
  Json state = api().State();
  EXPECT_EQ(state["connected"], false) << state.dump();
  EXPECT_EQ(state["connect"], Json({{"status", "idle"}})) << state.dump();
  EXPECT_EQ(Json::parse(SettingsText(win()), nullptr, false).value("token", "x"), "x");
}

// A 503 fault on device start must become a 502 whose only member is the error, and the same
// message must appear in the state.
TEST_F(Connect, ARefusedStartAnswers502WithTheStateMessage) {
  ASSERT_TRUE(stand_in().Fault({{"route", "/api/v1/connect/device"},
                                {"kind", "status"},
                                {"status", 503},
                                {"code", "maintenance"},
                                {"message", "Back <soon>"}}));
  Reply r = api().Post("/api/connect");
  ASSERT_EQ(r.status, 502) << r;
  EXPECT_EQ(r.content_type(), "application/json");
  const Json j = r.json();
  ASSERT_TRUE(j.is_object());
  EXPECT_EQ(j.size(), 1u) << "only \"error\": " << r;
  const std::string message = j.value("error", "");
  EXPECT_NE(message.find("Back <soon>"), std::string::npos) << r;
  EXPECT_NE(r.body.find("\\u003csoon\\u003e"), std::string::npos) << "escaped markup: " << r;

  Json state = api().State();
  EXPECT_EQ(state["connect"], Json({{"status", "error"}, {"message", message}})) << state.dump();
}

TEST_F(Connect, ASecondConnectReplacesTheFirst) {
  Reply one = api().Post("/api/connect");
  ASSERT_EQ(one.status, 200) << one;
  Reply two = api().Post("/api/connect");
  ASSERT_EQ(two.status, 200) << two;
  const std::string code_two = two.json().value("user_code", "");
  // Distinct codes show that the second call made a new attempt rather than returning the first.
  ASSERT_NE(one.json().value("user_code", ""), code_two);

  // Long enough for the first attempt to have polled had it not been stopped.
  std::this_thread::sleep_for(std::chrono::seconds(4));
  Json state = api().State();
  // The pending state must show the second code and no approval, so the first attempt's polling
  // was stopped.
  EXPECT_EQ(state["connect"], Json({{"status", "pending"},
                                    {"user_code", code_two},
                                    {"verification_url", site() + "/connect"}}))
      << state.dump();
}

// Slow: the answer comes after the route's 20-second wait.
TEST_F(Connect, AStartSlowerThanTwentySecondsAnswers504AndStillShowsTheCodeLater) {
  // A 23000 ms delay outlasts the route's 20-second wait by about three seconds, so the route
  // gives up first.
  ASSERT_TRUE(stand_in().Fault(
      {{"route", "/api/v1/connect/device"}, {"kind", "delay"}, {"delay_ms", 23000}}));
  const auto t0 = std::chrono::steady_clock::now();
  Reply r = api().Post("/api/connect");
  const auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(r.status, 504) << r;
  EXPECT_EQ(r.body, "{\"error\":\"server did not answer\"}\n");
  // Reports the measured wait for the log only; no assertion depends on it.
  std::printf("[ figures  ] connect answered 504 after %.1f s\n",
              std::chrono::duration<double>(waited).count());
  Json state = api().State();
  // Right after the 504, the attempt is still pending but has no code yet, because the delayed
  // reply has not arrived.
  EXPECT_EQ(state["connect"], Json({{"status", "pending"}})) << state.dump();

  // Up to 15 seconds lets the delayed reply land, after which the code and verification URL appear
  // in the state.
  ASSERT_TRUE(WaitUntil(
      [&] {
        state = api().State();
        return state["connect"].contains("user_code");
      },
      std::chrono::seconds(15)))
      << state.dump();
  EXPECT_EQ(state["connect"].value("status", ""), "pending");
  EXPECT_EQ(state["connect"].value("verification_url", ""), site() + "/connect");
}

class Targets : public SignedInWindowTest {};

TEST_F(Targets, TheCatalogueAndTheServiceRefusal) {
  Reply ok = api().Get("/api/targets");
  ASSERT_EQ(ok.status, 200) << ok;
  EXPECT_EQ(ok.content_type(), "application/json");
  const Json t = ok.json();
  ASSERT_TRUE(t["contests"].is_array()) << ok;
  bool light = false;
  // The catalogue need only contain a contest with id "c_light"; other entries and order are not
  // checked.
  for (const Json& c : t["contests"]) light |= c.value("id", "") == "c_light";
  EXPECT_TRUE(light) << ok;
  EXPECT_TRUE(t["daily"].is_object()) << ok;

  ASSERT_TRUE(stand_in().Fault({{"route", "/api/v1/connect/targets"},
                                {"kind", "status"},
                                {"status", 503},
                                {"code", "maintenance"},
                                {"message", "Back <soon> & then"},
                                {"times", 1}}));
  Reply refused = api().Get("/api/targets");
  EXPECT_EQ(refused.status, 502) << refused;
  EXPECT_EQ(refused.content_type(), "application/json");
  // On a service refusal, the error, code and status are passed on in this order, with &, < and >
  // escaped.
  EXPECT_EQ(refused.body,
            "{\"error\":\"Back \\u003csoon\\u003e \\u0026 then\",\"code\":\"maintenance\","
            "\"status\":503}\n");
}

TEST_F(Targets, AFailureThatIsNoServiceAnswerIs500WithTheErrorOnly) {
  svc_->Stop();  // nobody listens at the service's address any more
  Reply r = api().Get("/api/targets");
  EXPECT_EQ(r.status, 500) << r;
  const Json j = r.json();
  ASSERT_TRUE(j.is_object()) << r;
  EXPECT_EQ(j.size(), 1u) << r;
  EXPECT_FALSE(j.value("error", "").empty()) << r;
}

}  // namespace
}  // namespace velquor::wintest
