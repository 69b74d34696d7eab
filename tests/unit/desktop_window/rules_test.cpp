/*
 * Tests the window GUI's handlers as free functions over a Gui object. They cover naming copied
 * files, mapping errors to HTTP answers, rendering state and the staged list as JSON, deciding
 * which URLs may be opened, staging files in parallel, starting uploads and idle detection. The
 * GuiTest fixture points the site at a local address and the folder at a path that does not exist.
 * It fills the staged map and order list directly, so tests set state without going through the
 * handlers. Most checks compare exact JSON strings, so member order and escaping are part of what
 * is tested.
 */
#include <gtest/gtest.h>

#include <thread>

#include "desktop/window/gui.h"
#include "platform/platform.h"

namespace velquor::desktop::window {
namespace {

using namespace std::chrono_literals;

// cfg must be declared before g, because members are built in declaration order and g is built
// from cfg.
struct GuiTest : ::testing::Test {
  config::Config cfg = withSite("http://127.0.0.1:9");
  Gui g{cfg, std::string(32, 'a'), "/nonexistent"};

  static config::Config withSite(std::string site) {
    config::Config c;
    c.SiteBase = std::move(site);
    return c;
  }
  static upload::Inspection inspection(std::string name, std::string unusable = {}) {
    upload::Inspection ins;
    ins.Name = std::move(name);
    ins.Unusable = std::move(unusable);
    return ins;
  }

  // Writes both the id-keyed map and the order list, the two structures removeStaged is checked to
  // update together; filling only one would make the views disagree.
  void put(const std::string& id, upload::Inspection ins, std::string path = "/p") {
    auto f = std::make_shared<StagedFile>();
    f->ID = id;
    f->Path = std::move(path);
    f->Ins = std::move(ins);
    g.staged[id] = f;
    g.order.push_back(id);
  }
};

// copyName puts the number and a dash first, then keeps only the last path component, splitting on
// either slash and dropping a drive prefix. NUL, control bytes and <>"|?*: become underscores,
// while non-ASCII letters pass through. Example: the 9-byte "a\0b\x01\n.jpg" gives 7-a_b__.jpg. A
// bare ".." stays as a name, and "dir/" leaves only the prefix.
TEST(CopyName, AlwaysOneNameInsideTheFolder) {
  struct Case {
    std::string part;
    std::string want;
  } cases[] = {
      {"photo.jpg", "7-photo.jpg"},
      {"../x.jpg", "7-x.jpg"},
      {"..\\x.jpg", "7-x.jpg"},
      {"/etc/x.jpg", "7-x.jpg"},
      {"C:\\x.jpg", "7-x.jpg"},
      {"dir/", "7-"},
      {"..", "7-.."},
      {std::string("a\0b\x01\n.jpg", 9), "7-a_b__.jpg"},
      {"<b>\"x\"|?*:.jpg", "7-_b__x_____.jpg"},
      {"Gün batımı.jpg", "7-Gün batımı.jpg"},
  };
  for (const Case& c : cases) EXPECT_EQ(copyName(7, c.part), c.want) << c.part;

  // The whole result is capped at 255 bytes, and the number prefix is kept at the front.
  const std::string longName = copyName(1, std::string(1000, 'x') + ".jpg");
  EXPECT_LE(longName.size(), 255u);
  EXPECT_TRUE(longName.starts_with("1-xxx"));
  // A long name of two-byte letters is cut between letters, never inside one.
  std::string turkish;
  for (int i = 0; i < 500; ++i) turkish += "ğ";
  const std::string cut = copyName(1, turkish);
  // Each ğ is two bytes in UTF-8 and "1-" is two bytes, so an odd remainder would mean a letter
  // was split.
  EXPECT_EQ((cut.size() - 2) % 2, 0u);
  EXPECT_LE(cut.size(), 255u);
}

TEST(ErrorAnswer, OnlyTheServicesOwnFailureIs502) {
  const Error svc = Error::WithPayload(
      "Back soon", api::Error{.Status = 503, .Code = "maintenance", .Message = "Back <soon>"});
  auto direct = errorAnswer(svc);
  EXPECT_EQ(direct.status, 502);
  EXPECT_EQ(direct.json, R"({"error":"Back \u003csoon\u003e","code":"maintenance","status":503})");
  auto wrapped = errorAnswer(Wrap("could not load: ", svc));
  EXPECT_EQ(wrapped.status, 500);
  EXPECT_EQ(wrapped.json, R"({"error":"could not load: Back soon"})");
  auto plain = errorAnswer(Error("network down"));
  EXPECT_EQ(plain.status, 500);
  EXPECT_EQ(plain.json, R"({"error":"network down"})");
}

// The user is set in cfg after g is built, and stateJSON reflects it. Logout then runs while a
// connect attempt is pending: it must cancel that attempt's context, report the user as null and
// reset connect to idle.
TEST_F(GuiTest, StateBeforeAnythingAndAfterLogout) {
  cfg.Token = "t";
  cfg.User = config::User{};
  cfg.User->ID = "u1";
  cfg.User->FullName = "Ayşe";
  cfg.User->Email = "a@b.c";
  const std::string before = stateJSON(g);
  EXPECT_NE(before.find(R"("connected":true,"user":{"id":"u1","full_name":"Ayşe")"),
            std::string::npos)
      << before;
  EXPECT_TRUE(before.ends_with(R"("site":"http://127.0.0.1:9","connect":{"status":""}})"))
      << before;

  const Context attempt = Context::Background().WithCancel();
  g.connect.Status = "pending";
  g.connect.Code = "ABCDEFGH";
  g.connect.cancel = attempt;
  // Saving fails (no configuration folder is needed for the answer); the
  // settings in memory are cleared all the same.
  logout(g);
  EXPECT_TRUE(attempt.Done());
  const std::string after = stateJSON(g);
  EXPECT_NE(after.find(R"("connected":false,"user":null,"version":"1.0.0")"), std::string::npos)
      << after;
  EXPECT_TRUE(after.ends_with(R"("connect":{"status":"idle"}})")) << after;
}

TEST_F(GuiTest, OpenAllowsTheSiteAndHttpsOnly) {
  struct Case {
    std::string url;
    bool want;
  } cases[] = {
      {"http://127.0.0.1:9/contests/x", true},
      {"https://example.test/", true},
      {"http://127.0.0.1:90/", true},  // a byte-for-byte prefix, as specified
      {"http://evil.test/", false},
      {"file:///etc/passwd", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(openAllowed(g, c.url), c.want) << c.url;
  // openURL takes the url string member from a JSON body. It returns empty for text that is not
  // JSON and for a url that is not a string.
  EXPECT_EQ(openURL(R"({"url":"https://x.test","other":1})"), "https://x.test");
  EXPECT_EQ(openURL("not json"), "");
  EXPECT_EQ(openURL(R"({"url":5})"), "");
}

// The list follows order, not map order. Make is trimmed, so "  Canon " becomes Canon, and make
// and model are joined with a space. unusable, taken and software appear only when set, and
// preview follows whether Preview holds a value.
TEST_F(GuiTest, StagedListViews) {
  upload::Inspection makeOnly = inspection("a.jpg");
  makeOnly.Size = 10;
  makeOnly.Width = 4;
  makeOnly.Height = 3;
  makeOnly.Exif = exifx::Data{};
  makeOnly.Exif->HasExif = true;
  makeOnly.Exif->Make = "  Canon ";
  makeOnly.Preview = "jpeg";
  upload::Inspection unusable = inspection("b.txt", "invalid_file_type");
  upload::Inspection full = inspection("c.jpg");
  full.Exif = exifx::Data{};
  full.Exif->HasExif = true;
  full.Exif->DateTaken = "2026-01-02T03:04:05+03:00";
  full.Exif->Software = "Darkroom 5";
  full.Exif->Make = "NIKON";
  full.Exif->Model = "Z 8";
  EXPECT_EQ(stagedListJSON(g), "[]");
  put("f1", makeOnly);
  put("f2", unusable);
  put("f3", full);
  EXPECT_EQ(stagedListJSON(g),
            R"([{"id":"f1","name":"a.jpg","size":10,"width":4,"height":3,"has_exif":true,)"
            R"("camera":"Canon","preview":true},)"
            R"({"id":"f2","name":"b.txt","size":0,"width":0,"height":0,"has_exif":false,)"
            R"("unusable":"invalid_file_type","preview":false},)"
            R"({"id":"f3","name":"c.jpg","size":0,"width":0,"height":0,"has_exif":true,)"
            R"("camera":"NIKON Z 8","taken":"2026-01-02T03:04:05+03:00",)"
            R"("software":"Darkroom 5","preview":false}])");

  // Removing an unknown id changes nothing; removing f2 drops it from both the map and the order
  // list.
  removeStaged(g, "f2");
  removeStaged(g, "missing");
  EXPECT_EQ(g.order, (std::vector<std::string>{"f1", "f3"}));
  EXPECT_EQ(g.staged.count("f2"), 0u);
}

// stageAll runs 4 workers at once but must record the files in input order. Each later file must
// also get a numerically larger id.
TEST_F(GuiTest, StagingSideBySideKeepsTheOrderOfOneAfterAnother) {
  // Files that cannot be read: each is staged with the read error, in order.
  std::vector<ToStage> photos;
  for (int i = 0; i < 9; ++i) {
    photos.push_back({.path = "/nonexistent/" + std::to_string(i), .temp = false, .copyError = {}});
  }
  // This entry is a temporary copy that already failed, so its recorded problem is the copy error
  // rather than a read error, and its name comes from the path.
  photos.push_back({.path = "/nonexistent/cut.jpg", .temp = true, .copyError = "disk full"});
  stageAll(g, photos, 4);
  ASSERT_EQ(g.order.size(), photos.size());
  for (std::size_t i = 0; i < photos.size(); ++i) {
    const StagedFile& f = *g.staged.at(g.order[i]);
    EXPECT_EQ(f.Path, photos[i].path);
    if (i > 0) {
      // Ids are "f" and the nanoseconds: later ones are larger numbers.
      EXPECT_LT(std::stoll(g.order[i - 1].substr(1)), std::stoll(g.order[i].substr(1)));
    }
  }
  EXPECT_EQ(g.staged.at(g.order.back())->Ins.Unusable, "disk full");
  EXPECT_EQ(g.staged.at(g.order.back())->Ins.Name, "cut.jpg");
  EXPECT_FALSE(g.staged.at(g.order.front())->Ins.Unusable.empty());
}

// Four threads each draw 1000 values at once. The block closes only after every jthread has
// joined, so the sort sees all 4000 values, and no equal neighbours means all are distinct. The
// mutex guards only the vector, not uniqueNanos.
TEST_F(GuiTest, UniqueNanosNeverRepeat) {
  std::vector<std::int64_t> seen;
  std::mutex mu;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < 1000; ++i) {
          const auto n = g.uniqueNanos();
          std::lock_guard lock(mu);
          seen.push_back(n);
        }
      });
    }
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
}

// Malformed JSON and an items member of the wrong type both give 500 and leave job null. Once a
// job is set, a further request gets 409.
TEST_F(GuiTest, UploadRequestsThatStartNoJob) {
  EXPECT_EQ(progressJSON(g), R"({"running":false})");
  auto bad = startUpload(g, "{");
  EXPECT_EQ(bad.status, 500);
  EXPECT_NE(bad.json.find(R"({"error":")"), std::string::npos);
  auto wrongType = startUpload(g, R"({"items":"x"})");
  EXPECT_EQ(wrongType.status, 500);
  EXPECT_EQ(g.job, nullptr);

  g.job = std::make_shared<Job>();
  auto busy = startUpload(g, R"({"kind":"contest"})");
  EXPECT_EQ(busy.status, 409);
  EXPECT_EQ(busy.json, R"({"error":"an upload is already running"})");
}

// Unusable and unknown ids are accepted with 200, but the job has nothing to send and ends on its
// own. The loop polls every 10 ms, for up to about 2 seconds, until running turns false. The final
// progress has an empty items object, so neither id became an item.
TEST_F(GuiTest, AJobOfUnusableOrUnknownPhotosEndsAtOnce) {
  put("f1", inspection("b.txt", "invalid_file_type"));
  auto ok = startUpload(g, R"({"kind":"contest","slug":"s","items":[{"id":"f1"},{"id":"nope"}]})");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.json, R"({"ok":true})");
  for (int i = 0; i < 200 && progressJSON(g).find(R"("running":true)") != std::string::npos; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(progressJSON(g), R"({"running":false,"kind":"contest","items":{},"slug":"s"})");
}

// idleTooLong needs both conditions: the last ping is strictly older than idleLimit, and no job is
// running. A job whose Running is false counts as no job. Example: 91 s against a 90 s limit is
// idle, while exactly 90 s is not.
TEST_F(GuiTest, IdleOnlyWhenSilentAndNoJobRuns) {
  g.timing.idleLimit = 90s;
  const auto now = std::chrono::steady_clock::now();
  g.lastPing = now - 91s;
  EXPECT_TRUE(idleTooLong(g, now));
  g.lastPing = now - 90s;
  EXPECT_FALSE(idleTooLong(g, now));  // strictly more than the limit
  g.lastPing = now - 200s;
  g.job = std::make_shared<Job>();
  EXPECT_FALSE(idleTooLong(g, now));
  g.job->Running = false;
  EXPECT_TRUE(idleTooLong(g, now));
}

}  // namespace
}  // namespace velquor::desktop::window
