/*
 * Tests chooseTarget, which turns the contest, category and theme texts a user typed into upload
 * options by searching an api::Targets catalogue. The helpers build one fixed catalogue containing
 * duplicate names, a series category, an unsupported category and a themed category. The tables
 * check which entry each text resolves to and the exact refusal messages. Contests match by id or
 * exact slug, while categories and themes match by exact id or by case-folded name, including
 * Turkish letters.
 */
#include <gtest/gtest.h>

#include "desktop/cmd_upload.h"

namespace velquor::desktop {
namespace {

api::Theme theme(std::string id, std::string tr, std::string en) {
  api::Theme t;
  t.ID = std::move(id);
  t.NameTR = std::move(tr);
  t.NameEN = std::move(en);
  return t;
}

// Themes is assigned only when some are given, so a themeless category keeps its default Themes
// value; the refusal of a theme for such a category depends on this.
api::Category category(std::string id, std::string tr, std::string en,
                       std::vector<api::Theme> themes = {}) {
  api::Category c;
  c.ID = std::move(id);
  c.NameTR = std::move(tr);
  c.NameEN = std::move(en);
  if (!themes.empty()) c.Themes = std::move(themes);
  return c;
}

// TitleEN is derived from the slug so a test can show that typing a contest's title does not
// select it.
api::Contest contest(std::string id, std::string slug, std::vector<api::Category> cats) {
  api::Contest c;
  c.ID = std::move(id);
  c.Slug = std::move(slug);
  c.TitleEN = "Title of " + c.Slug;
  c.Categories = std::move(cats);
  return c;
}

// The series flag and the unsupported reason are set after construction because the category
// helper takes only ids, names and themes. The order of entries decides the first-match and
// last-match rows.
api::Targets catalogue() {
  api::Category series = category("cat-series", "Seri", "Series");
  series.IsSeries = true;
  api::Category unsupported = category("cat-video", "Video", "Video");
  unsupported.Unsupported = "video only";
  api::Targets t;
  t.Contests = std::vector<api::Contest>{
      contest("c1", "spring",
              {category("cat-nature", "Doğa", "Nature"),
               // Same English name, later: the first match must win.
               category("cat-nature-2", "Doğa 2", "NATURE"), series, unsupported,
               category("cat-city", "Şehir", "City",
                        {theme("th-1", "Gece", "Night"), theme("th-2", "Gündüz", "Day"),
                         // A second theme answering to "night": the last one wins.
                         theme("th-3", "Akşam", "night")})}),
      contest("c2", "summer", {category("CAT-X", "X", "X")}),
      // The same slug again later in the catalogue: this one is meant.
      contest("c3", "summer", {category("cat-late", "Geç", "Late")}),
      // A contest whose id equals another's slug.
      contest("spring-2", "autumn", {category("cat-a", "A", "A")}),
  };
  return t;
}

// Every success is a plain contest upload with no series id and no replace id. The "autumn" row
// resolves by slug alone, since no contest has that id.
TEST(ChooseTargetTest, MatchesContestCategoryAndTheme) {
  struct Case {
    const char* contest;
    const char* category;
    const char* theme;
    const char* wantContest;
    const char* wantCategory;
    const char* wantTheme;
  };
  const Case cases[] = {
      {"spring", "cat-nature", "", "c1", "cat-nature", ""},
      {"c1", "Nature", "", "c1", "cat-nature", ""},      // contest by id
      {"spring", "nature", "", "c1", "cat-nature", ""},  // first match wins
      {"spring", "DOĞA", "", "c1", "cat-nature", ""},    // Turkish name, folded
      {"spring", "doğa 2", "", "c1", "cat-nature-2", ""},
      {"spring", "city", "th-2", "c1", "cat-city", "th-2"},    // theme by id
      {"spring", "City", "GÜNDÜZ", "c1", "cat-city", "th-2"},  // theme by folded name
      {"spring", "City", "Night", "c1", "cat-city", "th-3"},   // last theme match wins
      {"summer", "late", "", "c3", "cat-late", ""},            // last contest match wins
      {"autumn", "a", "", "spring-2", "cat-a", ""},
  };
  const api::Targets t = catalogue();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.contest) + " / " + c.category + " / " + c.theme);
    auto opts = chooseTarget(t, c.contest, c.category, c.theme);
    // A failed row prints the refusal text, so the failing case shows why it was rejected.
    ASSERT_TRUE(opts.has_value()) << opts.error().text();
    EXPECT_EQ(opts->Kind, "contest");
    EXPECT_EQ(opts->ContestID, c.wantContest);
    EXPECT_EQ(opts->CategoryID, c.wantCategory);
    EXPECT_EQ(opts->ThemeID, c.wantTheme);
    EXPECT_FALSE(opts->IsSeries);
    EXPECT_EQ(opts->SeriesID, "");
    EXPECT_EQ(opts->ReplaceID, "");
  }
}

// Refusals quote the user's text as typed, untrimmed and with control characters escaped, so a tab
// appears as \t. An unknown contest points to the targets command, and an unknown category names
// the contest. An unsupported category gives its reason in parentheses, and a themed category with
// no theme asks for --theme. Slug and theme-id matching are case-sensitive.
TEST(ChooseTargetTest, RefusesWithTheUsersTexts) {
  struct Case {
    const char* contest;
    const char* category;
    const char* theme;
    std::string_view want;
  };
  const Case cases[] = {
      {"Title of spring", "Nature", "",
       "contest \"Title of spring\" is not accepting uploads "
       "(see: velquor-desktop targets)"},
      {"SPRING", "Nature", "",
       "contest \"SPRING\" is not accepting uploads "
       "(see: velquor-desktop targets)"},
      {"spring", "Nope\t", "", "category \"Nope\\t\" not found in spring"},
      {"spring", " Nature", "", "category \" Nature\" not found in spring"},  // no trimming
      {"summer", "cat-x", "", "category \"cat-x\" not found in summer"},      // ids keep case
      {"spring", "Video", "", "category does not accept desktop uploads (video only)"},
      {"spring", "Nature", "Night", "theme \"Night\" not found"},  // category without themes
      {"spring", "City", "Sabah", "theme \"Sabah\" not found"},
      {"spring", "City", "TH-1", "theme \"TH-1\" not found"},
      {"spring", "City", "", "this category has themes — pass --theme"},
  };
  const api::Targets t = catalogue();
  for (const Case& c : cases) {
    auto opts = chooseTarget(t, c.contest, c.category, c.theme);
    ASSERT_FALSE(opts.has_value()) << c.want;
    EXPECT_EQ(opts.error().text(), c.want);
  }
}

// Both the English and the Turkish name select the series category, and each call gets a fresh
// version-4 UUID as SeriesID: 36 characters with '4' at index 14, different each time.
TEST(ChooseTargetTest, SeriesCategoryGetsOneFreshIdPerRun) {
  const api::Targets t = catalogue();
  auto first = chooseTarget(t, "spring", "Series", "");
  auto second = chooseTarget(t, "spring", "seri", "");
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(second.has_value());
  EXPECT_TRUE(first->IsSeries);
  EXPECT_EQ(first->SeriesID.size(), 36u);
  EXPECT_EQ(first->SeriesID[14], '4');
  EXPECT_NE(first->SeriesID, second->SeriesID);
}

// With no contests at all, the lookup fails at the contest step with the same message as an
// unknown contest.
TEST(ChooseTargetTest, EmptyCatalogueFindsNothing) {
  api::Targets t;  // contests absent
  auto opts = chooseTarget(t, "spring", "Nature", "");
  ASSERT_FALSE(opts.has_value());
  EXPECT_EQ(opts.error().text(),
            "contest \"spring\" is not accepting uploads (see: velquor-desktop targets)");
}

}  // namespace
}  // namespace velquor::desktop
