// State survives a restart with the same data folder; the signing secret
// belongs to the folder.
#include <filesystem>
#include <fstream>

#include "harness.h"

namespace velquor::devtest {
namespace {

// Tests what the service keeps in its --data folder across a restart, and what it refuses at
// start. FreshDir gives each test an emptied folder under the test temp dir. The restart test
// fills one service, stops it, and starts another on the same folder; it then checks the token,
// counts, stored bytes and signed addresses, and shows that a second folder refuses those
// addresses. A damaged state file or a non-loopback listen address makes Start fail.
std::string FreshDir(const std::string& name) {
  const std::string dir = ::testing::TempDir() + "/devservice-" + name;
  std::filesystem::remove_all(dir);
  return dir;
}

TEST(Persistence, TokensCountsAndAddressesSurviveARestart) {
  const std::string dir = FreshDir("restart");
  const std::string file = FakeJPEG(3000, 2000);
  std::string token;
  Json pending_slot, confirmed_slot;
  {
    // The enclosing scope ends this first service before the second one starts on the same folder.
    START_SIGNED_IN(svc, {"--auto-approve", "1", "--data", dir});
    Api api(svc);
    token = svc.token();
    confirmed_slot = InitAndStore(api, InitBody(file), file);
    ASSERT_EQ(api.PostJSON("/api/v1/submissions/confirm",
                           {{"submission_id", confirmed_slot["submission_id"]}})
                  .status,
              200);
    // This submission is left pending so that its signed upload addresses can be used after the
    // restart.
    pending_slot = api.PostJSON("/api/v1/submissions/init", InitBody(file)).json();
    // Stop reports the service's exit status, and 0 is expected.
    EXPECT_EQ(svc.Stop(), 0) << "a clean stop on SIGTERM";
  }
  EXPECT_TRUE(std::filesystem::exists(dir + "/state.json"));

  // Started without --auto-approve: the old token is reused instead of signing in again.
  START_DEVSERVICE(svc, {"--data", dir});
  Api api(svc.base());
  api.token = token;
  Reply targets = api.Get("/api/v1/connect/targets");
  ASSERT_EQ(targets.status, 200) << "the token is still valid";
  EXPECT_EQ(FindInTargets(targets.json(), "c_light", "cat_open")["uploaded"], 1);

  // The stored bytes are still there.
  const std::string id = confirmed_slot["submission_id"];
  EXPECT_EQ(api.Get("/media/submissions/" + id + "/file").body, file);

  // An address handed out before the restart still works (the port changed,
  // the path and signature did not).
  auto path_of = [](const std::string& url) { return url.substr(url.find("/storage/")); };
  EXPECT_EQ(api.Put(path_of(pending_slot["upload_url"]), file, "image/jpeg").status, 200);
  EXPECT_EQ(
      api.Put(path_of(pending_slot["thumbnail_upload_url"]), FakeJPEG(1, 1), "image/jpeg").status,
      200);
  EXPECT_EQ(
      api.Put(path_of(pending_slot["display_upload_url"]), FakeJPEG(1, 1), "image/jpeg").status,
      200);
  // The pending submission confirms with the file, thumbnail and display renditions stored; mid
  // was never uploaded here.
  EXPECT_EQ(api.PostJSON("/api/v1/submissions/confirm",
                         {{"submission_id", pending_slot["submission_id"]}})
                .status,
            200);
  EXPECT_EQ(
      FindInTargets(api.Get("/api/v1/connect/targets").json(), "c_light", "cat_open")["uploaded"],
      2);

  // Another data folder has another secret: the same address is refused there.
  START_DEVSERVICE(other, {"--data", FreshDir("other")});
  Api elsewhere(other.base());
  Reply refused = elsewhere.Put(path_of(pending_slot["mid_upload_url"]), file, "image/jpeg");
  // The mid address was never used before, so the refusal concerns the signature alone.
  EXPECT_EQ(refused.code(), "signature_mismatch");
}

TEST(Persistence, ADamagedStateFileStopsTheStart) {
  const std::string dir = FreshDir("damaged");
  std::filesystem::create_directories(dir);
  // First a truncated JSON document, then well-formed JSON whose user_id has the wrong type; both
  // must fail the start.
  std::ofstream(dir + "/state.json") << "{\"tokens\": ";
  EXPECT_FALSE(StandIn::Start({"--data", dir}));
  std::ofstream(dir + "/state.json") << "{\"tokens\": {\"t\": {\"user_id\": 5}}}";
  EXPECT_FALSE(StandIn::Start({"--data", dir}));
}

TEST(Startup, RefusesEveryAddressButLoopback) {
  // A wildcard address, a LAN address, a host name, the IPv6 any-address, another loopback
  // address, a missing port and a port above 65535 are all refused.
  for (const char* listen : {"0.0.0.0:0", "192.168.1.10:8080", "example.com:80", "[::]:0",
                             "127.0.0.2:0", "127.0.0.1", "127.0.0.1:70000"}) {
    SCOPED_TRACE(listen);
    EXPECT_FALSE(StandIn::Start({"--listen", listen}));
  }
  START_DEVSERVICE(svc, {"--listen", "localhost:0"});
  EXPECT_TRUE(svc.base().starts_with("http://127.0.0.1:"));
}

}  // namespace
}  // namespace velquor::devtest
