// The catalogue: the built-in cases, the user's counts, and a catalogue file.
#include <fstream>

#include "harness.h"

namespace velquor::devtest {
namespace {

TEST(Targets, BuiltInCatalogueCoversTheCasesTheProductHandles) {
  START_SIGNED_IN(svc, {"--auto-approve", "1"});
  Api api(svc);
  Reply r = api.Get("/api/v1/connect/targets");
  ASSERT_EQ(r.status, 200) << r.body;
  Json t = r.json();

  EXPECT_EQ(t["user"]["id"], "u_demo");
  std::vector<std::string> ids;
  // Collects contest ids in listed order; the comparison below depends on that order.
  for (const Json& c : t["contests"]) ids.push_back(c["id"]);
  // The closed contest is not listed.
  EXPECT_EQ(ids, (std::vector<std::string>{"c_light", "c_night"}));

  // FindInTargets finds a category by contest and category id, or a theme when a third id is
  // given.
  Json open = FindInTargets(t, "c_light", "cat_open");
  EXPECT_FALSE(open["is_series"].get<bool>());
  EXPECT_TRUE(open["themes"].empty());
  // An empty "unsupported" means the category is supported; cat_print must carry a non-empty
  // reason.
  EXPECT_EQ(open["unsupported"], "");
  EXPECT_EQ(FindInTargets(t, "c_light", "cat_themes")["themes"].size(), 2u);
  EXPECT_TRUE(FindInTargets(t, "c_light", "cat_series")["is_series"].get<bool>());
  Json story = FindInTargets(t, "c_light", "cat_story");
  EXPECT_TRUE(story["require_title"].get<bool>() && story["require_description"].get<bool>());
  EXPECT_FALSE(FindInTargets(t, "c_light", "cat_print")["unsupported"].get<std::string>().empty());
  EXPECT_TRUE(t["contests"][0]["submission_end"].is_string());

  // Every member of a category is present, counts start at zero.
  for (const char* key :
       {"id", "name_tr", "name_en", "is_series", "max_photos", "min_photos", "free_photos",
        "require_title", "require_description", "require_exif", "allowed_device", "min_short_side",
        "max_file_size_mb", "allow_desktop_edit", "uploaded", "themes", "unsupported"}) {
    EXPECT_TRUE(open.contains(key)) << key;
  }
  EXPECT_EQ(open["uploaded"], 0);

  ASSERT_TRUE(t["daily"].is_object());
  EXPECT_EQ(t["daily"]["title_en"], "Shadows");
  EXPECT_EQ(t["daily"]["submitted"], false);
  // The daily date must equal the first 10 characters of server_at, which is the date part of its
  // "YYYY-MM-DD…" form.
  EXPECT_EQ(t["daily"]["date"], t["server_at"].get<std::string>().substr(0, 10));
}

TEST(Targets, CountsMoveWithConfirmedUploadsOnly) {
  START_SIGNED_IN(svc, {"--auto-approve", "1"});
  Api api(svc);
  const std::string file = FakeJPEG(3000, 2000);
  Json body = InitBody(file);
  body["category_id"] = "cat_themes";
  body["theme_id"] = "th_water";
  // InitAndStore leaves the submission unconfirmed, so the first count must still be all zeros.
  Json slot = InitAndStore(api, body, file);

  // Reads the targets again on each call and returns four counts: the category total, th_water,
  // th_city and cat_open.
  auto counts = [&] {
    Json t = api.Get("/api/v1/connect/targets").json();
    return std::vector<int>{
        FindInTargets(t, "c_light", "cat_themes")["uploaded"].get<int>(),
        FindInTargets(t, "c_light", "cat_themes", "th_water")["uploaded"].get<int>(),
        FindInTargets(t, "c_light", "cat_themes", "th_city")["uploaded"].get<int>(),
        FindInTargets(t, "c_light", "cat_open")["uploaded"].get<int>()};
  };
  EXPECT_EQ(counts(), (std::vector<int>{0, 0, 0, 0})) << "an unconfirmed upload does not count";
  ASSERT_EQ(api.PostJSON("/api/v1/submissions/confirm", {{"submission_id", slot["submission_id"]}})
                .status,
            200);
  // Only the category and its th_water theme go up; th_city and cat_open stay at 0, so counts are
  // kept per theme and per category.
  EXPECT_EQ(counts(), (std::vector<int>{1, 1, 0, 0}));
}

TEST(Targets, CatalogueFileReplacesTheBuiltInOne) {
  const std::string path = ::testing::TempDir() + "/catalogue.json";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the service reads it. c_old's submission end has passed, and daily is null.
  std::ofstream(path) << R"({
    "user": {"id": "u_file", "full_name": "Ada Lovelace", "email": "ada@example.test"},
    "contests": [
      {"id": "c_open", "slug": "open", "title_tr": "Açık", "title_en": "Open",
       "submission_end": "2999-01-01T00:00:00+03:00",
       "categories": [{"id": "k1", "name_tr": "Bir", "name_en": "One", "max_photos": 1,
                       "themes": [{"id": "t1", "name_tr": "T", "name_en": "T", "max_photos": 1}]}]},
      {"id": "c_old", "slug": "old", "submission_end": "2001-01-01T00:00:00Z", "categories": []}
    ],
    "daily": null})";
  START_SIGNED_IN(svc, {"--auto-approve", "1", "--catalogue", path});
  Api api(svc);
  Json t = api.Get("/api/v1/connect/targets").json();
  EXPECT_EQ(t["user"]["id"], "u_file");
  // Only the contest whose submission end is still ahead is listed.
  ASSERT_EQ(t["contests"].size(), 1u);
  EXPECT_EQ(t["contests"][0]["id"], "c_open");
  EXPECT_EQ(t["contests"][0]["submission_end"], "2999-01-01T00:00:00+03:00");
  // submission_start is absent from the file and is reported as null.
  EXPECT_TRUE(t["contests"][0]["submission_start"].is_null());
  EXPECT_TRUE(t["daily"].is_null());
  // With daily null, asking for a daily upload address must give daily_not_available.
  EXPECT_EQ(api.PostJSON("/api/v1/daily/upload-url",
                         {{"content_type", "image/jpeg"}, {"file_name", "a.jpg"}})
                .code(),
            "daily_not_available");
}

TEST(Targets, ABadCatalogueFileStopsTheStart) {
  // Each file breaks the catalogue in one way: unparseable text, a wrong member type, an
  // unparseable time, a repeated contest id, or a missing slug.
  const std::vector<std::pair<const char*, std::string>> files = {
      {"not json", "{"},
      {"wrong type", R"({"contests": [{"id": "c", "slug": "c", "categories": 3}]})"},
      {"bad time", R"({"contests": [{"id": "c", "slug": "c", "submission_end": "tomorrow"}]})"},
      {"duplicate ids", R"({"contests": [{"id": "c", "slug": "a"}, {"id": "c", "slug": "b"}]})"},
      {"missing slug", R"({"contests": [{"id": "c"}]})"},
  };
  for (const auto& [name, text] : files) {
    SCOPED_TRACE(name);
    // Every case overwrites the same path; the temporary stream is closed before Start reads the
    // file.
    const std::string path = ::testing::TempDir() + "/bad-catalogue.json";
    std::ofstream(path) << text;
    auto svc = StandIn::Start({"--catalogue", path});
    // Start must give a result that tests false, so the service never starts on a bad catalogue.
    EXPECT_FALSE(svc) << "started with a bad catalogue";
  }
  // A catalogue path that does not exist also stops the start.
  EXPECT_FALSE(StandIn::Start({"--catalogue", ::testing::TempDir() + "/no-such-file.json"}));
}

}  // namespace
}  // namespace velquor::devtest
