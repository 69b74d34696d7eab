// The real program's `upload` and `daily` commands against the stand-in:
// the lines the user sees, the exit status, and what the service received.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "photos.h"
#include "platform/platform.h"
#include "support/run_process.h"
#include "support/stand_in.h"

namespace velquor {
namespace {

using testing::ExifFields;
using testing::StandIn;

// The exact text of the upload flag listing, which the program prints on stderr before a flag
// error or for -h. Flags are in alphabetical order, each followed by a tab-indented description.
constexpr std::string_view kUploadListing =
    "Usage of upload:\n"
    "  -api string\n"
    "    \tAPI base URL\n"
    "  -category string\n"
    "    \tcategory name or id\n"
    "  -contest string\n"
    "    \tcontest slug\n"
    "  -desc string\n"
    "    \tphoto description\n"
    "  -theme string\n"
    "    \ttheme name or id\n"
    "  -title string\n"
    "    \tphoto title\n";

constexpr std::string_view kDailyListing =
    "Usage of daily:\n"
    "  -api string\n"
    "    \tAPI base URL\n";

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = StandIn::StartSignedIn();
    // If the start fails, its error text is shown and SetUp stops here.
    ASSERT_TRUE(s.has_value()) << s.error();
    svc_.emplace(std::move(*s));
    auto dir = platform::MakeTempDir("velquor-cli-test-");
    ASSERT_TRUE(dir.has_value());
    home_ = *dir;
    std::filesystem::create_directories(home_ + "/config/velquor");
    WriteSettings(svc_->base(), svc_->token());
  }
  // Removes the temporary home; the result is ignored.
  void TearDown() override { (void)platform::RemoveAll(home_); }

  // An empty api or token leaves that member out of the settings file; the not-connected check in
  // a later test relies on this.
  void WriteSettings(const std::string& api, const std::string& token) {
    json::Value v = json::Value::object();
    if (!api.empty()) v["api_base"] = api;
    if (!token.empty()) v["token"] = token;
    // An ASSERT in a void helper returns only from the helper, so the calling test goes on after a
    // failed write.
    ASSERT_TRUE(testing::WriteBytes(SettingsPath(), v.dump(2)));
  }
  std::string SettingsPath() const { return home_ + "/config/velquor/desktop.json"; }

  std::string File(const std::string& name, std::string_view bytes) {
    const std::string path = home_ + "/" + name;
    EXPECT_TRUE(testing::WriteBytes(path, bytes));
    return path;
  }

  // Puts the program's path first and runs it with config and HOME under the temporary home, so
  // the real user's settings are never read, and with TZ=UTC for stable time handling.
  testing::ProcessResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), VELQUOR_DESKTOP_PATH);
    return testing::RunProcess(args, {{"XDG_CONFIG_HOME", home_ + "/config"},
                                      {"HOME", home_},
                                      {"TZ", "UTC"},
                                      {"LC_ALL", "\x01unset"},
                                      {"LC_MESSAGES", "\x01unset"},
                                      {"LANG", "\x01unset"}});
  }

  // Parses the body of every recorded POST to the init route, in recorded order, so tests can
  // check what the program sent.
  std::vector<json::Value> Inits() const {
    std::vector<json::Value> out;
    for (const auto& r : svc_->Find("POST", "/api/v1/submissions/init")) {
      out.push_back(testing::BodyOf(r));
    }
    return out;
  }

  std::optional<StandIn> svc_;
  std::string home_;
};

// The output of one file of `upload`: its name, the progress texts, and the
// final line; returns the submission id, or empty when the shape is wrong.
std::string OkLine(const std::string& out, const std::string& path) {
  // Escapes every regex special character in the path with a backslash ($& is the matched
  // character), so "/h/a.jpg" becomes "/h/a\.jpg". The pattern then matches "\r<path> — ok
  // (s_<hex>)\n" and captures the id.
  const std::regex re("\\r" +
                      std::regex_replace(path, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                      " — ok \\((s_[0-9a-f]+)\\)\\n");
  std::smatch m;
  return std::regex_search(out, m, re) ? m[1].str() : std::string();
}

TEST_F(CliTest, UploadsAJPEGAndAPNGWithProgressAndOneLineEach) {
  // The EXIF fields claim 4000×3000, but the image is 2000×1500; the init body later carries 2000
  // and 1500, so the sizes sent come from the image itself.
  const ExifFields exif{"VelqCam", "Test One", "2024:05:01 10:20:30", 4000, 3000};
  const std::string jpeg = testing::MakeJPEG(2000, 1500, &exif);
  const std::string png = testing::MakePNG(320, 240);
  const std::string a = File("a.jpg", jpeg);
  const std::string b = File("b.png", png);
  auto r = Run({"upload", "--contest", "light-and-shadow", "--category", "open", "--title",
                "Evening", a, b});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");

  // Each file: "<path> … ", progress rewritten in place, then its result line.
  const std::string progress = R"((\r  [a-z]+ +[ 0-9]{3}%   )+)";
  const std::regex shape("^a\\.jpg … " + progress + "\\ra\\.jpg — ok \\(s_[0-9a-f]+\\)\\n" +
                         "b\\.png … " + progress + "\\rb\\.png — ok \\(s_[0-9a-f]+\\)\\n$");
  // Strips the temporary home prefix, so the paths read "a.jpg" and "b.png" and the shape can be
  // matched from start to end.
  const std::string relative = std::regex_replace(r.out, std::regex(home_ + "/"), "");
  EXPECT_TRUE(std::regex_match(relative, shape)) << r.out;
  // The first stages have exact texts and percents: reading 0, init 5, uploading 10; the last are
  // confirming 95 and done 100.
  EXPECT_NE(r.out.find("\r  reading       0%   \r  init          5%   \r  uploading    10%   "),
            std::string::npos);
  EXPECT_NE(r.out.find("\r  confirming   95%   \r  done        100%   \r"), std::string::npos);

  const std::string idA = OkLine(r.out, a);
  const std::string idB = OkLine(r.out, b);
  ASSERT_FALSE(idA.empty());
  ASSERT_FALSE(idB.empty());
  EXPECT_EQ((*svc_->Object("submissions/" + idA + "/file"))["sha256"], testing::Sha256Hex(jpeg));
  EXPECT_EQ((*svc_->Object("submissions/" + idB + "/file"))["sha256"], testing::Sha256Hex(png));

  const auto inits = Inits();
  ASSERT_EQ(inits.size(), 2u);
  for (const auto& init : inits) {
    EXPECT_EQ(init["contest_id"], "c_light");
    EXPECT_EQ(init["category_id"], "cat_open");
    EXPECT_EQ(init["title"], "Evening");
    // An ordinary category must not send is_series at all.
    EXPECT_FALSE(init.contains("is_series"));
  }
  // The EXIF date goes from its colon form to an ISO time with a Z suffix, and width and height
  // are the image's own.
  EXPECT_EQ(inits[0]["exif"],
            json::Value::parse(R"({"has_exif":true,"date_taken":"2024-05-01T10:20:30Z",
               "make":"VelqCam","model":"Test One","image_width":2000,"image_height":1500})"));
}

TEST_F(CliTest, SeriesSharesOneIdPerRunAndThemesAreMatchedByName) {
  const std::string photo = testing::MakeJPEG(320, 240);
  const std::vector<std::string> three = {File("1.jpg", photo), File("2.jpg", photo),
                                          File("3.jpg", photo)};
  // The --name=value form is accepted as well as separate arguments.
  std::vector<std::string> args = {"upload", "--contest=c_light", "--category=series"};
  args.insert(args.end(), three.begin(), three.end());
  auto first = Run(args);
  ASSERT_EQ(first.exit_code, 0) << first.err << first.out;
  // The second run picks the same category by its display name "Seri" and the contest by its slug.
  auto second = Run({"upload", "--contest", "light-and-shadow", "--category", "Seri", three[0]});
  ASSERT_EQ(second.exit_code, 0) << second.err << second.out;

  const auto inits = Inits();
  ASSERT_EQ(inits.size(), 4u);
  // The series id must be a version-4 UUID: the third group starts with 4, and the fourth with 8,
  // 9, a or b.
  const std::string series = inits[0].value("series_id", "");
  EXPECT_TRUE(
      std::regex_match(series, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                                          "[0-9a-f]{12}")))
      << series;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(inits[i]["is_series"], true);
    EXPECT_EQ(inits[i]["series_id"], series);
  }
  // The fourth init comes from the second run, which must not reuse the first run's series id.
  EXPECT_NE(inits[3].value("series_id", ""), series);  // a new run, a new series

  // Clears the record, so the next Inits sees only the themed run.
  svc_->ClearRequests();
  // "THEMED" and "SU" must match names regardless of case, while the "CAT_OPEN" case below shows
  // that ids must match exactly.
  auto themed = Run({"upload", "--contest", "light-and-shadow", "--category", "THEMED", "--theme",
                     "SU", three[0]});
  ASSERT_EQ(themed.exit_code, 0) << themed.err << themed.out;
  const auto themedInits = Inits();
  ASSERT_EQ(themedInits.size(), 1u);
  EXPECT_EQ(themedInits[0]["category_id"], "cat_themes");
  EXPECT_EQ(themedInits[0]["theme_id"], "th_water");
}

TEST_F(CliTest, EachBadFileFailsOnItsOwnLineAndTheRunGoesOn) {
  // An empty file is grown to 3 << 30 = 3221225472 bytes, a sparse file that takes almost no disk.
  const std::string huge = home_ + "/huge.jpg";
  ASSERT_TRUE(testing::WriteBytes(huge, ""));
  std::filesystem::resize_file(huge, std::uintmax_t{3} << 30);  // sparse

  struct Case {
    std::string path;
    std::string wantFailure;  // the start of the error text; empty: success
  };
  // Only the last file can succeed, so five failures are expected; notes.txt holds real JPEG bytes
  // and fails only on its type.
  const std::vector<Case> cases = {
      {home_ + "/missing.jpg", "open " + home_ + "/missing.jpg: no such file or directory"},
      {File("empty.jpg", ""), "\"file_size\" must be positive."},
      {File("fake.jpg", "plain text, not a photo at all"), "could not decode image: "},
      {huge, "file too large: 3221225472 bytes"},
      {File("notes.txt", testing::MakeJPEG(32, 32)), "invalid_file_type"},
      {File("good.jpg", testing::MakeJPEG(64, 64)), ""},
  };
  std::vector<std::string> args = {"upload", "--contest", "light-and-shadow", "--category",
                                   "cat_open"};
  for (const Case& c : cases) args.push_back(c.path);
  auto r = Run(args);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "velquor: 5 file(s) failed\n");

  // The output splits into one segment per file, in order.
  std::size_t at = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Each segment must open with "<path> … "; the + 5 is one space, the three UTF-8 bytes of the
    // ellipsis, and another space.
    ASSERT_EQ(r.out.compare(at, c.path.size() + 5, c.path + " … "), 0) << r.out.substr(at);
    // The result line begins with a carriage return, the path, and " — ok (" or " — FAILED: ".
    const std::string head = "\r" + c.path + (c.wantFailure.empty() ? " — ok (" : " — FAILED: ");
    const std::size_t line = r.out.find(head, at);
    ASSERT_NE(line, std::string::npos) << r.out.substr(at);
    const std::size_t end = r.out.find('\n', line);
    ASSERT_NE(end, std::string::npos);
    const std::string rest = r.out.substr(line + head.size(), end - line - head.size());
    if (!c.wantFailure.empty()) {
      EXPECT_TRUE(rest.starts_with(c.wantFailure)) << rest;
    }
    // The next segment starts right after this line's newline; the check after the loop then
    // proves no output follows the last file.
    at = end + 1;
  }
  EXPECT_EQ(at, r.out.size());
}

TEST_F(CliTest, ChecksComeInOrderWithTheirExactTexts) {
  const std::string photo = File("p.jpg", testing::MakeJPEG(32, 32));
  struct Case {
    std::vector<std::string> args;
    std::string wantErr;
  };
  // The usage line for a missing contest, a missing category or no files.
  const std::string usage =
      "velquor: usage: upload --contest <slug> --category <name|id> [--theme <name|id>] "
      "<files…>\n";
  // Each case must exit with 1, print exactly wantErr on stderr and nothing on stdout; the checks
  // after the loop then show no init or daily request reached the service.
  const std::vector<Case> cases = {
      {{"upload", "--bogus", "x"},
       "flag provided but not defined: -bogus\n" + std::string(kUploadListing) +
           "velquor: flag provided but not defined: -bogus\n"},
      {{"upload", "-h"}, std::string(kUploadListing) + "velquor: flag: help requested\n"},
      {{"daily", "--api"},
       "flag needs an argument: -api\n" + std::string(kDailyListing) +
           "velquor: flag needs an argument: -api\n"},
      {{"upload", "---contest=x"},
       "bad flag syntax: ---contest=x\n" + std::string(kUploadListing) +
           "velquor: bad flag syntax: ---contest=x\n"},
      // Flags after the first file are files, so the contest is missing.
      {{"upload", "--category", "open", photo, "--contest", "light-and-shadow"}, usage},
      {{"upload", "--contest", "light-and-shadow", "--category", "open"}, usage},
      {{"daily"}, "velquor: usage: daily <file>\n"},
      {{"daily", photo, photo}, "velquor: usage: daily <file>\n"},
      {{"upload", "--contest", "Light and Shadow", "--category", "open", photo},
       "velquor: contest \"Light and Shadow\" is not accepting uploads (see: velquor-desktop "
       "targets)\n"},
      {{"upload", "--contest", "light-and-shadow", "--category", "CAT_OPEN", photo},
       "velquor: category \"CAT_OPEN\" not found in light-and-shadow\n"},
      {{"upload", "--contest", "light-and-shadow", "--category", "Baskı", photo},
       "velquor: category does not accept desktop uploads (Prints are accepted by post only.)\n"},
      {{"upload", "--contest", "light-and-shadow", "--category", "open", "--theme", "Su", photo},
       "velquor: theme \"Su\" not found\n"},
      {{"upload", "--contest", "light-and-shadow", "--category", "Themed", photo},
       "velquor: this category has themes — pass --theme\n"},
  };
  for (const Case& c : cases) {
    // The last argument names the case in the trace.
    SCOPED_TRACE(c.args.back());
    auto r = Run(c.args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.wantErr);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_TRUE(svc_->Find("POST", "/api/v1/submissions/init").empty());
  EXPECT_TRUE(svc_->Find("POST", "/api/v1/daily/*").empty());

  // Not connected comes before the usage check.
  WriteSettings(svc_->base(), "");
  for (const char* cmd : {"upload", "daily"}) {
    auto r = Run({cmd});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "velquor: not connected — run: velquor-desktop login\n");
  }
}

TEST_F(CliTest, ApiFlagLastsForTheRunOnly) {
  // The stored address leads nowhere; only the flag makes the run work.
  WriteSettings("http://127.0.0.1:9", svc_->token());
  const std::string before = *platform::ReadFile(SettingsPath());
  const std::string photo = File("p.jpg", testing::MakeJPEG(48, 32));
  auto up = Run(
      {"upload", "--api", svc_->base(), "--contest", "night-sky", "--category", "Stars", photo});
  EXPECT_EQ(up.exit_code, 0) << up.err;
  auto daily = Run({"daily", "--api=" + svc_->base(), photo});
  EXPECT_EQ(daily.exit_code, 0) << daily.err;
  // The settings file must be byte-for-byte unchanged, so --api is never saved.
  EXPECT_EQ(*platform::ReadFile(SettingsPath()), before);
}

TEST_F(CliTest, DailySendsOneFrameAndPassesTheServiceRefusalOn) {
  const std::string photo = File("frame.jpg", testing::MakeJPEG(800, 600));
  auto r = Run({"daily", photo});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::smatch m;
  ASSERT_TRUE(
      std::regex_search(r.out, m, std::regex(R"(\rdaily frame sent \((daily/[^)]+/photo)\)\n$)")))
      << r.out;
  EXPECT_TRUE(r.out.starts_with("\r  reading       0%   \r  init          5%   ")) << r.out;
  auto stored = svc_->Object(m[1].str());
  ASSERT_TRUE(stored.has_value());

  // Today's frame is used up: the service's refusal is the error, and no
  // line break follows the last progress text.
  auto again = Run({"daily", photo});
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_EQ(again.err, "velquor: You have already sent today's photo.\n");
  EXPECT_TRUE(again.out.ends_with("\r  init          5%   ")) << again.out;
}

}  // namespace
}  // namespace velquor
