// The upload job over HTTP, checked against what the stand-in received:
// the order photos are sent in, series and daily jobs, a refusal that does
// not stop the job, one job at a time, and jobs with nothing to send.
#include <regex>

#include "e2e/upload/photos.h"
#include "harness.h"
#include "photos.h"

namespace velquor::wintest {
namespace {

class UploadJob : public SignedInWindowTest {
 protected:
  // Stages the named photos in one drop; their ids in staging order.
  std::vector<std::string> Stage(const std::vector<std::string>& names) {
    std::vector<std::pair<std::string, std::string>> files;
    int n = 0;
    for (const std::string& name : names) {
      // Each photo is 16 pixels wider than the one before (320, 336, 352), so no two photos have
      // the same bytes.
      files.emplace_back(name, CameraJPEG(320 + 16 * n++, 240, "Velq", "X100"));
    }
    Reply r = PostFiles(api(), files);
    EXPECT_EQ(r.status, 200) << r;
    std::vector<std::string> ids;
    for (const Json& e : r.json()) ids.push_back(e.value("id", ""));
    EXPECT_EQ(ids.size(), names.size());
    return ids;
  }

  static Json Items(const std::vector<std::string>& ids) {
    Json items = Json::array();
    for (const std::string& id : ids) {
      items.push_back({{"id", id}, {"title", "Title " + id}, {"description", "About " + id}});
    }
    return items;
  }

  // Polls the progress route until the job has stopped running.
  Reply WaitForJobEnd(std::chrono::seconds limit = std::chrono::seconds(90)) {
    Reply last;
    EXPECT_TRUE(WaitUntil(
        [&] {
          last = api().Get("/api/progress");
          // A reply without "running" counts as still running, so polling goes on until the
          // progress answer says false.
          return last.json().value("running", true) == false;
        },
        limit))
        << "still running: " << last;
    // On a timeout the last reply seen is returned, so the checks that follow report the state
    // where the job stopped.
    return last;
  }

  // The file names the stand-in was asked to take, in the order asked.
  std::vector<std::string> InitFileNames() {
    std::vector<std::string> out;
    for (const Json& r : stand_in().RequestsTo("/api/v1/submissions/init")) {
      // BodyOf gives the request's body, from which the file name the service was asked to take is
      // read.
      out.push_back(BodyOf(r).value("file_name", ""));
    }
    return out;
  }
};

TEST_F(UploadJob, AContestJobSendsInStagingOrderAndEndsDone) {
  const auto ids = Stage({"a.jpg", "b.jpg", "c.jpg"});
  // The items are given in reverse, yet the init names come back a, b, c: photos are sent in
  // staging order.
  Json items = Items({ids[2], ids[1], ids[0]});  // newest first, as a page might
  Reply up = api().PostJSON("/api/upload", {{"kind", "contest"},
                                            {"contest_id", "c_light"},
                                            {"category_id", "cat_open"},
                                            {"theme_id", ""},
                                            {"is_series", false},
                                            {"slug", "light-and-shadow"},
                                            {"items", items}});
  ASSERT_EQ(up.status, 200) << up;
  EXPECT_EQ(up.body, kOk);
  const Reply end = WaitForJobEnd();
  const OrderedJson job = end.ordered();
  std::vector<std::string> keys;
  for (const auto& [k, v] : job.items()) keys.push_back(k);
  // Progress fields must come in this order: running, kind, items, slug.
  EXPECT_EQ(keys, (std::vector<std::string>{"running", "kind", "items", "slug"})) << end;
  EXPECT_EQ(job["kind"], "contest");
  EXPECT_EQ(job["slug"], "light-and-shadow");
  ASSERT_EQ(job["items"].size(), 3u) << end;

  const auto names = InitFileNames();
  ASSERT_EQ(names.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    // "abc"[i] picks one letter, so i = 0 expects a name ending in "-a.jpg".
    EXPECT_TRUE(names[i].ends_with(std::string("-") + "abc"[i] + ".jpg")) << names[i];
  }
  const auto inits = stand_in().RequestsTo("/api/v1/submissions/init");
  // The first photo sent carries ids[0]'s title, although that item came last in the request:
  // metadata follows the id, not the item's position.
  EXPECT_EQ(BodyOf(inits[0]).value("title", ""), "Title " + ids[0]);
  EXPECT_EQ(BodyOf(inits[0]).value("description", ""), "About " + ids[0]);
  const auto confirms = stand_in().RequestsTo("/api/v1/submissions/confirm");
  ASSERT_EQ(confirms.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(ids[i]);
    const Json item = Json::parse(end.body)["items"][ids[i]];
    EXPECT_EQ(item["stage"], "done") << item.dump();
    EXPECT_EQ(item["fraction"], 1);
    EXPECT_EQ(confirms[i].value("status", 0), 200);
    EXPECT_EQ(item.value("result", ""), BodyOf(confirms[i]).value("submission_id", "?"))
        << "the submission id, photo by photo";
    EXPECT_FALSE(item.contains("error") || item.contains("code")) << item.dump();
  }
  // The raw body is searched because parsed JSON would show 1 and 1.0 as equal.
  EXPECT_NE(end.body.find("\"fraction\":1,"), std::string::npos) << "1, not 1.0: " << end;
}

TEST_F(UploadJob, ASeriesSharesOneSeriesId) {
  const auto ids = Stage({"s1.jpg", "s2.jpg", "s3.jpg"});
  Reply up = api().PostJSON("/api/upload", {{"kind", "contest"},
                                            {"contest_id", "c_light"},
                                            {"category_id", "cat_series"},
                                            {"is_series", true},
                                            {"items", Items(ids)}});
  ASSERT_EQ(up.status, 200) << up;
  const Json job = WaitForJobEnd().json();
  // The request has no slug, and the progress answer leaves the field out entirely.
  EXPECT_FALSE(job.contains("slug")) << "empty slug left out";
  for (const std::string& id : ids) EXPECT_EQ(job["items"][id]["stage"], "done") << job.dump();

  const auto inits = stand_in().RequestsTo("/api/v1/submissions/init");
  ASSERT_EQ(inits.size(), 3u);
  const std::string series = BodyOf(inits[0]).value("series_id", "");
  // The series id must have the form of a random version-4 UUID, lower-case.
  EXPECT_TRUE(std::regex_match(
      series, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << series;
  for (const Json& r : inits) {
    EXPECT_EQ(BodyOf(r).value("series_id", ""), series);
    EXPECT_EQ(BodyOf(r).value("is_series", false), true);
  }
}

TEST_F(UploadJob, ADailyJobSendsOnlyTheFirstPhoto) {
  const auto ids = Stage({"d1.jpg", "d2.jpg", "d3.jpg"});
  Reply up = api().PostJSON("/api/upload",
                            {{"kind", "daily"}, {"items", Items({ids[1], ids[2], ids[0]})}});
  ASSERT_EQ(up.status, 200) << up;
  const Reply end = WaitForJobEnd();
  const Json job = end.json();
  EXPECT_EQ(job["kind"], "daily");
  const auto slots = stand_in().RequestsTo("/api/v1/daily/upload-url");
  ASSERT_EQ(slots.size(), 1u) << "one photo sent";
  EXPECT_TRUE(BodyOf(slots[0]).value("file_name", "").ends_with("-d1.jpg")) << slots[0].dump();
  const auto confirms = stand_in().RequestsTo("/api/v1/daily/confirm");
  ASSERT_EQ(confirms.size(), 1u);
  EXPECT_EQ(job["items"][ids[0]]["stage"], "done") << end;
  EXPECT_EQ(job["items"][ids[0]].value("result", ""), BodyOf(confirms[0]).value("photo_key", "?"));
  for (const std::string& id : {ids[1], ids[2]}) {
    // Photos that were not sent keep their first stage, "reading", with fraction 0.
    EXPECT_EQ(job["items"][id], Json({{"stage", "reading"}, {"fraction", 0}})) << end;
  }
  EXPECT_TRUE(InitFileNames().empty()) << "no contest submission";
}

TEST_F(UploadJob, ARefusedPhotoFailsWithItsCodeAndTheNextIsStillSent) {
  auto ids = Stage({"r1.jpg", "r2.jpg"});
  // The undecodable photo is staged in its own drop, so it is the last id and is sent last.
  Reply fake = PostFiles(api(), {{"fake.jpg", "no picture here"}});
  ids.push_back(fake.json().back().value("id", ""));
  // Only the first init request, the one for r1, gets a 409 with a code and a message holding "<",
  // ">" and "&".
  ASSERT_TRUE(stand_in().Fault({{"route", "/api/v1/submissions/init"},
                                {"kind", "status"},
                                {"status", 409},
                                {"code", "slot_busy"},
                                {"message", "try <later> & again"},
                                {"times", 1}}));
  Reply up = api().PostJSON("/api/upload", {{"kind", "contest"},
                                            {"contest_id", "c_light"},
                                            {"category_id", "cat_open"},
                                            {"items", Items(ids)}});
  ASSERT_EQ(up.status, 200) << up;
  const Reply end = WaitForJobEnd();
  const Json items = end.json()["items"];
  ASSERT_EQ(items.size(), 3u) << end;

  const Json refused = items[ids[0]];
  EXPECT_EQ(refused["stage"], "failed") << end;
  EXPECT_EQ(refused.value("code", ""), "slot_busy");
  EXPECT_NE(refused.value("error", "").find("try <later> & again"), std::string::npos) << end;
  EXPECT_FALSE(refused.contains("result"));
  EXPECT_NE(end.body.find("try \\u003clater\\u003e \\u0026 again"), std::string::npos) << end;

  EXPECT_EQ(items[ids[1]]["stage"], "done") << "sent after the refusal: " << end;
  EXPECT_EQ(items[ids[1]]["fraction"], 1);

  // Bytes that do not decode fail on our side, with no service code.
  const Json broken = items[ids[2]];
  EXPECT_EQ(broken["stage"], "failed") << end;
  EXPECT_FALSE(broken.value("error", "").empty());
  EXPECT_FALSE(broken.contains("code")) << end;
  // Only r2 reaches confirmation; r1 was refused and the fake never decoded.
  EXPECT_EQ(stand_in().RequestsTo("/api/v1/submissions/confirm").size(), 1u);
}

TEST_F(UploadJob, OneJobAtATimeAndTheNextReplacesIt) {
  const auto ids = Stage({"j1.jpg", "j2.jpg"});
  // Each of the first four storage requests is delayed 700 ms, so the first job is still running
  // when the second request arrives.
  ASSERT_TRUE(stand_in().Fault(
      {{"route", "/storage/*"}, {"kind", "delay"}, {"delay_ms", 700}, {"times", 4}}));
  const Json first = {{"kind", "contest"},
                      {"contest_id", "c_light"},
                      {"category_id", "cat_open"},
                      {"slug", "first"},
                      {"items", Items({ids[0]})}};
  ASSERT_EQ(api().PostJSON("/api/upload", first).status, 200);
  // The same request, sent while the first job runs, is refused with a fixed JSON error.
  Reply busy = api().PostJSON("/api/upload", first);
  EXPECT_EQ(busy.status, 409) << busy;
  EXPECT_EQ(busy.content_type(), "application/json");
  EXPECT_EQ(busy.body, "{\"error\":\"an upload is already running\"}\n");

  Json job = WaitForJobEnd().json();
  EXPECT_EQ(job["slug"], "first");
  // The first job still has only its own item after the refused request.
  EXPECT_EQ(job["items"].size(), 1u) << "the refused request added nothing: " << job.dump();

  // A body that is no upload request is refused and the finished job stays.
  for (const std::string bad : {"{", "[]", "{\"items\":5}", ""}) {
    // An unclosed object, an array, an "items" that is not an array, and an empty body each get a
    // 500 and leave the finished job's progress as it was.
    Reply r = api().Post("/api/upload", bad);
    EXPECT_EQ(r.status, 500) << bad << ": " << r;
    EXPECT_FALSE(r.json().value("error", "").empty()) << r;
    EXPECT_EQ(api().Progress(), job) << bad;
  }

  Reply second = api().PostJSON("/api/upload", {{"kind", "contest"},
                                                {"contest_id", "c_light"},
                                                {"category_id", "cat_open"},
                                                {"slug", "second"},
                                                {"items", Items({ids[1]})}});
  EXPECT_EQ(second.status, 200) << second;
  // The second job's progress replaces the first one's: the slug and items shown are only its own.
  job = WaitForJobEnd().json();
  EXPECT_EQ(job["slug"], "second");
  EXPECT_EQ(job["items"].size(), 1u) << job.dump();
  EXPECT_EQ(job["items"][ids[1]]["stage"], "done") << job.dump();
  // The two confirms counted here are one from each job.
  EXPECT_EQ(stand_in().RequestsTo("/api/v1/submissions/confirm").size(), 2u);
}

TEST_F(UploadJob, AJobWithNothingToSendEndsAtOnce) {
  Reply staged = PostFiles(api(), {{"notes.txt", "text"}, {"plan.pdf", "%PDF"}});
  ASSERT_EQ(staged.status, 200) << staged;
  Json items = Json::array();
  // The items that cannot be sent are two files of unusable types, an id that was never staged and
  // an item with no id.
  for (const Json& e : staged.json()) items.push_back({{"id", e["id"]}, {"title", "x"}});
  items.push_back({{"id", "f1"}, {"title", "never staged"}});
  items.push_back({{"title", "no id"}});
  Reply up = api().PostJSON("/api/upload", {{"kind", "contest"},
                                            {"contest_id", "c_light"},
                                            {"category_id", "cat_open"},
                                            {"items", items}});
  ASSERT_EQ(up.status, 200) << up;
  EXPECT_EQ(up.body, kOk);
  // The shorter limit shows that such a job ends almost at once.
  const Reply end = WaitForJobEnd(std::chrono::seconds(10));
  // The items map is empty, and with no slug in the request no slug field appears.
  EXPECT_EQ(end.body, "{\"running\":false,\"kind\":\"contest\",\"items\":{}}\n");
  EXPECT_TRUE(InitFileNames().empty());

  // No items at all is a job as well.
  Reply none = api().PostJSON("/api/upload", {{"kind", "daily"}});
  EXPECT_EQ(none.status, 200) << none;
  EXPECT_EQ(WaitForJobEnd(std::chrono::seconds(10)).body,
            "{\"running\":false,\"kind\":\"daily\",\"items\":{}}\n");
}

}  // namespace
}  // namespace velquor::wintest
