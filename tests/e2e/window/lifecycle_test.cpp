// How a run ends and what it opens on the way: the open route's address
// rule, quit, and the idle stop, which only admitted API calls and a running
// upload hold off.
#include "e2e/upload/photos.h"
#include "harness.h"
#include "photos.h"

namespace velquor::wintest {
namespace {

// Hands the recorder's script to the launch options as the browser command, so each opener call
// lands in browser_, where Opened() reads it back.
class OpenRoute : public WindowTest {
 protected:
  OpenRoute() { options_.browser = browser_.script(); }
  // What the default-browser opener was asked to open (the app window's
  // start has more than one argument).
  std::vector<std::string> Opened() {
    std::vector<std::string> out;
    for (const auto& call : browser_.Calls()) {
      // Calls with exactly one argument are the opener's; any call with more is skipped.
      if (call.size() == 1) out.push_back(call[0]);
    }
    // Opens can arrive in any order, so the list is sorted to compare it with the sorted expected
    // list.
    std::sort(out.begin(), out.end());
    return out;
  }
  Recorder browser_;
};

TEST_F(OpenRoute, OpensOnlySiteAndHttpsAddresses) {
  // Each body breaks the rule in one way: a plain-http or upper-case scheme, a script or file
  // scheme, a leading space, an empty or non-string url, the wrong key, a bare string that is not
  // JSON, a cut-off object, and an empty body.
  const std::vector<std::string> refused_bodies = {
      Json{{"url", "http://example.test/"}}.dump(),
      Json{{"url", "HTTPS://example.test/"}}.dump(),
      Json{{"url", "javascript:alert(1)"}}.dump(),
      Json{{"url", "file:///etc/passwd"}}.dump(),
      Json{{"url", " https://example.test/"}}.dump(),
      Json{{"url", ""}}.dump(),
      Json{{"url", 5}}.dump(),
      Json{{"link", "https://example.test/"}}.dump(),
      "https://example.test/",
      "{",
      "",
  };
  for (const std::string& body : refused_bodies) {
    // A refused address still gets 200 with kOk, so the refusal is visible only in what the opener
    // records, not in the reply.
    Reply r = api().Post("/api/open", body);
    EXPECT_EQ(r.status, 200) << body;
    EXPECT_EQ(r.body, kOk) << body;
  }
  // The last address has a space and angle brackets; because the final check compares the exact
  // strings, it shows an https address is opened as given, with no rewriting of its characters.
  const std::vector<std::string> allowed = {
      site() + "/contests/light",
      site(),
      "https://example.test/a b?c=<d>",
  };
  for (const std::string& url : allowed) {
    // The extra "other" field is present to show that unknown fields do not cause a refusal.
    Reply r = api().PostJSON("/api/open", {{"url", url}, {"other", 1}});
    EXPECT_EQ(r.status, 200) << url;
    EXPECT_EQ(r.body, kOk) << url;
  }
  std::vector<std::string> want = allowed;
  std::sort(want.begin(), want.end());
  // Opens happen apart from the reply, so this polls up to 10 s until at least as many calls as
  // allowed addresses were recorded.
  ASSERT_TRUE(WaitUntil([&] { return Opened().size() >= want.size(); }, std::chrono::seconds(10)))
      << "opened: " << Opened().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a late refused one would show
  // Exact equality catches both a refused address that got opened and an allowed one opened twice.
  EXPECT_EQ(Opened(), want);
}

class Quit : public WindowTest {};

TEST_F(Quit, StopsTheProcessAndRemovesTheTemporaryFolder) {
  // Staging one photo puts a file in the per-run folder, so its removal on quit can be observed.
  ASSERT_EQ(PostFiles(api(), {{"a.jpg", velquor::testing::MakeJPEG(64, 48)}}).status, 200);
  const auto temp = win().TempDir();
  ASSERT_TRUE(temp) << "a per-run folder in TMPDIR";
  EXPECT_EQ(FilesUnder(*temp).size(), 1u);

  Reply r = api().Post("/api/quit");
  EXPECT_EQ(r.status, 200) << r;
  EXPECT_EQ(r.body, kOk);
  // An empty result means the process was still running after 10 s.
  const auto code = win().WaitExit(std::chrono::seconds(10));
  ASSERT_TRUE(code) << "still running after quit";
  EXPECT_EQ(*code, 0) << win().Stderr();
  EXPECT_FALSE(fs::exists(*temp));
  // TmpRoot is the whole TMPDIR the process was given; it must be empty, not only free of the
  // run's own folder.
  EXPECT_TRUE(fs::is_empty(win().TmpRoot())) << "nothing else left in TMPDIR";
  // Stdout must be exactly the address line, so quitting prints nothing more.
  EXPECT_EQ(win().Stdout(), win().address_line());
}

// A short idle limit so each case takes seconds, not minutes.
class IdleStop : public WindowTest {
 protected:
  // A 1 s idle limit, so each case's 3 s loop of calls spans three idle periods.
  IdleStop() {
    options_.idle_ms = 1000;
    options_.watchdog_ms = 100;
  }
};

TEST_F(IdleStop, OnlyAdmittedApiCallsKeepTheServiceAlive) {
  using Call = std::function<Reply(WindowProcess&)>;
  struct Case {
    std::string name;
    Call call;
    bool keeps_alive;
  };
  // keyed sends the key in the X-Velquor-Key header; bare sends only Host and, when asked, appends
  // the key to the path, which is why the "?k=" and "&k=" paths end open.
  const auto keyed = [](const std::string& path) {
    return [path](WindowProcess& w) {
      return Raw(w.port(), "GET", path, {"Host: " + w.host(), "X-Velquor-Key: " + w.key()});
    };
  };
  const auto bare = [](const std::string& path, bool with_key_in_query) {
    return [path, with_key_in_query](WindowProcess& w) {
      return Raw(w.port(), "GET", path + (with_key_in_query ? w.key() : ""), {"Host: " + w.host()});
    };
  };
  // Only API paths that carry the key, in the header or in the query, and even one answered with
  // 404, count as activity; the page, an asset and a keyless API call do not.
  const Case cases[] = {
      {"nothing at all", nullptr, false},
      {"the state", keyed("/api/state"), true},
      {"an unknown API path with the key (404)", keyed("/api/nothing"), true},
      {"the preview with the key in the query", bare("/api/preview?id=f1&k=", true), true},
      {"the page", bare("/?k=", true), false},
      {"an asset", bare("/assets/logo.png", false), false},
      {"the state without the key", bare("/api/state", false), false},
  };
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case after the first needs a new process, because the previous case ended with the
    // process stopped.
    if (!first) {
      win_.reset();
      Launch();
    }
    first = false;
    const auto temp = win().TempDir();
    ASSERT_TRUE(temp);
    const auto t0 = std::chrono::steady_clock::now();
    // Sends the call every 200 ms for up to 3 s and leaves early once the process exits, so a case
    // that does not keep it alive has stopped by the check below.
    while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(3) && win().Running()) {
      if (c.call) c.call(win());
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(win().Running(), c.keeps_alive);
    // Kept-alive cases must still stop on their own within 10 s after the calls end, and every
    // case must exit with 0.
    const auto code = win().WaitExit(std::chrono::seconds(10));
    ASSERT_TRUE(code) << "no idle stop once the calls ended";
    EXPECT_EQ(*code, 0) << win().Stderr();
    std::printf("[ figures  ] %s: stopped %.1f s after the start of the case\n", c.name.c_str(),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    EXPECT_FALSE(fs::exists(*temp)) << "the temporary folder goes with the stop";
  }
}

// Signed in so the upload is accepted, with the same 1 s idle limit as IdleStop.
class IdleDuringJob : public SignedInWindowTest {
 protected:
  IdleDuringJob() {
    options_.idle_ms = 1000;
    options_.watchdog_ms = 100;
  }
};

TEST_F(IdleDuringJob, ARunningUploadHoldsOffTheIdleStop) {
  Reply staged = PostFiles(api(), {{"slow.jpg", CameraJPEG(320, 240, "Velq")}});
  ASSERT_EQ(staged.status, 200) << staged;
  const std::string id = staged.json()[0].value("id", "");
  // Each storage PUT (file and three renditions) waits a while.
  ASSERT_TRUE(stand_in().Fault({{"route", "/storage/*"}, {"kind", "delay"}, {"delay_ms", 1500}}));
  Reply up = api().PostJSON("/api/upload", {{"kind", "contest"},
                                            {"contest_id", "c_light"},
                                            {"category_id", "cat_open"},
                                            {"items", {{{"id", id}, {"title", "Slow"}}}}});
  ASSERT_EQ(up.status, 200) << up;
  const auto t0 = std::chrono::steady_clock::now();

  // No calls are made for 4 s, four times the idle limit, so a running process here can only be
  // held by the job.
  std::this_thread::sleep_for(std::chrono::seconds(4));
  EXPECT_TRUE(win().Running()) << "stopped while the job ran";
  const auto code = win().WaitExit(std::chrono::seconds(60));
  ASSERT_TRUE(code) << "no stop after the job";
  std::printf("[ figures  ] stopped %.1f s after the upload started\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  // A single confirm that answered 200 shows the job finished before the process stopped, rather
  // than being cut off by the stop.
  auto confirms = stand_in().RequestsTo("/api/v1/submissions/confirm");
  ASSERT_EQ(confirms.size(), 1u) << "the job reached its end before the stop";
  EXPECT_EQ(confirms[0].value("status", 0), 200);
}

}  // namespace
}  // namespace velquor::wintest
