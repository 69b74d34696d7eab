// Submission start (validation and storage addresses), replace-init and
// confirm (stored bytes against what was announced).
#include <functional>

#include "harness.h"

namespace velquor::devtest {
namespace {

// The fixture comes from SignedInTest, which the tests reach through api() and svc_; file_ is a
// 3000×2000 fake JPEG from which each default init body is built.
class Submissions : public SignedInTest {
 protected:
  const std::string file_ = FakeJPEG(3000, 2000);
};

TEST_F(Submissions, InitRefusesBodiesTheCatalogueDoesNotAllow) {
  // Each case makes one change to a fresh default init body and names the status and error code
  // the service must answer with.
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    int status;
    const char* code;
  };
  // Unknown ids give 404, a closed contest or unsupported category 403, missing or malformed
  // values 422, the size limit 413, and members of the wrong JSON type 400 invalid_request.
  const Case cases[] = {
      {"unknown contest", [](Json& b) { b["contest_id"] = "c_nope"; }, 404, "contest_not_found"},
      {"closed contest",
       [](Json& b) {
         // A category is set as well, so the refusal can only come from the contest being closed.
         b["contest_id"] = "c_archive";
         b["category_id"] = "cat_snow";
       },
       403, "contest_closed"},
      {"unknown category", [](Json& b) { b["category_id"] = "cat_nope"; }, 404,
       "category_not_found"},
      {"unsupported category", [](Json& b) { b["category_id"] = "cat_print"; }, 403,
       "category_unsupported"},
      {"theme missing", [](Json& b) { b["category_id"] = "cat_themes"; }, 422, "theme_required"},
      {"unknown theme",
       [](Json& b) {
         b["category_id"] = "cat_themes";
         b["theme_id"] = "th_x";
       },
       404, "theme_not_found"},
      {"theme in a category without themes", [](Json& b) { b["theme_id"] = "th_water"; }, 404,
       "theme_not_found"},
      {"title missing",
       [](Json& b) {
         b["category_id"] = "cat_story";
         // A title of only spaces counts as missing; the description is given so that the title is
         // the only gap.
         b["title"] = "  ";
         b["description"] = "d";
       },
       422, "title_required"},
      {"description missing", [](Json& b) { b["category_id"] = "cat_story"; }, 422,
       "description_required"},
      {"no file name", [](Json& b) { b["file_name"] = ""; }, 422, "file_name_required"},
      {"zero size", [](Json& b) { b["file_size"] = 0; }, 422, "invalid_file_size"},
      {"over the category's limit",
       [](Json& b) {
         b["contest_id"] = "c_night";
         b["category_id"] = "cat_stars";
         // (1 << 20) + 1 = 1048577 bytes is one byte over one mebibyte, which must exceed the
         // limit of cat_stars in c_night.
         b["file_size"] = (1 << 20) + 1;
       },
       413, "file_too_large"},
      {"short hash", [](Json& b) { b["sha256_hash"] = "abc"; }, 422, "invalid_sha256"},
      {"hash with a non-hex digit", [](Json& b) { b["sha256_hash"] = std::string(63, 'a') + "g"; },
       422, "invalid_sha256"},
      {"exif as text", [](Json& b) { b["exif"] = "{}"; }, 422, "invalid_exif"},
      {"exif as list", [](Json& b) { b["exif"] = Json::array(); }, 422, "invalid_exif"},
      {"series without id",
       [](Json& b) {
         b["category_id"] = "cat_series";
         b["is_series"] = true;
       },
       422, "series_id_required"},
      {"size as text", [](Json& b) { b["file_size"] = "12"; }, 400, "invalid_request"},
      {"size as fraction", [](Json& b) { b["file_size"] = 1.5; }, 400, "invalid_request"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json body = InitBody(file_);
    // Starting from a fresh body in each pass keeps one case's change from leaking into the next.
    c.change(body);
    Reply r = api().PostJSON("/api/v1/submissions/init", body);
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_EQ(r.code(), c.code);
    // Each refusal must also carry a non-empty error message next to its code.
    EXPECT_FALSE(r.json().value("error", "").empty());
  }
}

TEST_F(Submissions, InitAcceptsWhatTheCatalogueAllows) {
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
  };
  // Each case changes the default body in a way the catalogue allows, and each must give 200.
  const Case cases[] = {
      {"ordinary", [](Json&) {}},
      {"with theme",
       [](Json& b) {
         b["category_id"] = "cat_themes";
         b["theme_id"] = "th_city";
       }},
      {"series needs no title",
       [](Json& b) {
         b["category_id"] = "cat_series";
         b["title"] = "";
         b["is_series"] = true;
         // A series gets its id from the client; a fixed id in UUID form is used here.
         b["series_id"] = "0b7e7c1e-3d4a-4c55-9a43-2f5d0c9e8b11";
       }},
      {"story with both texts",
       [](Json& b) {
         b["category_id"] = "cat_story";
         b["description"] = "d";
       }},
      {"exif null", [](Json& b) { b["exif"] = nullptr; }},
      {"no exif member", [](Json& b) { b.erase("exif"); }},
      {"upper-case hash",
       [](Json& b) {
         std::string h = b["sha256_hash"];
         // Upper-cases every hex digit of the hash, so the service must accept it regardless of
         // case.
         for (char& c : h) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         b["sha256_hash"] = h;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json body = InitBody(file_);
    c.change(body);
    Reply r = api().PostJSON("/api/v1/submissions/init", body);
    EXPECT_EQ(r.status, 200) << r.body;
  }
}

TEST_F(Submissions, InitHandsOutFourSignedAddressesOnThisServer) {
  Reply r = api().PostJSON("/api/v1/submissions/init", InitBody(file_));
  ASSERT_EQ(r.status, 200) << r.body;
  Json slot = r.json();
  EXPECT_FALSE(slot.value("submission_id", "").empty());
  std::set<std::string> seen;
  // Each of the four addresses must point at this server's /storage/ and carry both expires and
  // signature; the set then proves the four are distinct.
  for (const char* key :
       {"upload_url", "thumbnail_upload_url", "display_upload_url", "mid_upload_url"}) {
    const std::string url = slot.value(key, "");
    EXPECT_TRUE(url.starts_with(svc_->base() + "/storage/")) << key << ": " << url;
    EXPECT_NE(url.find("expires="), std::string::npos) << url;
    EXPECT_NE(url.find("signature="), std::string::npos) << url;
    seen.insert(url);
  }
  EXPECT_EQ(seen.size(), 4u);
}

TEST(SubmissionsDevStorage, AddressesAreDevAndConfirmNeedsNoBytes) {
  START_SIGNED_IN(svc, {"--auto-approve", "1", "--dev-storage"});
  Api api(svc);
  const std::string file = FakeJPEG(3000, 2000);
  Json slot = api.PostJSON("/api/v1/submissions/init", InitBody(file)).json();
  for (const char* key :
       {"upload_url", "thumbnail_upload_url", "display_upload_url", "mid_upload_url"}) {
    EXPECT_TRUE(slot.value(key, "").starts_with("dev://")) << slot.dump();
  }
  Reply confirm =
      api.PostJSON("/api/v1/submissions/confirm", {{"submission_id", slot["submission_id"]}});
  EXPECT_EQ(confirm.status, 200) << confirm.body;
}

TEST_F(Submissions, ConfirmRecordsTheColourAndHappensOnce) {
  // InitAndStore starts a submission with the default body and stores the file; confirm then also
  // sends a colour, which must end up in the state.
  Json slot = InitAndStore(api(), InitBody(file_), file_);
  const std::string id = slot["submission_id"];
  Reply ok = api().PostJSON("/api/v1/submissions/confirm",
                            {{"submission_id", id}, {"dominant_color", "#a1b2c3"}});
  ASSERT_EQ(ok.status, 200) << ok.body;
  Json state = api().Control("/_control/state");
  EXPECT_EQ(state["submissions"][id]["dominant_color"], "#a1b2c3");
  EXPECT_EQ(state["submissions"][id]["status"], "confirmed");
  // The exif sent with init is kept on the submission and shows in the state.
  EXPECT_EQ(state["submissions"][id]["exif"]["make"], "Canon");

  // A second confirm of the same id must be refused with 409, even without a colour.
  Reply again = api().PostJSON("/api/v1/submissions/confirm", {{"submission_id", id}});
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(again.code(), "already_confirmed");

  // The contest page shows what was received, with its thumbnail.
  Reply page = api().Get("/contests/light-and-shadow");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("Harbour"), std::string::npos);
  EXPECT_NE(page.body.find("/media/submissions/" + id + "/thumbnail"), std::string::npos);
}

TEST_F(Submissions, ConfirmChecksWhatWasStored) {
  // Each case sets which addresses get bytes, the bytes stored for the main file, an optional
  // colour, and an offset added to the announced size.
  struct Case {
    const char* name;
    std::vector<std::string> stored;  // which addresses receive bytes
    std::string file;                 // bytes stored for the file
    std::string color;
    int status;
    const char* code;
    int announced_size_delta = 0;
  };
  // Built with the same dimensions as file_ but other arguments; the hash_mismatch case expects
  // the size to match, so that the hash is what fails.
  const std::string same_size_other_bytes = FakeJPEG(3000, 2000, true, false, 'q');
  // mid_upload_url is in no case, so confirm must succeed without it, as the last case shows.
  const std::vector<std::string> all = {"upload_url", "thumbnail_upload_url", "display_upload_url"};
  const Case cases[] = {
      {"nothing stored", {}, file_, "", 409, "file_missing"},
      {"other bytes", all, same_size_other_bytes, "", 409, "hash_mismatch"},
      {"announced size differs", all, file_, "", 409, "size_mismatch", 1},
      {"no thumbnail", {"upload_url", "display_upload_url"}, file_, "", 409, "thumbnail_missing"},
      {"no display", {"upload_url", "thumbnail_upload_url"}, file_, "", 409, "display_missing"},
      {"bad colour", all, file_, "red", 422, "invalid_dominant_color"},
      {"colour without hash sign", all, file_, "a1b2c3f", 422, "invalid_dominant_color"},
      {"mid is optional", all, file_, "", 200, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json init = InitBody(file_);
    // Announced size = real size + delta; a delta of 1 announces one byte more than is stored,
    // which gives size_mismatch.
    init["file_size"] = static_cast<int>(file_.size()) + c.announced_size_delta;
    Json slot = api().PostJSON("/api/v1/submissions/init", init).json();
    for (const std::string& key : c.stored) {
      // Only the main file gets the case's bytes; thumbnail and display always get a 400×300 fake
      // JPEG.
      const std::string bytes = key == "upload_url" ? c.file : FakeJPEG(400, 300);
      ASSERT_EQ(api().Put(slot[key], bytes, "image/jpeg").status, 200);
    }
    Json body = {{"submission_id", slot["submission_id"]}};
    // An empty colour leaves dominant_color out of the body instead of sending "".
    if (!c.color.empty()) body["dominant_color"] = c.color;
    Reply r = api().PostJSON("/api/v1/submissions/confirm", body);
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_EQ(r.code(), c.code);
  }
  // A confirm for an id that was never started must give 404.
  Reply unknown = api().PostJSON("/api/v1/submissions/confirm", {{"submission_id", "s_nope"}});
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.code(), "submission_not_found");
}

TEST_F(Submissions, PhotoLimitsCountConfirmedPhotosAndSpareReplacements) {
  // The "City" theme takes one photo.
  Json body = InitBody(file_);
  body["category_id"] = "cat_themes";
  body["theme_id"] = "th_city";
  Json first = InitAndStore(api(), body, file_);
  const std::string first_id = first["submission_id"];
  // Until it is confirmed, a second start is still allowed.
  EXPECT_EQ(api().PostJSON("/api/v1/submissions/init", body).status, 200);
  ASSERT_EQ(api().PostJSON("/api/v1/submissions/confirm", {{"submission_id", first_id}}).status,
            200);

  // Once the first photo is confirmed the one-photo theme is full, so a new start gets 409.
  Reply over = api().PostJSON("/api/v1/submissions/init", body);
  EXPECT_EQ(over.status, 409);
  EXPECT_EQ(over.code(), "photo_limit_reached");

  // A replacement does not compete with the photo it replaces.
  const std::string other = FakeJPEG(2000, 3000);
  // The replacement keeps the category and theme but announces the other file's size and hash, so
  // that confirm's checks pass on the new bytes.
  Json replacement = body;
  replacement["file_size"] = other.size();
  replacement["sha256_hash"] = Sha256Hex(other);
  // replace-init on the confirmed first photo succeeds although the theme is full, because a
  // replacement does not add a photo.
  Reply rep = api().PostJSON("/api/v1/submissions/" + first_id + "/replace-init", replacement);
  ASSERT_EQ(rep.status, 200) << rep.body;
  Json slot = rep.json();
  ASSERT_EQ(api().Put(slot["upload_url"], other, "image/jpeg").status, 200);
  ASSERT_EQ(api().Put(slot["thumbnail_upload_url"], FakeJPEG(400, 600), "image/jpeg").status, 200);
  ASSERT_EQ(api().Put(slot["display_upload_url"], FakeJPEG(400, 600), "image/jpeg").status, 200);
  ASSERT_EQ(api()
                .PostJSON("/api/v1/submissions/confirm", {{"submission_id", slot["submission_id"]}})
                .status,
            200);

  Json state = api().Control("/_control/state");
  // Confirming the replacement marks the original as replaced, and the theme still counts 1, not
  // 2.
  EXPECT_EQ(state["submissions"][first_id]["status"], "replaced");
  Json targets = api().Get("/api/v1/connect/targets").json();
  EXPECT_EQ(FindInTargets(targets, "c_light", "cat_themes", "th_city")["uploaded"], 1);

  // Only a confirmed submission of one's own can be replaced.
  Reply gone = api().PostJSON("/api/v1/submissions/" + first_id + "/replace-init", replacement);
  EXPECT_EQ(gone.code(), "submission_not_replaceable");
  Reply unknown = api().PostJSON("/api/v1/submissions/s_nope/replace-init", replacement);
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.code(), "submission_not_found");
}

}  // namespace
}  // namespace velquor::devtest
