// The daily theme: slot, confirm (one photo per day), discard.
#include <functional>

#include "harness.h"

namespace velquor::devtest {
namespace {

// Tests the daily-theme upload, with a fresh signed-in service for each test. Slot asks for an
// upload slot, and Store PUTs the photo and a small thumbnail to the two signed addresses it
// returns. ConfirmBody builds a confirm request that repeats the slot's keys and URLs. Submitted
// reads the daily.submitted flag from the targets route. A slot must be stored before confirm
// succeeds, one confirm closes the day to further slots, and discard deletes stored objects only
// until the slot is confirmed.
class Daily : public SignedInTest {
 protected:
  // The file name holds angle brackets so the daily page can be checked for escaping; a non-200
  // answer is recorded, and its body is still returned parsed.
  Json Slot(const std::string& type = "image/jpeg") {
    Reply r = api().PostJSON("/api/v1/daily/upload-url",
                             {{"content_type", type}, {"file_name", "shadow <1>.jpg"}});
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json();
  }
  // The slot's URLs and keys are copied unchanged and EXIF is marked absent, which gives a body
  // that confirms once both objects are stored; the cases below change one field of it.
  static Json ConfirmBody(const Json& slot) {
    return {{"photo_url", slot["public_url"]},
            {"thumb_url", slot["thumb_url"]},
            {"photo_key", slot["photo_key"]},
            {"thumb_key", slot["thumb_key"]},
            {"has_exif", false},
            {"date_taken", ""},
            {"exif", {{"has_exif", false}}}};
  }
  void Store(const Json& slot) {
    // An ASSERT inside a void helper returns only from Store, so the calling test goes on after a
    // failed PUT.
    ASSERT_EQ(api().Put(slot["upload_url"], photo_, "image/jpeg").status, 200);
    ASSERT_EQ(api().Put(slot["thumb_upload_url"], FakeJPEG(400, 300), "image/jpeg").status, 200);
  }
  // get<bool> throws if daily.submitted is absent or is not a boolean.
  bool Submitted() {
    return api().Get("/api/v1/connect/targets").json()["daily"]["submitted"].get<bool>();
  }

  // The full-size photo bytes are kept so the served media can be compared with them byte for
  // byte.
  const std::string photo_ = FakeJPEG(2400, 1600);
};

TEST_F(Daily, OnePhotoPerDay) {
  Json slot = Slot();
  for (const char* key : {"upload_url", "thumb_upload_url"}) {
    // Both upload addresses point into the service's own /storage/ space.
    EXPECT_TRUE(slot.value(key, "").starts_with(svc_->base() + "/storage/")) << slot.dump();
  }
  // Each public URL is the base, then /media/, then the object key.
  EXPECT_EQ(slot["public_url"], svc_->base() + "/media/" + slot["photo_key"].get<std::string>());
  EXPECT_EQ(slot["thumb_url"], svc_->base() + "/media/" + slot["thumb_key"].get<std::string>());
  Store(slot);
  // Storing the bytes alone does not mark the day as submitted; only a confirm does.
  EXPECT_FALSE(Submitted());

  Json body = ConfirmBody(slot);
  // This confirm claims EXIF and an RFC 3339 date with an offset, the form that the invalid-date
  // case below breaks.
  body["has_exif"] = true;
  body["date_taken"] = "2023-07-14T18:30:05+03:00";
  Reply ok = api().PostJSON("/api/v1/daily/confirm", body);
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_TRUE(Submitted());

  // After a confirm, even a request for a new slot is refused with 409.
  Reply second = api().PostJSON("/api/v1/daily/upload-url",
                                {{"content_type", "image/jpeg"}, {"file_name", "b.jpg"}});
  EXPECT_EQ(second.status, 409);
  EXPECT_EQ(second.code(), "daily_already_submitted");

  Reply page = api().Get("/daily");
  EXPECT_EQ(page.status, 200);
  // The original file name appears escaped on the page.
  EXPECT_NE(page.body.find("shadow &lt;1&gt;.jpg"), std::string::npos);
  EXPECT_NE(page.body.find(slot["thumb_url"].get<std::string>()), std::string::npos);
  // PathOf strips the base so the public URL can be fetched through the same client.
  EXPECT_EQ(api().Get(api().PathOf(slot["public_url"])).body, photo_);
}

TEST_F(Daily, ConfirmRefusesWhatDoesNotMatchTheSlot) {
  struct Case {
    const char* name;
    bool store;
    // Applied to a valid ConfirmBody to break exactly one thing.
    std::function<void(Json&)> change;
    int status;
    const char* code;
  };
  const Case cases[] = {
      {"nothing stored", false, [](Json&) {}, 409, "photo_missing"},
      {"unknown key", true, [](Json& b) { b["photo_key"] = "daily/x/y/photo"; }, 404,
       "daily_slot_not_found"},
      {"other thumb key", true, [](Json& b) { b["thumb_key"] = "daily/x/y/thumb"; }, 422,
       "thumb_key_mismatch"},
      {"other photo url", true, [](Json& b) { b["photo_url"] = "http://elsewhere/p"; }, 422,
       "url_mismatch"},
      {"exif as number", true, [](Json& b) { b["exif"] = 3; }, 422, "invalid_exif"},
      {"date not RFC 3339", true, [](Json& b) { b["date_taken"] = "2023:07:14 18:30:05"; }, 422,
       "invalid_date_taken"},
      {"has_exif as text", true, [](Json& b) { b["has_exif"] = "no"; }, 400, "invalid_request"},
  };
  // Each case takes a new slot, and since none of them confirms, slots keep being handed out.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json slot = Slot();
    if (c.store) Store(slot);
    Json body = ConfirmBody(slot);
    c.change(body);
    Reply r = api().PostJSON("/api/v1/daily/confirm", body);
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_EQ(r.code(), c.code);
  }
  // None of the failed confirms counted as the day's submission.
  EXPECT_FALSE(Submitted());

  Reply bad_type = api().PostJSON("/api/v1/daily/upload-url",
                                  {{"content_type", "text/html"}, {"file_name", "a.jpg"}});
  EXPECT_EQ(bad_type.code(), "invalid_content_type");
  // PNG is accepted where text/html is refused.
  EXPECT_EQ(Slot("image/png").contains("photo_key"), true);
}

TEST_F(Daily, DiscardRemovesWhatWasStoredAndClosesTheSlot) {
  Json slot = Slot();
  Store(slot);
  // Store leaves exactly two objects: the photo and its thumbnail.
  ASSERT_EQ(svc_->Objects().size(), 2u);

  Reply discard =
      api().PostJSON("/api/v1/daily/upload/discard",
                     {{"photo_key", slot["photo_key"]}, {"thumb_key", slot["thumb_key"]}});
  EXPECT_EQ(discard.status, 200) << discard.body;
  EXPECT_TRUE(svc_->Objects().empty());
  // The public URL stops serving once the objects are deleted.
  EXPECT_EQ(api().Get(api().PathOf(slot["public_url"])).status, 404);

  // The still-signed address stores nothing any more; the slot is gone.
  Reply late = api().Put(slot["upload_url"], photo_, "image/jpeg");
  EXPECT_EQ(late.status, 404);
  EXPECT_EQ(late.code(), "upload_not_found");
  // Both confirm and a second discard now find no slot, so a slot can be discarded only once.
  EXPECT_EQ(api().PostJSON("/api/v1/daily/confirm", ConfirmBody(slot)).code(),
            "daily_slot_not_found");
  EXPECT_EQ(api()
                .PostJSON("/api/v1/daily/upload/discard",
                          {{"photo_key", slot["photo_key"]}, {"thumb_key", slot["thumb_key"]}})
                .code(),
            "daily_slot_not_found");

  // A confirmed photo cannot be discarded.
  Json kept = Slot();
  Store(kept);
  // This confirm ends the day, so it comes last: no further slot could be taken after it.
  ASSERT_EQ(api().PostJSON("/api/v1/daily/confirm", ConfirmBody(kept)).status, 200);
  Reply refused =
      api().PostJSON("/api/v1/daily/upload/discard",
                     {{"photo_key", kept["photo_key"]}, {"thumb_key", kept["thumb_key"]}});
  EXPECT_EQ(refused.code(), "already_confirmed");
  // The refused discard left both stored objects in place.
  EXPECT_EQ(svc_->Objects().size(), 2u);
}

}  // namespace
}  // namespace velquor::devtest
