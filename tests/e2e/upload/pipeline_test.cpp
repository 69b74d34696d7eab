// The two upload pipelines driven in-process against the stand-in service:
// what reaches the service and its storage, the stages reported, and every
// failure path with the fault that causes it.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <regex>
#include <tuple>

#include "api/api.h"
#include "photos.h"
#include "platform/platform.h"
#include "support/stand_in.h"
#include "upload/pipeline.h"

namespace velquor {
namespace {

using testing::ExifFields;
using testing::StandIn;
using Step = std::pair<std::string, double>;
using Steps = std::vector<Step>;

// Progress may arrive on the transfer's thread, so it is recorded under a lock.
class Recorder {
 public:
  // The callback captures this, so the Recorder must outlive every call that may report through
  // it.
  upload::Progress Fn() {
    return [this](const upload::Stage& stage, double f) {
      std::lock_guard lock(mu_);
      steps_.emplace_back(stage, f);
    };
  }
  // Returns a copy taken under the lock, so reading is possible while reports may still arrive.
  Steps steps() {
    std::lock_guard lock(mu_);
    return steps_;
  }

 private:
  std::mutex mu_;
  Steps steps_;
};

// The steps with every "uploading" report after the first dropped, and the
// uploading reports themselves.
std::pair<Steps, std::vector<double>> SplitTransfer(const Steps& steps) {
  // Order is kept. The first uploading report stays in outer so its place among the stages is
  // checked, and later fractions go to during for range checks.
  Steps outer;
  std::vector<double> during;
  bool first = true;
  for (const Step& s : steps) {
    if (s.first == "uploading") {
      if (first) {
        outer.push_back(s);
        first = false;
        continue;
      }
      during.push_back(s.second);
      continue;
    }
    outer.push_back(s);
  }
  return {outer, during};
}

// Compares only the fractions. Equal neighbours pass, and zero or one step counts as
// non-decreasing.
bool NonDecreasing(const Steps& steps) {
  for (std::size_t i = 1; i < steps.size(); ++i) {
    if (steps[i].second < steps[i - 1].second) return false;
  }
  return true;
}

// The EXIF block claims 4000 × 3000, a size no image made here has, so a test can tell whether the
// claimed or the decoded size reached the service.
const ExifFields kCamera{"VelqCam", "Test One", "2024:05:01 10:20:30", 4000, 3000};

std::vector<std::string> Paths(const std::vector<json::Value>& requests) {
  std::vector<std::string> out;
  // A request without a path yields an empty string, which keeps the list aligned with the
  // requests.
  for (const auto& r : requests) out.push_back(r.value("path", ""));
  return out;
}

class PipelineTest : public ::testing::Test {
 protected:
  // Replaces any running service, which lets the case loops start each case fresh. cfg_ then
  // points Client() at the new service and its token.
  void StartService(std::vector<std::string> args = {}) {
    auto s = StandIn::StartSignedIn(std::move(args));
    // On failure the test fails and svc_ is left as it was.
    ASSERT_TRUE(s.has_value()) << s.error();
    svc_.emplace(std::move(*s));
    cfg_.APIBase = svc_->base();
    cfg_.Token = svc_->token();
  }
  void SetUp() override {
    // Each test writes its files into its own temporary folder; TearDown removes it and ignores
    // any error.
    auto dir = platform::MakeTempDir("velquor-pipeline-test-");
    ASSERT_TRUE(dir.has_value());
    dir_ = *dir;
  }
  void TearDown() override { (void)platform::RemoveAll(dir_); }

  // The name's extension matters, since the pipelines accept or refuse a file by it, as
  // LocalFailuresCostNoServiceCall shows.
  std::string File(const std::string& name, std::string_view bytes) {
    const std::string path = dir_ + "/" + name;
    EXPECT_TRUE(testing::WriteBytes(path, bytes));
    return path;
  }
  // Built anew on each call from cfg_, so it talks to the latest service started.
  api::Client Client() { return api::Client::New(cfg_, "cli"); }

  // An empty progress means no callback at all.
  upload::ContestOptions Open(upload::Progress progress = {}) {
    upload::ContestOptions o;
    o.Kind = "contest";
    o.ContestID = "c_light";
    o.CategoryID = "cat_open";
    o.Progress = std::move(progress);
    return o;
  }

  // The one recorded request of `method` on `pattern`; fails the test when
  // there is not exactly one.
  json::Value One(std::string_view method, std::string_view pattern) {
    // Returns a default Value when nothing was recorded, after the count expectation has already
    // failed.
    auto found = svc_->Find(method, pattern);
    EXPECT_EQ(found.size(), 1u) << method << " " << pattern;
    return found.empty() ? json::Value() : found[0];
  }

  std::optional<StandIn> svc_;
  config::Config cfg_;
  std::string dir_;
};

TEST_F(PipelineTest, ContestSendsExactBytesThreeRenditionsAndConfirms) {
  StartService();
  // The decoded size is 4200 × 2800, unlike the EXIF claim, so min_short_side and the exif sizes
  // must come from decoding.
  const std::string bytes = testing::MakeJPEG(4200, 2800, &kCamera);
  const std::string path = File("photo.jpg", bytes);
  Recorder rec;
  auto id = upload::Contest(Context::Background(), Client(), path, "Dusk", "", Open(rec.Fn()));
  ASSERT_TRUE(id.has_value()) << id.error().text();

  // Stages: the transfer's reports lie between 0.1 and 0.7 and end at 0.7.
  const Steps steps = rec.steps();
  EXPECT_TRUE(NonDecreasing(steps));
  auto [outer, during] = SplitTransfer(steps);
  // Contest reports one rendering step per rendition: thumbnail at 0.72, display at 0.8 and mid at
  // 0.9.
  EXPECT_EQ(outer, (Steps{{"reading", 0},
                          {"init", 0.05},
                          {"uploading", 0.1},
                          {"rendering", 0.72},
                          {"rendering", 0.8},
                          {"rendering", 0.9},
                          {"confirming", 0.95},
                          {"done", 1}}));
  ASSERT_FALSE(during.empty());
  EXPECT_DOUBLE_EQ(during.back(), 0.7);
  // Every transfer report must stay inside the slice from the uploading start to 0.7.
  for (double f : during) EXPECT_TRUE(f >= 0.1 && f <= 0.7) << f;

  // The init request: the facts of the file, the decoded size in place of
  // the EXIF one, and no members that are empty.
  const json::Value init = testing::BodyOf(One("POST", "/api/v1/submissions/init"));
  EXPECT_EQ(init["file_name"], "photo.jpg");
  EXPECT_EQ(init["file_size"], bytes.size());
  EXPECT_EQ(init["sha256_hash"], testing::Sha256Hex(bytes));
  // The shorter decoded side, min(4200, 2800).
  EXPECT_EQ(init["min_short_side"], 2800);
  EXPECT_EQ(init["title"], "Dusk");
  EXPECT_EQ(init["description"], "");
  EXPECT_EQ(init["is_station_proof"], false);
  for (const char* absent : {"theme_id", "is_series", "series_id"}) {
    EXPECT_FALSE(init.contains(absent)) << absent;
  }
  json::Value exif = init["exif"];
  ASSERT_TRUE(exif.is_object());
  // Only the prefix is fixed, which leaves the suffix after the seconds free. date_taken is then
  // erased so the rest compares exactly.
  EXPECT_TRUE(exif.value("date_taken", "").starts_with("2024-05-01T10:20:30"));
  exif.erase("date_taken");
  EXPECT_EQ(exif, json::Value::parse(R"({"has_exif":true,"make":"VelqCam","model":"Test One",
                                         "image_width":4200,"image_height":2800})"));

  // Storage: the file byte for byte, then thumbnail, display and mid, each a
  // bare JPEG of its size and quality.
  const std::string prefix = "submissions/" + *id + "/";
  // The order is checked too: the original first, then thumbnail, display and mid.
  EXPECT_EQ(
      Paths(svc_->Find("PUT", "/storage/*")),
      (std::vector<std::string>{"/storage/" + prefix + "file", "/storage/" + prefix + "thumbnail",
                                "/storage/" + prefix + "display", "/storage/" + prefix + "mid"}));
  // The service records the hash and content type of each stored object.
  auto file = svc_->Object(prefix + "file");
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ((*file)["sha256"], testing::Sha256Hex(bytes));
  EXPECT_EQ((*file)["content_type"], "image/jpeg");

  struct Want {
    const char* name;
    int w, h, quality;
  };
  // Sizes keep the aspect ratio with the height truncated. 2800 × 400 / 4200 = 266.67 gives 266,
  // 2800 × 3840 / 4200 = 2560, and 2800 × 1280 / 4200 = 853.33 gives 853.
  for (const Want& want : {Want{"thumbnail", 400, 266, 85}, Want{"display", 3840, 2560, 92},
                           Want{"mid", 1280, 853, 82}}) {
    SCOPED_TRACE(want.name);
    auto o = svc_->Object(prefix + want.name);
    ASSERT_TRUE(o.has_value());
    EXPECT_EQ((*o)["content_type"], "image/jpeg");
    EXPECT_EQ((*o)["format"], "jpeg");
    EXPECT_EQ((*o)["width"], want.w);
    EXPECT_EQ((*o)["height"], want.h);
    // No APP segment may appear, so the EXIF block is absent from every rendition.
    for (const auto& m : (*o)["markers"]) {
      EXPECT_FALSE(m.get<std::string>().starts_with("APP")) << m;
    }
    const auto tables = testing::QuantTables(svc_->Media(prefix + want.name));
    // Exactly two tables, each equal to the standard one scaled to the rendition's quality, shows
    // which quality wrote it.
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(tables[0], testing::ScaledStandardTable(0, want.quality));
    EXPECT_EQ(tables[1], testing::ScaledStandardTable(1, want.quality));
  }

  const json::Value confirm = testing::BodyOf(One("POST", "/api/v1/submissions/confirm"));
  EXPECT_EQ(confirm["submission_id"], *id);
  // The dominant colour must be # followed by six lower-case hex digits.
  EXPECT_TRUE(std::regex_match(confirm.value("dominant_color", ""), std::regex("#[0-9a-f]{6}")))
      << confirm;
}

TEST_F(PipelineTest, ContestPNGWithoutExifCarriesDecodedSizeAndNoEnlargedRenditions) {
  StartService();
  // A PNG carries no EXIF here. The thumbnail becomes 400 × 300, while display and mid would need
  // enlarging and so stay 800 × 600.
  const std::string bytes = testing::MakePNG(800, 600);
  // The upper-case extension is accepted.
  auto id = upload::Contest(Context::Background(), Client(), File("scan.PNG", bytes), "", "",
                            Open());  // and no progress callback at all
  ASSERT_TRUE(id.has_value()) << id.error().text();

  // Checked as raw body text, so member order and the absence of make and model are part of the
  // match.
  const std::string init = One("POST", "/api/v1/submissions/init").value("body", "");
  EXPECT_NE(init.find(R"("exif":{"has_exif":false,"image_width":800,"image_height":600})"),
            std::string::npos)
      << init;
  EXPECT_NE(init.find(R"("min_short_side":600)"), std::string::npos) << init;

  const std::string prefix = "submissions/" + *id + "/";
  auto file = svc_->Object(prefix + "file");
  ASSERT_TRUE(file.has_value());
  // The original keeps its PNG type; the renditions checked below are JPEG.
  EXPECT_EQ((*file)["content_type"], "image/png");
  EXPECT_EQ((*file)["sha256"], testing::Sha256Hex(bytes));
  for (auto [name, w, h] : {std::tuple{"thumbnail", 400, 300}, std::tuple{"display", 800, 600},
                            std::tuple{"mid", 800, 600}}) {
    auto o = svc_->Object(prefix + name);
    ASSERT_TRUE(o.has_value()) << name;
    EXPECT_EQ((*o)["format"], "jpeg") << name;
    EXPECT_EQ((*o)["width"], w) << name;
    EXPECT_EQ((*o)["height"], h) << name;
  }
}

TEST_F(PipelineTest, ContestFailuresEndWhereTheyHappenAndKeepTheServiceCode) {
  struct Case {
    const char* what;
    std::string fault;
    std::string wantText;  // empty: success
    std::string wantCode;
    Step wantLast;
    std::vector<std::string> wantPuts;  // last path element of each storage PUT
    bool wantConfirm;
  };
  // The cases follow the pipeline's order. Each expects the PUTs made up to and including the
  // refused one, and only a refused mid PUT still lets the run succeed and confirm.
  const std::vector<Case> cases = {
      {"init refused",
       R"({"route":"/api/v1/submissions/init","status":503,"code":"maintenance","message":"Back soon."})",
       "Back soon.",
       "maintenance",
       {"init", 0.05},
       {},
       false},
      {"file PUT refused",
       R"({"method":"PUT","route":"/storage/*/file","status":500})",
       "upload failed (HTTP 500)",
       "",
       {"uploading", 0.1},
       {"file"},
       false},
      {"thumbnail PUT refused",
       R"({"method":"PUT","route":"/storage/*/thumbnail","status":403})",
       "upload failed (HTTP 403)",
       "",
       {"rendering", 0.72},
       {"file", "thumbnail"},
       false},
      {"display PUT refused",
       R"({"method":"PUT","route":"/storage/*/display","status":500})",
       "upload failed (HTTP 500)",
       "",
       {"rendering", 0.8},
       {"file", "thumbnail", "display"},
       false},
      {"mid PUT refused: ignored",
       R"({"method":"PUT","route":"/storage/*/mid","status":500})",
       "",
       "",
       {"done", 1},
       {"file", "thumbnail", "display", "mid"},
       true},
      {"confirm refused",
       R"({"route":"/api/v1/submissions/confirm","status":409,"code":"photo_mismatch","message":"No."})",
       "No.",
       "photo_mismatch",
       {"confirming", 0.95},
       {"file", "thumbnail", "display", "mid"},
       true},
  };
  const std::string bytes = testing::MakeJPEG(640, 480, &kCamera);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh service per case, so recorded requests and faults do not carry over.
    StartService();
    ASSERT_TRUE(svc_->Fault(json::Value::parse(c.fault)));
    Recorder rec;
    auto id = upload::Contest(Context::Background(), Client(), File("p.jpg", bytes), "", "",
                              Open(rec.Fn()));
    if (c.wantText.empty()) {
      EXPECT_TRUE(id.has_value()) << id.error().text();
    } else {
      ASSERT_FALSE(id.has_value());
      EXPECT_EQ(id.error().text(), c.wantText);
      // Only the service's own refusals carry a code; refused storage PUTs leave it empty.
      EXPECT_EQ(api::CodeOf(id.error()), c.wantCode);
    }
    const Steps steps = rec.steps();
    ASSERT_FALSE(steps.empty());
    // During a refused file transfer the body may be partly read first.
    if (c.wantLast.first == "uploading") {
      EXPECT_EQ(steps.back().first, "uploading");
    } else {
      EXPECT_EQ(steps.back(), c.wantLast);
    }
    std::vector<std::string> puts;
    for (const std::string& p : Paths(svc_->Find("PUT", "/storage/*"))) {
      // Keeps the last path element, dropping the prefix with the submission id.
      puts.push_back(p.substr(p.rfind('/') + 1));
    }
    EXPECT_EQ(puts, c.wantPuts);
    // A refused confirm is still recorded by the service, so that case counts one.
    EXPECT_EQ(svc_->Find("POST", "/api/v1/submissions/confirm").size(), c.wantConfirm ? 1u : 0u);
  }
}

TEST_F(PipelineTest, ContestOfAFileThatIsNoImage) {
  const std::string junk = "this is not a photo, only some text that is long enough";
  {
    SCOPED_TRACE("real storage: the bytes go out, then the run fails");
    StartService();
    Recorder rec;
    auto id = upload::Contest(Context::Background(), Client(), File("fake.jpg", junk), "", "",
                              Open(rec.Fn()));
    ASSERT_FALSE(id.has_value());
    // The error text is this prefix followed by its cause's text, as checked next.
    EXPECT_TRUE(id.error().text().starts_with("could not decode image: ")) << id.error().text();
    ASSERT_NE(id.error().cause(), nullptr);
    EXPECT_EQ(id.error().text(), "could not decode image: " + id.error().cause()->text());
    // The run ends during transfer because the original is sent before decoding fails.
    EXPECT_EQ(rec.steps().back().first, "uploading");

    const std::string init = One("POST", "/api/v1/submissions/init").value("body", "");
    // With no decoded size, the init body leaves out min_short_side and exif holds only has_exif
    // false.
    EXPECT_EQ(init.find("min_short_side"), std::string::npos) << init;
    EXPECT_NE(init.find(R"("exif":{"has_exif":false})"), std::string::npos) << init;
    auto puts = svc_->Find("PUT", "/storage/*");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0]["body_sha256"], testing::Sha256Hex(junk));
    EXPECT_TRUE(svc_->Find("POST", "/api/v1/submissions/confirm").empty());
  }
  {
    SCOPED_TRACE("development storage: nothing is sent and the run succeeds");
    // With development storage no PUT is made and no uploading or rendering stage is reported.
    StartService({"--dev-storage"});
    Recorder rec;
    auto id = upload::Contest(Context::Background(), Client(), File("fake.jpg", junk), "", "",
                              Open(rec.Fn()));
    ASSERT_TRUE(id.has_value()) << id.error().text();
    EXPECT_EQ(rec.steps(),
              (Steps{{"reading", 0}, {"init", 0.05}, {"confirming", 0.95}, {"done", 1}}));
    EXPECT_TRUE(svc_->Find("PUT", "*").empty());
    const json::Value confirm = testing::BodyOf(One("POST", "/api/v1/submissions/confirm"));
    // The confirm body then holds only submission_id, without a dominant colour.
    EXPECT_EQ(confirm, json::Value::parse(R"({"submission_id":")" + *id + R"("})"));
  }
}

TEST_F(PipelineTest, LocalFailuresCostNoServiceCall) {
  StartService();
  const std::string huge = dir_ + "/huge.jpg";
  ASSERT_TRUE(testing::WriteBytes(huge, ""));
  // 3 << 30 is 3221225472, the byte count the size error must report.
  std::filesystem::resize_file(huge, std::uintmax_t{3} << 30);  // sparse: no disk used

  struct Case {
    std::string path;
    std::string wantPrefix;
  };
  // An empty prefix accepts any text, though the non-empty check still applies.
  const Case cases[] = {
      {dir_ + "/missing.jpg", ""},  // the system's own error, checked below
      {File("photo.gif", testing::MakeJPEG(16, 16)), "invalid_file_type"},
      {File("noextension", testing::MakeJPEG(16, 16)), "invalid_file_type"},
      {huge, "file too large: 3221225472 bytes"},
      {dir_, ""},  // a folder
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Both pipelines must refuse each path while still reading, before any request.
    for (bool daily : {false, true}) {
      Recorder rec;
      auto result =
          daily ? upload::Daily(Context::Background(), Client(), c.path, rec.Fn())
                : upload::Contest(Context::Background(), Client(), c.path, "", "", Open(rec.Fn()));
      ASSERT_FALSE(result.has_value());
      EXPECT_FALSE(result.error().text().empty());
      EXPECT_TRUE(result.error().text().starts_with(c.wantPrefix)) << result.error().text();
      EXPECT_EQ(rec.steps(), (Steps{{"reading", 0}}));
    }
  }
  auto missing =
      upload::Contest(Context::Background(), Client(), dir_ + "/missing.jpg", "", "", Open());
  ASSERT_FALSE(missing.has_value());
  // Is matches the platform's not-exist error in the returned error.
  EXPECT_TRUE(missing.error().Is(platform::ErrNotExist()));
  // No request of any kind reached the service across every run above.
  EXPECT_TRUE(svc_->Requests().empty());
}

// ---- Daily ------------------------------------------------------------------

TEST_F(PipelineTest, DailySendsPhotoAndThumbnailThenConfirmsWithTheExifSummary) {
  StartService();
  // 1200 × 800 with EXIF, so the thumbnail is 400 × 266 (800 × 400 / 1200 = 266.67).
  const std::string bytes = testing::MakeJPEG(1200, 800, &kCamera);
  Recorder rec;
  auto key = upload::Daily(Context::Background(), Client(), File("daily.jpg", bytes), rec.Fn());
  ASSERT_TRUE(key.has_value()) << key.error().text();

  const Steps steps = rec.steps();
  EXPECT_TRUE(NonDecreasing(steps));
  auto [outer, during] = SplitTransfer(steps);
  // Daily has a single rendering step, for its thumbnail, and its transfer slice ends at 0.75.
  EXPECT_EQ(outer, (Steps{{"reading", 0},
                          {"init", 0.05},
                          {"uploading", 0.1},
                          {"rendering", 0.8},
                          {"confirming", 0.95},
                          {"done", 1}}));
  ASSERT_FALSE(during.empty());
  EXPECT_DOUBLE_EQ(during.back(), 0.75);

  EXPECT_EQ(testing::BodyOf(One("POST", "/api/v1/daily/upload-url")),
            json::Value::parse(R"({"content_type":"image/jpeg","file_name":"daily.jpg"})"));
  // The thumbnail key is the photo key with its last element replaced by thumb.
  const std::string thumbKey = key->substr(0, key->rfind('/')) + "/thumb";
  auto photo = svc_->Object(*key);
  ASSERT_TRUE(photo.has_value());
  EXPECT_EQ((*photo)["sha256"], testing::Sha256Hex(bytes));
  auto thumb = svc_->Object(thumbKey);
  ASSERT_TRUE(thumb.has_value());
  EXPECT_EQ((*thumb)["width"], 400);
  EXPECT_EQ((*thumb)["height"], 266);
  EXPECT_EQ((*thumb)["content_type"], "image/jpeg");
  // Quality 85 is shown by the luminance table alone.
  EXPECT_EQ(testing::QuantTables(svc_->Media(thumbKey))[0], testing::ScaledStandardTable(0, 85));

  json::Value confirm = testing::BodyOf(One("POST", "/api/v1/daily/confirm"));
  // Exactly seven members; five of them are checked below.
  EXPECT_EQ(confirm.size(), 7u) << confirm;
  EXPECT_EQ(confirm["photo_key"], *key);
  EXPECT_EQ(confirm["thumb_key"], thumbKey);
  EXPECT_EQ(confirm["has_exif"], true);
  EXPECT_TRUE(confirm.value("date_taken", "").starts_with("2024-05-01T10:20:30"));
  // The summary repeats date_taken inside exif.
  EXPECT_EQ(confirm["exif"]["date_taken"], confirm["date_taken"]);
  // The daily summary keeps what the EXIF block says about the size.
  EXPECT_EQ(confirm["exif"]["image_width"], 4000);
  EXPECT_EQ(confirm["exif"]["image_height"], 3000);
  // A successful run withdraws nothing.
  EXPECT_TRUE(svc_->Find("POST", "/api/v1/daily/upload/discard").empty());
}

TEST_F(PipelineTest, DailyPNGGoesOutAsPNGWithAJPEGThumbnail) {
  StartService();
  const std::string bytes = testing::MakePNG(300, 200);
  auto key = upload::Daily(Context::Background(), Client(), File("frame.png", bytes), {});
  ASSERT_TRUE(key.has_value()) << key.error().text();
  // The slot is requested as image/jpeg even for a PNG, while the stored object keeps image/png.
  EXPECT_EQ(testing::BodyOf(One("POST", "/api/v1/daily/upload-url"))["content_type"], "image/jpeg");
  EXPECT_EQ((*svc_->Object(*key))["content_type"], "image/png");
  auto thumb = svc_->Object(key->substr(0, key->rfind('/')) + "/thumb");
  ASSERT_TRUE(thumb.has_value());
  EXPECT_EQ((*thumb)["content_type"], "image/jpeg");
  EXPECT_EQ((*thumb)["width"], 300);  // never enlarged
  json::Value confirm = testing::BodyOf(One("POST", "/api/v1/daily/confirm"));
  EXPECT_EQ(confirm["has_exif"], false);
  // Without EXIF, date_taken is an empty string and exif holds only has_exif false.
  EXPECT_EQ(confirm["date_taken"], "");
  EXPECT_EQ(confirm["exif"], json::Value::parse(R"({"has_exif":false})"));
}

TEST_F(PipelineTest, DailyFailuresWithdrawTheSlotOnlyAfterAFailedTransfer) {
  struct Case {
    const char* what;
    std::vector<std::string> faults;
    std::string wantText;
    std::string wantCode;
    std::string wantLastStage;
    bool wantDiscard;
  };
  // A discard is expected only after a storage PUT of the slot failed. A refused slot has nothing
  // to withdraw, and a refused confirm leaves the slot in place.
  const std::vector<Case> cases = {
      {"slot refused",
       {R"({"route":"/api/v1/daily/upload-url","status":409,"code":"daily_already_submitted","message":"Done today."})"},
       "Done today.",
       "daily_already_submitted",
       "init",
       false},
      {"file PUT refused, discard refused too",
       {R"({"method":"PUT","route":"/storage/daily/*/photo","status":500})",
        R"({"route":"/api/v1/daily/upload/discard","status":500})"},
       "upload failed (HTTP 500)",
       "",
       "uploading",
       true},
      {"thumbnail PUT refused",
       {R"({"method":"PUT","route":"/storage/daily/*/thumb","status":500})"},
       "upload failed (HTTP 500)",
       "",
       "rendering",
       true},
      {"confirm refused",
       {R"({"route":"/api/v1/daily/confirm","status":422,"code":"invalid_exif","message":"Bad."})"},
       "Bad.",
       "invalid_exif",
       "confirming",
       false},
  };
  const std::string bytes = testing::MakeJPEG(640, 480);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartService();
    // All faults are set before the run; a refused discard must not replace the transfer's error
    // text.
    for (const std::string& f : c.faults) ASSERT_TRUE(svc_->Fault(json::Value::parse(f)));
    Recorder rec;
    auto key = upload::Daily(Context::Background(), Client(), File("d.jpg", bytes), rec.Fn());
    ASSERT_FALSE(key.has_value());
    EXPECT_EQ(key.error().text(), c.wantText);
    EXPECT_EQ(api::CodeOf(key.error()), c.wantCode);
    // Only the stage name is compared, not its fraction.
    EXPECT_EQ(rec.steps().back().first, c.wantLastStage);

    auto discards = svc_->Find("POST", "/api/v1/daily/upload/discard");
    ASSERT_EQ(discards.size(), c.wantDiscard ? 1u : 0u);
    if (c.wantDiscard) {
      // Both keys of the slot whose photo PUT was tried.
      auto puts = svc_->Find("PUT", "/storage/daily/*/photo");
      ASSERT_EQ(puts.size(), 1u);
      // The photo key is the PUT path without its /storage/ prefix; the photo PUT happens even
      // when the thumbnail PUT is the one refused.
      const std::string photoKey =
          puts[0].value("path", "").substr(std::string("/storage/").size());
      const std::string thumbKey = photoKey.substr(0, photoKey.rfind('/')) + "/thumb";
      EXPECT_EQ(testing::BodyOf(discards[0]),
                json::Value({{"photo_key", photoKey}, {"thumb_key", thumbKey}}));
      // After a discard, no confirm is sent.
      EXPECT_TRUE(svc_->Find("POST", "/api/v1/daily/confirm").empty());
    }
  }
}

TEST_F(PipelineTest, DailyOfABrokenPhotoNeverCallsTheService) {
  StartService();
  std::string broken = testing::MakeJPEG(320, 240);
  broken.resize(broken.size() / 2);  // cut in the middle of the scan
  Recorder rec;
  auto key = upload::Daily(Context::Background(), Client(), File("cut.jpg", broken), rec.Fn());
  ASSERT_FALSE(key.has_value());
  EXPECT_TRUE(key.error().text().starts_with("could not decode image: ")) << key.error().text();
  EXPECT_NE(key.error().cause(), nullptr);
  EXPECT_EQ(rec.steps(), (Steps{{"reading", 0}}));
  // Daily decodes before asking for a slot, so a broken file costs no request, unlike Contest with
  // undecodable bytes.
  EXPECT_TRUE(svc_->Requests().empty());
}

TEST_F(PipelineTest, DailyWithDevelopmentStoragePassesEveryStageWithoutTransfer) {
  StartService({"--dev-storage"});
  Recorder rec;
  auto key = upload::Daily(Context::Background(), Client(), File("d.png", testing::MakePNG(64, 48)),
                           rec.Fn());
  ASSERT_TRUE(key.has_value()) << key.error().text();
  // Daily reports uploading and rendering even with development storage, though nothing is sent.
  EXPECT_EQ(rec.steps(), (Steps{{"reading", 0},
                                {"init", 0.05},
                                {"uploading", 0.1},
                                {"rendering", 0.8},
                                {"confirming", 0.95},
                                {"done", 1}}));
  // The returned key still names the photo object.
  EXPECT_TRUE(key->ends_with("/photo")) << *key;
  EXPECT_TRUE(svc_->Find("PUT", "*").empty());
  EXPECT_EQ(testing::BodyOf(One("POST", "/api/v1/daily/confirm"))["photo_key"], *key);
}

}  // namespace
}  // namespace velquor
