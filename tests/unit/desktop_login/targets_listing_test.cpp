/*
 * Tests the text listing of upload targets. formatTargets renders a decoded api::Targets for a
 * Config's locale, label picks the Turkish or English name, and cmdTargets fetches the catalogue
 * from the service and prints it. ListingTest fixes the local time zone so deadlines render the
 * same way on every machine, then restores TZ afterwards.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <sstream>

#include "desktop/cmd_targets.h"
#include "test_servers.h"

namespace velquor::desktop {
namespace {

// Runs with the computer's zone fixed at three hours east of UTC, whatever
// the zone of the service's times.
class ListingTest : public ::testing::Test {
 protected:
  // In POSIX form, UTC-3 means local time is three hours ahead of UTC; tzset makes the C library
  // read the new value.
  void SetUp() override {
    const char* tz = ::getenv("TZ");
    if (tz != nullptr) saved_ = tz;
    // Records whether TZ was set at all, so TearDown can unset it rather than set it to an empty
    // value.
    had_ = tz != nullptr;
    ::setenv("TZ", "UTC-3", 1);
    ::tzset();
  }
  void TearDown() override {
    if (had_) {
      ::setenv("TZ", saved_.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  std::string saved_;
  bool had_ = false;
};

config::Config WithLocale(const std::string& locale) {
  config::Config c;
  c.Locale = locale;
  return c;
}

// A decode failure marks the test as failed but still returns the Targets as the decoder left it.
api::Targets Parse(const std::string& text) {
  api::Targets t;
  EXPECT_TRUE(json::DecodeText(text, t));
  return t;
}

// The listing has a signed-in line, then the daily theme marked open or already submitted, then
// each contest as its title, [slug] and local deadline. Categories appear as "- name
// uploaded/max", with themes indented under them and unsupported reasons in parentheses. Without
// contests, a fixed sentence replaces the list. A 17:59 deadline at -03:00 is 20:59 UTC and prints
// as 23:59, while 21:05:09Z prints as 00:05 of the next day with the seconds dropped. A null
// deadline prints no until part, and empty names print as nothing.
TEST_F(ListingTest, PrintsTheCatalogueByteForByte) {
  const std::string full =
      R"({"user":{"id":"u","full_name":"Ada Kaya","email":"ada@example.com"},)"
      R"("daily":{"date":"2026-03-07","title_tr":"Işık","title_en":"Light","submitted":false},)"
      R"("contests":[)"
      R"({"slug":"spring","title_tr":"Bahar","title_en":"Spring","submission_end":"2026-03-07T17:59:00-03:00",)"
      R"("categories":[{"name_tr":"Doğa","name_en":"Nature","max_photos":4,"uploaded":1,)"
      R"("themes":[{"name_tr":"Su","name_en":"Water","max_photos":2,"uploaded":0},)"
      R"({"name_tr":"Kaya","name_en":"","max_photos":2,"uploaded":2}]},)"
      R"({"name_tr":"Seri","name_en":"Series","max_photos":1,"uploaded":0,"unsupported":"series only on the web"},)"
      R"({"name_tr":"","name_en":"","max_photos":0,"uploaded":0}]},)"
      R"({"slug":"open","title_tr":"Açık","title_en":"","submission_end":null},)"
      R"({"slug":"x","title_tr":"","title_en":"X","submission_end":"2026-12-31T21:05:09Z","categories":[]}]})";
  struct Case {
    const char* name;
    std::string locale;
    std::string in;
    std::string want;
  } cases[] = {
      {"nothing to offer", "en", R"({"user":{"full_name":"Ada Kaya","email":"ada@example.com"}})",
       "Signed in as Ada Kaya <ada@example.com>\n\nNo contest is accepting uploads right now.\n"},
      {"daily already sent and no contests", "en",
       R"({"user":{"full_name":"A","email":"a@x"},"daily":{"date":"2026-03-07","title_tr":"Işık","title_en":"Light","submitted":true},"contests":[]})",
       "Signed in as A <a@x>\n\nDaily theme 2026-03-07 \u2014 Light (already submitted)\n\nNo "
       "contest is "
       "accepting uploads right now.\n"},
      {"english", "en", full,
       "Signed in as Ada Kaya <ada@example.com>\n\n"
       "Daily theme 2026-03-07 \u2014 Light (open)\n\n"
       "Spring  [spring]  until 07 Mar 23:59\n"
       "    - Nature  1/4\n"
       "        \u00b7 Water  0/2\n"
       "        \u00b7 Kaya  2/2\n"
       "    - Series  0/1  (not from desktop: series only on the web)\n"
       "    -   0/0\n"
       "A\u00e7\u0131k  [open]\n"
       "X  [x]  until 01 Jan 00:05\n"},
      {"turkish", "tr", full,
       "Signed in as Ada Kaya <ada@example.com>\n\n"
       "Daily theme 2026-03-07 \u2014 I\u015f\u0131k (open)\n\n"
       "Bahar  [spring]  until 07 Mar 23:59\n"
       "    - Do\u011fa  1/4\n"
       "        \u00b7 Su  0/2\n"
       "        \u00b7 Kaya  2/2\n"
       "    - Seri  0/1  (not from desktop: series only on the web)\n"
       "    -   0/0\n"
       "A\u00e7\u0131k  [open]\n"
       "X  [x]  until 01 Jan 00:05\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(formatTargets(WithLocale(c.locale), Parse(c.in)), c.want);
  }
}

// Turkish is chosen only when the locale is exactly tr and the Turkish name is non-empty.
// Otherwise English is used, falling back to Turkish when English is empty.
TEST(Label, PicksTurkishOnlyForExactlyTr) {
  struct Case {
    const char* locale;
    const char* tr;
    const char* en;
    const char* want;
  } cases[] = {
      {"tr", "Doğa", "Nature", "Doğa"},
      {"tr", "", "Nature", "Nature"},
      {"tr-TR", "Doğa", "Nature", "Nature"},
      {"en", "Doğa", "Nature", "Nature"},
      {"en", "Doğa", "", "Doğa"},
      {"en", "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(label(WithLocale(c.locale), c.tr, c.en), c.want)
        << c.locale << " " << c.tr << " " << c.en;
  }
}

// Without a token, cmdTargets fails before any request is sent. With a token, the service's 401
// error text becomes the error. Neither call prints anything.
TEST(CmdTargets, FailsWithoutOutputWhenNotConnectedOrRefused) {
  testing::HttpServer srv;
  int hits = 0;
  srv.srv().Get("/api/v1/connect/targets", [&](const httplib::Request&, httplib::Response& res) {
    ++hits;
    res.status = 401;
    res.set_content(R"({"code":"unauthorized","error":"Session expired."})", "application/json");
  });
  config::Config cfg;
  cfg.APIBase = srv.url();
  std::ostringstream out;
  Status s = cmdTargets(cfg, out);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text(), "not connected \u2014 run: velquor-desktop login");
  EXPECT_EQ(hits, 0);

  cfg.Token = "t";
  s = cmdTargets(cfg, out);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text(), "Session expired.");
  EXPECT_EQ(hits, 1);
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace velquor::desktop
