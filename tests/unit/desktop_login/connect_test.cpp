/*
 * Tests the device-code sign-in flow. connect starts a request with the service, hands the result
 * to a start callback, then polls for a token at the given interval until approval, expiry,
 * cancellation or another failure; on approval it stores the token in the Config and saves it.
 * DeviceService is a scripted local HTTP service that records when each poll arrives. ConnectTest
 * points XDG_CONFIG_HOME at a per-test folder so saved settings can be reloaded with config::Load.
 * cmdLogin is checked for its printed code block and for launching the command named by BROWSER.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "desktop/cmd_login.h"
#include "desktop/connect.h"
#include "test_servers.h"

namespace velquor::desktop {
namespace {

using Clock = std::chrono::steady_clock;

// A device-code service whose answers the test scripts: the start answer,
// then one token answer per poll (the last one repeats).
struct DeviceService {
  testing::HttpServer srv;
  // The handlers run on the server's threads, so every field they touch is read and written under
  // this lock.
  std::mutex mu;
  std::string start;
  // Scripted answers as status and body: poll n gets entry n, and the last entry repeats once the
  // list runs out. It must hold at least one entry.
  std::vector<std::pair<int, std::string>> polls;
  // One timestamp per poll handled; its size is also the index of the next answer.
  std::vector<Clock::time_point> pollTimes;
  // The time the start request arrived, used to measure the wait before the first poll.
  Clock::time_point startTime;
  DeviceService() {
    srv.srv().Post("/api/v1/connect/device",
                   [this](const httplib::Request&, httplib::Response& res) {
                     std::lock_guard lock(mu);
                     startTime = Clock::now();
                     res.set_content(start, "application/json");
                   });
    srv.srv().Post("/api/v1/connect/device/token",
                   [this](const httplib::Request&, httplib::Response& res) {
                     std::lock_guard lock(mu);
                     // Clamping to the last index makes the final answer repeat for every later
                     // poll.
                     auto [status, body] = polls[std::min(pollTimes.size(), polls.size() - 1)];
                     pollTimes.push_back(Clock::now());
                     res.status = status;
                     res.set_content(body, "application/json");
                   });
  }
  // Takes the lock because polls are recorded on server threads.
  std::size_t pollCount() {
    std::lock_guard lock(mu);
    return pollTimes.size();
  }
};

// The pending code makes connect keep waiting and report progress, whereas any other failing
// answer ends the flow.
const std::string kPending = R"({"code":"connect_authorization_pending","error":"wait"})";

// Settings saved by the tests go to a folder of their own.
class ConnectTest : public ::testing::Test {
 protected:
  // The folder name carries the process id and the test name so concurrent runs do not share
  // settings.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("velquor-connect-test-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

// Expiry is checked before the first poll. Any expires_in of zero or less, down to the lowest
// 64-bit value, ends the flow after the start callback has run once, with no poll sent and no
// token stored.
TEST_F(ConnectTest, ExpiredCodeEndsWithoutPolling) {
  // Far enough below zero, seconds no longer fit the clock's own unit.
  for (const char* expires : {"0", "-5", "-10000000000", "-9223372036854775808"}) {
    SCOPED_TRACE(expires);
    DeviceService svc;
    svc.start =
        std::string(
            R"({"device_code":"dc","user_code":"UC","verification_url":"https://v","expires_in":)") +
        expires + R"(,"interval":0})";
    svc.polls = {{200, R"({"token":"never"})"}};
    config::Config cfg;
    cfg.APIBase = svc.srv.url();
    int started = 0;
    Status s = connect(Context::Background(), cfg, "cli",
                       [&](const api::DeviceStart& d) {
                         ++started;
                         EXPECT_EQ(d.UserCode, "UC");
                       },
                       {});
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().text(), "the code expired before it was approved");
    EXPECT_EQ(started, 1);
    EXPECT_EQ(svc.pollCount(), 0u);
    EXPECT_EQ(cfg.Token, "");
  }
}

// A failed start request (here a path the service does not serve) returns the HTTP status as the
// error and never calls the start callback.
TEST_F(ConnectTest, FailedStartCallsNothing) {
  DeviceService svc;
  config::Config cfg;
  cfg.APIBase = svc.srv.url() + "/missing";
  bool started = false;
  Status s = connect(Context::Background(), cfg, "cli",
                     [&](const api::DeviceStart&) { started = true; }, {});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text(), "HTTP 404");
  EXPECT_FALSE(started);
}

// Interval 0 is raised to three seconds, so a cancel arriving after 100 ms falls inside the first
// wait; connect then returns Canceled without sending a poll.
TEST_F(ConnectTest, CancelDuringTheWaitEndsAtOnceWithoutAPoll) {
  DeviceService svc;
  svc.start =
      R"({"device_code":"dc","user_code":"UC","verification_url":"https://v","expires_in":600,"interval":0})";
  svc.polls = {{400, kPending}};
  config::Config cfg;
  cfg.APIBase = svc.srv.url();
  Context ctx = Context::Background().WithCancel();
  Status s = connect(ctx, cfg, "desktop",
                     [&](const api::DeviceStart&) {
                       // The detached thread holds a copy of the context, and cancelling that copy
                       // ends connect's wait.
                       std::thread([ctx] {
                         std::this_thread::sleep_for(std::chrono::milliseconds(100));
                         ctx.Cancel();
                       }).detach();
                     },
                     {});
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().Is(Canceled()));
  EXPECT_EQ(svc.pollCount(), 0u);
}

// One pending answer followed by a token: the pending callback sees "pending" once, the new token
// replaces the old, and the old user is cleared because the answer carries none. The reloaded file
// holds the same token and API base.
TEST_F(ConnectTest, PendingThenApprovedStoresAndSavesThroughTheGuard) {
  DeviceService svc;
  svc.start =
      R"({"device_code":"dc","user_code":"UC","verification_url":"https://v","expires_in":600,"interval":1})";
  // The answer has no user: an earlier profile must not survive the new token.
  svc.polls = {{400, kPending}, {200, R"({"token":"fresh","app":{"id":"a"}})"}};
  config::Config cfg;
  cfg.APIBase = svc.srv.url();
  cfg.Token = "old";
  cfg.User = config::User{};
  cfg.User->FullName = "Old";
  std::vector<std::string> pendings;
  std::mutex mu;
  int guarded = 0;
  // The guard wraps the flow's settings work; counting its calls shows how many times connect goes
  // through it.
  api::Guard guard = [&](const std::function<void()>& fn) {
    std::lock_guard lock(mu);
    ++guarded;
    fn();
  };
  Status s = connect(
      Context::Background(), cfg, "desktop", {},
      [&](std::string_view p) { pendings.emplace_back(p); }, guard);
  ASSERT_TRUE(s) << s.error().text();
  EXPECT_EQ(pendings, std::vector<std::string>{"pending"});
  EXPECT_EQ(cfg.Token, "fresh");
  EXPECT_FALSE(cfg.User);
  auto saved = config::Load();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->Token, "fresh");
  EXPECT_FALSE(saved->User);
  EXPECT_EQ(saved->APIBase, svc.srv.url());
  // Locale at New, one read per request (start and two polls), the store step.
  EXPECT_EQ(guarded, 5);
  // An interval below three seconds is raised to three.
  ASSERT_EQ(svc.pollTimes.size(), 2u);
  // Interval 1 is raised to three seconds, so both the wait after the start and the gap between
  // polls are about three seconds; 2900 ms leaves room for timer slack.
  EXPECT_GE(svc.pollTimes[0] - svc.startTime, std::chrono::milliseconds(2900));
  EXPECT_GE(svc.pollTimes[1] - svc.pollTimes[0], std::chrono::milliseconds(2900));
}

// A non-pending failure ends the flow after a single poll. The error text and its code come from
// the answer's body, and the existing token is kept.
TEST_F(ConnectTest, OtherPollFailuresEndTheFlowUnchanged) {
  DeviceService svc;
  svc.start =
      R"({"device_code":"dc","user_code":"UC","verification_url":"https://v","expires_in":600,"interval":0})";
  svc.polls = {{410, R"({"code":"connect_denied","error":"The request was denied."})"}};
  config::Config cfg;
  cfg.APIBase = svc.srv.url();
  cfg.Token = "keep";
  Status s = connect(Context::Background(), cfg, "cli", {}, {});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text(), "The request was denied.");
  EXPECT_EQ(api::CodeOf(s.error()), "connect_denied");
  EXPECT_EQ(cfg.Token, "keep");
  EXPECT_EQ(svc.pollCount(), 1u);
}

// cmdLogin prints the code block, opens the address with the BROWSER command and then waits. Here
// expires_in 0 ends the wait at once with the expiry error.
TEST_F(ConnectTest, LoginPrintsTheCodeBlockAndOpensTheAddress) {
  DeviceService svc;
  svc.start =
      R"({"device_code":"dc","user_code":"WXYZ-1234","verification_url":"https://site.test/connect?c=WXYZ","expires_in":0,"interval":5})";
  svc.polls = {{200, "{}"}};
  // A stand-in browser that writes down what it was asked to open.
  auto opened = dir_ / "opened";
  auto script = dir_ / "browser.sh";
  {
    // The script writes each argument followed by | to a temporary name and then renames it, so
    // the test never reads a half-written file.
    std::ofstream f(script);
    f << "#!/bin/sh\nprintf '%s|' \"$@\" > " << opened.string() << ".tmp && mv " << opened.string()
      << ".tmp " << opened.string() << "\n";
  }
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  ::setenv("BROWSER", script.c_str(), 1);
  config::Config cfg;
  cfg.APIBase = svc.srv.url();
  std::ostringstream out;
  Status s = cmdLogin(cfg, "cli", out);
  ::unsetenv("BROWSER");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text(), "the code expired before it was approved");
  EXPECT_EQ(out.str(),
            "\n  Code: WXYZ-1234\n  Approve at: https://site.test/connect?c=WXYZ\n\n  Waiting for "
            "approval\u2026\n");
  // The browser command runs without being waited for, so the test polls up to 200 times at 10 ms
  // intervals, about two seconds, for the file.
  for (int i = 0; i < 200 && !std::filesystem::exists(opened); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream f(opened);
  std::string args((std::istreambuf_iterator<char>(f)), {});
  // The whole address, query included, arrives as a single argument.
  EXPECT_EQ(args, "https://site.test/connect?c=WXYZ|");
}

}  // namespace
}  // namespace velquor::desktop
