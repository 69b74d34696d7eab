/*
 * Runs the desktop binary as a child process against a StandIn service, with a settings folder and
 * environment set per test so that its output can be compared byte for byte. A shell script set as
 * BROWSER writes the address it is given into a file the test reads. The tests cover a login that
 * sits through pending polls until the code is approved on the service, a code that expires before
 * any poll, and the targets listing in two locales together with its HTTP and not-connected
 * failures.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "base/json_read.h"
#include "support/run_process.h"
#include "support/stand_in.h"

namespace velquor::e2e {
namespace {

namespace fs = std::filesystem;
using testing::RunProcess;
using testing::StandIn;

// A settings folder of its own for each test, and a stand-in browser that
// writes down the address it was asked to open.
class TerminalE2E : public ::testing::Test {
 protected:
  // The folder name carries the process ID and the test name, so concurrent runs and tests never
  // share settings; leftovers of an earlier run are removed first.
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("velquor-api-e2e-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "velquor");
    browser_ = dir_ / "browser.sh";
    // The script writes to opened.tmp and then renames it, so once "opened" exists it holds the
    // whole address and Opened never reads a half-written file.
    std::ofstream(browser_) << "#!/bin/sh\nprintf '%s' \"$1\" > " << (dir_ / "opened.tmp").string()
                            << " && mv " << (dir_ / "opened.tmp").string() << " "
                            << (dir_ / "opened").string() << "\n";
    // Owner read, write and execute, so that the binary can run the script.
    fs::permissions(browser_, fs::perms::owner_all);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void WriteSettings(const std::string& text) {
    std::ofstream(dir_ / "velquor" / "desktop.json") << text;
  }
  std::string ReadFile(const fs::path& p) {
    std::ifstream f(p);
    return std::string((std::istreambuf_iterator<char>(f)), {});
  }
  // XDG_CONFIG_HOME puts the settings at dir_/velquor/desktop.json; a fixed TZ and LANG keep times
  // and words in the output the same on every machine.
  testing::ProcessResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), VELQUOR_DESKTOP_PATH);
    return RunProcess(args, {{"XDG_CONFIG_HOME", dir_.string()},
                             {"BROWSER", browser_.string()},
                             {"TZ", "UTC-3"},
                             {"LANG", "C"},
                             {"LC_ALL", "\x01unset"},
                             {"LC_MESSAGES", "\x01unset"}});
  }
  // Waits at most 300 × 10 ms = 3 s for the script; if the file never appears it returns an empty
  // string, which fails the comparison.
  std::string Opened() {
    for (int i = 0; i < 300 && !fs::exists(dir_ / "opened"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ReadFile(dir_ / "opened");
  }

  fs::path dir_;
  fs::path browser_;
};

// The exact standard output of login, ending at the wait line with an ellipsis character; nothing
// is printed after approval.
std::string CodeBlock(const std::string& code, const std::string& url) {
  return "\n  Code: " + code + "\n  Approve at: " + url + "\n\n  Waiting for approval\u2026\n";
}

// Login runs on another thread because it blocks while polling until the test approves the code;
// the extra "ignored" argument must not change that.
TEST_F(TerminalE2E, LoginWaitsThroughPendingUntilTheApprovalPageApproves) {
  auto svc = StandIn::Start({"--interval", "1"});
  ASSERT_TRUE(svc) << svc.error();
  const std::string base = svc->base();
  WriteSettings(R"({"api_base":")" + base + R"(","site_base":")" + base + R"(","locale":"en"})");
  auto login = std::async(std::launch::async, [&] { return Run({"login", "ignored"}); });

  // Approve on the page only once a poll has been answered "pending".
  std::string code;
  // Up to 200 × 100 ms = 20 s. Token polls answered 400 count as pending; only after one has been
  // seen is the service state read for a pending device's user code, so the test proves the client
  // keeps polling through pending rather than being approved before its first poll.
  for (int i = 0; i < 200 && code.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int pending = 0;
    for (const auto& r : svc->Requests()) {
      if (r["path"] == "/api/v1/connect/device/token" && r["status"] == 400) ++pending;
    }
    if (pending == 0) continue;
    const json::Value state = svc->State();
    for (const auto& [id, d] : state["devices"].items()) {
      if (d["status"] == "pending") code = d["user_code"];
    }
  }
  ASSERT_FALSE(code.empty());
  ASSERT_TRUE(svc->Approve(code));

  // Blocks until the process exits after the approval.
  auto res = login.get();
  EXPECT_EQ(res.exit_code, 0) << res.err;
  EXPECT_EQ(res.err, "");
  EXPECT_EQ(res.out, CodeBlock(code, base + "/connect"));
  EXPECT_EQ(Opened(), base + "/connect");

  auto saved = json::Parse(ReadFile(dir_ / "velquor" / "desktop.json"));
  ASSERT_TRUE(saved);
  EXPECT_FALSE((*saved).value("token", "").empty());
  ASSERT_TRUE((*saved).contains("user"));
  EXPECT_FALSE((*saved)["user"].value("id", "").empty());
  // Saving the token and user keeps the api_base that was already in the file.
  EXPECT_EQ((*saved).value("api_base", ""), base);

  // The token works: targets now lists the catalogue.
  auto targets = Run({"targets"});
  EXPECT_EQ(targets.exit_code, 0) << targets.err;
  EXPECT_TRUE(targets.out.starts_with("Signed in as ")) << targets.out;
}

// A code lifetime of zero makes the code expire before the first poll, so no token request is
// sent, the exit status is 1, and the settings file stays exactly as written.
TEST_F(TerminalE2E, LoginWithACodeThatExpiresAtOnce) {
  auto svc = StandIn::Start({"--code-ttl", "0"});
  ASSERT_TRUE(svc) << svc.error();
  WriteSettings(R"({"api_base":")" + svc->base() + R"("})");
  auto res = Run({"login"});
  EXPECT_EQ(res.exit_code, 1);
  EXPECT_EQ(res.err, "velquor: the code expired before it was approved\n");
  ASSERT_TRUE(res.out.starts_with("\n  Code: ")) << res.out;
  // The prefix "\n  Code: " is 9 characters (newline, two spaces, "Code:", space), and the user
  // code after it is 8.
  const std::string code = res.out.substr(9, 8);
  EXPECT_EQ(res.out, CodeBlock(code, svc->base() + "/connect"));
  int polls = 0;
  for (const auto& r : svc->Requests()) polls += r["path"] == "/api/v1/connect/device/token";
  EXPECT_EQ(polls, 0);
  EXPECT_EQ(ReadFile(dir_ / "velquor" / "desktop.json"),
            R"({"api_base":")" + svc->base() + R"("})");
}

// The catalogue exercises the fallbacks: in "en" an empty English name or title falls back to the
// Turkish one, a non-empty "unsupported" adds a note, and a null submission end drops the "until"
// part. The surrounding lines stay in English in both locales.
TEST_F(TerminalE2E, TargetsPrintsTheCatalogueByteForByte) {
  const fs::path catalogue = dir_ / "catalogue.json";
  std::ofstream(catalogue) << R"({
 "user": {"id": "u_7", "full_name": "Ada Kaya", "email": "ada@example.test"},
 "contests": [
  {"id": "c1", "slug": "spring", "title_tr": "Bahar", "title_en": "Spring", "edition": "2099",
   "submission_start": "2020-01-01T00:00:00Z", "submission_end": "2099-03-07T17:59:00-03:00",
   "categories": [
    {"id": "k1", "name_tr": "Doğa", "name_en": "Nature", "max_photos": 4,
     "themes": [{"id": "t1", "name_tr": "Su", "name_en": "Water", "max_photos": 2},
                {"id": "t2", "name_tr": "Kent", "name_en": "", "max_photos": 1}],
     "unsupported": ""},
    {"id": "k2", "name_tr": "Baskı", "name_en": "Print", "max_photos": 2,
     "unsupported": "prints are judged on paper"}]},
  {"id": "c2", "slug": "always", "title_tr": "Her Zaman", "title_en": "", "edition": "",
   "submission_start": "2020-01-01T00:00:00Z", "submission_end": null, "categories": []}],
 "daily": {"challenge_id": "d1", "date": "2099-03-07", "title_tr": "Gölgeler", "title_en": "Shadows"}
})";
  auto svc = StandIn::StartSignedIn({"--catalogue", catalogue.string()});
  ASSERT_TRUE(svc) << svc.error();
  const std::string token = svc->token();
  ASSERT_FALSE(token.empty());

  // The end time 17:59 at offset -03:00 is 20:59 UTC; TZ "UTC-3" in POSIX notation lies three
  // hours east of UTC, so the end prints as 23:59.
  struct Case {
    const char* locale;
    std::string want;
  } cases[] = {
      {"en",
       "Signed in as Ada Kaya <ada@example.test>\n\n"
       "Daily theme 2099-03-07 \u2014 Shadows (open)\n\n"
       "Spring  [spring]  until 07 Mar 23:59\n"
       "    - Nature  0/4\n"
       "        \u00b7 Water  0/2\n"
       "        \u00b7 Kent  0/1\n"
       "    - Print  0/2  (not from desktop: prints are judged on paper)\n"
       "Her Zaman  [always]\n"},
      {"tr",
       "Signed in as Ada Kaya <ada@example.test>\n\n"
       "Daily theme 2099-03-07 \u2014 G\u00f6lgeler (open)\n\n"
       "Bahar  [spring]  until 07 Mar 23:59\n"
       "    - Do\u011fa  0/4\n"
       "        \u00b7 Su  0/2\n"
       "        \u00b7 Kent  0/1\n"
       "    - Bask\u0131  0/2  (not from desktop: prints are judged on paper)\n"
       "Her Zaman  [always]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    WriteSettings(R"({"api_base":")" + svc->base() + R"(","token":")" + token + R"(","locale":")" +
                  c.locale + R"("})");
    // The unknown extra argument after targets is ignored, not an error.
    auto res = Run({"targets", "--ignored"});
    EXPECT_EQ(res.exit_code, 0) << res.err;
    EXPECT_EQ(res.err, "");
    EXPECT_EQ(res.out, c.want);
  }

  // A single HTML error answer gives exit 1, nothing on standard output, and the bare "HTTP 502"
  // text on standard error.
  ASSERT_TRUE(svc->Fault({{"route", "/api/v1/connect/targets"}, {"kind", "html"}, {"times", 1}}));
  auto failed = Run({"targets"});
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err, "velquor: HTTP 502\n");

  // Without a token the command refuses before contacting the service, so the cleared log stays
  // empty.
  WriteSettings(R"({"api_base":")" + svc->base() + R"("})");
  svc->ClearRequests();
  auto notConnected = Run({"targets"});
  EXPECT_EQ(notConnected.exit_code, 1);
  EXPECT_EQ(notConnected.out, "");
  EXPECT_EQ(notConnected.err, "velquor: not connected \u2014 run: velquor-desktop login\n");
  EXPECT_EQ(svc->Requests().size(), 0u);
}

}  // namespace
}  // namespace velquor::e2e
