// Contest submissions: init (and replace-init) validates the photo's facts
// against the catalogue and hands out storage addresses; confirm checks what
// was stored against what was announced and makes the photo count.
#include "counts.h"
#include "http_util.h"
#include "service.h"

namespace velquor::devservice {
namespace {

// The request fields as DecodeInit fills them. The size, the short side and the two flags start at
// zero and false.
struct InitBody {
  std::string ContestID, CategoryID, ThemeID, Title, Description, FileName;
  std::int64_t FileSize = 0;
  std::string SHA256;
  bool IsSeries = false;
  std::string SeriesID;
  std::int64_t MinShortSide = 0;
  bool StationProof = false;
};

// Chains one Read per JSON key and returns the reader's combined status. Init passes that status
// to DecodeOrFail, which sends the failure answer.
Status DecodeInit(const json::Value& v, InitBody& b) {
  return json::ObjectReader(v)
      .Read("contest_id", b.ContestID)
      .Read("category_id", b.CategoryID)
      .Read("theme_id", b.ThemeID)
      .Read("title", b.Title)
      .Read("description", b.Description)
      .Read("file_name", b.FileName)
      .Read("file_size", b.FileSize)
      .Read("sha256_hash", b.SHA256)
      .Read("is_series", b.IsSeries)
      .Read("series_id", b.SeriesID)
      .Read("min_short_side", b.MinShortSide)
      .Read("is_station_proof", b.StationProof)
      .status();
}

// True for an empty string or one made only of spaces, tabs, carriage returns and newlines, so "
// \n" counts as missing.
bool Blank(std::string_view s) { return s.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// A failure to answer, or nothing when the body is acceptable.
struct Refusal {
  int status;
  std::string code, message;
};

// The checks run in a fixed order, and the first one that fails decides the answer. The order is:
// contest exists and is open at now, category, theme, text fields, file facts, the shape of exif,
// series id, and last the photo limits. Returns nullopt when all of them pass. It reads st, so the
// caller must hold the state lock.
std::optional<Refusal> Validate(const Service& svc, const State& st, std::string_view user,
                                const InitBody& b, const json::Value& body,
                                std::string_view replaces, std::int64_t now) {
  const Contest* contest = svc.catalogue.FindContest(b.ContestID);
  if (contest == nullptr) {
    return Refusal{404, "contest_not_found", "There is no contest \"" + b.ContestID + "\"."};
  }
  if (!contest->OpenAt(now)) {
    return Refusal{403, "contest_closed", "This contest is not accepting submissions."};
  }
  const Category* category = contest->FindCategory(b.CategoryID);
  if (category == nullptr) {
    return Refusal{404, "category_not_found",
                   "The contest has no category \"" + b.CategoryID + "\"."};
  }
  if (!category->Unsupported.empty()) {
    return Refusal{403, "category_unsupported", category->Unsupported};
  }
  const Theme* theme = nullptr;
  // A category that lists themes refuses an empty theme id. Any non-empty id is looked up below,
  // whether or not the category lists themes.
  if (!category->Themes.empty() && b.ThemeID.empty()) {
    return Refusal{422, "theme_required", "This category needs a theme."};
  }
  if (!b.ThemeID.empty()) {
    theme = category->FindTheme(b.ThemeID);
    if (theme == nullptr) {
      return Refusal{404, "theme_not_found", "The category has no theme \"" + b.ThemeID + "\"."};
    }
  }
  // Series categories skip both the per-photo title rule and the per-photo description rule.
  if (!category->IsSeries && category->RequireTitle && Blank(b.Title)) {
    return Refusal{422, "title_required", "This category needs a title for each photo."};
  }
  if (!category->IsSeries && category->RequireDescription && Blank(b.Description)) {
    return Refusal{422, "description_required",
                   "This category needs a description for each photo."};
  }
  if (Blank(b.FileName)) return Refusal{422, "file_name_required", "\"file_name\" is required."};
  if (b.FileSize <= 0) return Refusal{422, "invalid_file_size", "\"file_size\" must be positive."};
  // A positive MaxFileSizeMB of 25 allows 25 × 1,048,576 = 26,214,400 bytes. Zero or less falls
  // back to kDefaultMaxFileSizeMB.
  const std::int64_t limit_mb =
      category->MaxFileSizeMB > 0 ? category->MaxFileSizeMB : kDefaultMaxFileSizeMB;
  if (b.FileSize > limit_mb * (1 << 20)) {
    return Refusal{413, "file_too_large",
                   "The file is larger than " + std::to_string(limit_mb) + " MB."};
  }
  // Only the length and the digits are checked here. Init stores the hash lowercased, so Confirm
  // compares it in a single form.
  if (b.SHA256.size() != 64 || !IsHex(b.SHA256)) {
    return Refusal{422, "invalid_sha256", "\"sha256_hash\" must be 64 hexadecimal digits."};
  }
  // An absent or null "exif" passes. A string, number, array or boolean is refused.
  if (auto exif = body.find("exif"); exif != body.end() && !exif->is_null() && !exif->is_object()) {
    return Refusal{422, "invalid_exif", "\"exif\" must be an object or null."};
  }
  if (b.IsSeries && Blank(b.SeriesID)) {
    return Refusal{422, "series_id_required", "A series photo needs a \"series_id\"."};
  }
  // The category limit is checked before the theme limit. The theme limit applies only when a
  // theme was given and its limit is positive. Both counts receive the id being replaced.
  if (category->MaxPhotos > 0 &&
      CountUploads(st, user, contest->ID, category->ID, {}, replaces) >= category->MaxPhotos) {
    return Refusal{409, "photo_limit_reached",
                   "You have reached the photo limit of this category."};
  }
  if (theme != nullptr && theme->MaxPhotos > 0 &&
      CountUploads(st, user, contest->ID, category->ID, theme->ID, replaces) >= theme->MaxPhotos) {
    return Refusal{409, "photo_limit_reached", "You have reached the photo limit of this theme."};
  }
  return std::nullopt;
}

// replaces is empty for a plain init and holds the path's submission id for replace-init. The
// state lock is held for the whole call, covering authentication, validation, the new entry and
// the save.
void Init(Service& svc, const httplib::Request& req, httplib::Response& res,
          const std::string& replaces) {
  const std::int64_t now = NowUnix();
  std::lock_guard lock(svc.store->mutex());
  auto user = svc.Authenticate(req, res);
  if (!user) return;
  State& st = svc.store->state();
  // The replaced submission must belong to the caller; another user's submission gets the same 404
  // as a missing one. It must be confirmed, so a pending or already replaced one gets 409 before
  // the body is even read.
  if (!replaces.empty()) {
    auto old = st.Submissions.find(replaces);
    if (old == st.Submissions.end() || old->second.UserID != *user) {
      SendFailure(res, 404, "submission_not_found", "There is no submission \"" + replaces + "\".");
      return;
    }
    if (old->second.Status != "confirmed") {
      SendFailure(res, 409, "submission_not_replaceable",
                  "Only a confirmed submission can be replaced.");
      return;
    }
  }
  auto body = ReadJSONObject(req, res);
  if (!body) return;
  InitBody b;
  if (!DecodeOrFail(DecodeInit(*body, b), res)) return;
  if (auto refusal = Validate(svc, st, *user, b, *body, replaces, now)) {
    SendFailure(res, refusal->status, refusal->code, refusal->message);
    return;
  }

  // The four object keys below sit under "submissions/<id>/". The storage PUT route accepts bytes
  // only for keys that some submission or daily slot still holds, so these are the only addresses
  // that can fill this submission.
  const std::string id = "s_" + RandomHex(8);
  Submission s;
  s.UserID = *user;
  s.ContestID = b.ContestID;
  s.CategoryID = b.CategoryID;
  s.ThemeID = b.ThemeID;
  s.Title = b.Title;
  s.Description = b.Description;
  s.FileName = b.FileName;
  s.FileSize = b.FileSize;
  s.SHA256 = ToLower(b.SHA256);
  s.IsSeries = b.IsSeries;
  s.SeriesID = b.SeriesID;
  s.MinShortSide = b.MinShortSide;
  s.StationProof = b.StationProof;
  // The exif is stored as compact JSON text, with invalid UTF-8 replaced instead of throwing. A
  // null exif is kept as the text "null"; an absent one leaves Exif untouched.
  if (auto exif = body->find("exif"); exif != body->end()) {
    s.Exif = exif->dump(-1, ' ', false, json::Value::error_handler_t::replace);
  }
  s.Replaces = replaces;
  // Recorded per submission so that Confirm knows whether to skip the stored-object checks.
  s.DevStorage = svc.opts.dev_storage;
  const std::string prefix = "submissions/" + id + "/";
  s.FileKey = prefix + "file";
  s.ThumbKey = prefix + "thumbnail";
  s.DisplayKey = prefix + "display";
  s.MidKey = prefix + "mid";
  s.CreatedAt = now;
  st.Submissions[id] = s;
  if (!svc.Save(res)) return;

  json::Writer w;
  w.BeginObject()
      .Member("submission_id", id)
      .Member("upload_url", svc.UploadAddress(s.FileKey, now))
      .Member("thumbnail_upload_url", svc.UploadAddress(s.ThumbKey, now))
      .Member("display_upload_url", svc.UploadAddress(s.DisplayKey, now))
      .Member("mid_upload_url", svc.UploadAddress(s.MidKey, now))
      .EndObject();
  SendJSON(res, 200, Finish(std::move(w)));
}

// Exactly seven characters: "#" followed by six hex digits, as in "#1A2B3C". "#abc" fails on
// length.
bool ValidColor(std::string_view c) { return c.size() == 7 && c[0] == '#' && IsHex(c.substr(1)); }

// AuthenticateWithBody returns the state lock inside call. It is bound here and held until this
// function returns, so every check and the save see one consistent state.
void Confirm(Service& svc, const httplib::Request& req, httplib::Response& res) {
  const std::int64_t now = NowUnix();
  auto call = svc.AuthenticateWithBody(req, res);
  if (!call) return;
  auto& [lock, user, body] = *call;
  std::string id, color;
  if (!DecodeOrFail(
          json::ObjectReader(body).Read("submission_id", id).Read("dominant_color", color).status(),
          res)) {
    return;
  }
  State& st = svc.store->state();
  auto it = st.Submissions.find(id);
  // Another user's submission gets the same 404 as a missing one.
  if (it == st.Submissions.end() || it->second.UserID != user) {
    SendFailure(res, 404, "submission_not_found", "There is no submission \"" + id + "\".");
    return;
  }
  Submission& s = it->second;
  // Anything that is not pending, including a replaced submission, gets already_confirmed.
  if (s.Status != "pending") {
    SendFailure(res, 409, "already_confirmed", "This submission has already been confirmed.");
    return;
  }
  // An absent or empty colour is accepted and stored as empty.
  if (!color.empty() && !ValidColor(color)) {
    SendFailure(res, 422, "invalid_dominant_color",
                "\"dominant_color\" must be \"#\" and six hexadecimal digits.");
    return;
  }
  // With dev storage nothing was uploaded, so the object checks are skipped. Otherwise the stored
  // file must carry the announced hash and size, and the thumbnail and display objects must exist.
  if (!s.DevStorage) {
    auto file = st.Objects.find(s.FileKey);
    if (file == st.Objects.end()) {
      SendFailure(res, 409, "file_missing", "The photo file was not uploaded.");
      return;
    }
    if (file->second.SHA256 != s.SHA256) {
      SendFailure(res, 409, "hash_mismatch",
                  "The uploaded file does not match the announced SHA-256.");
      return;
    }
    if (file->second.Size != s.FileSize) {
      SendFailure(res, 409, "size_mismatch", "The uploaded file does not have the announced size.");
      return;
    }
    if (!st.Objects.contains(s.ThumbKey)) {
      SendFailure(res, 409, "thumbnail_missing", "The thumbnail was not uploaded.");
      return;
    }
    if (!st.Objects.contains(s.DisplayKey)) {
      SendFailure(res, 409, "display_missing", "The display rendition was not uploaded.");
      return;
    }
  }
  // Checked again here: two submissions started side by side may both have
  // passed the check at init.
  const Contest* contest = svc.catalogue.FindContest(s.ContestID);
  // If the contest or category has since left the catalogue, both limit checks are skipped instead
  // of failing.
  const Category* category = contest ? contest->FindCategory(s.CategoryID) : nullptr;
  if (category != nullptr && category->MaxPhotos > 0 &&
      CountUploads(st, user, s.ContestID, s.CategoryID, {}, s.Replaces) >= category->MaxPhotos) {
    SendFailure(res, 409, "photo_limit_reached",
                "You have reached the photo limit of this category.");
    return;
  }
  const Theme* theme = category ? category->FindTheme(s.ThemeID) : nullptr;
  if (theme != nullptr && theme->MaxPhotos > 0 &&
      CountUploads(st, user, s.ContestID, s.CategoryID, s.ThemeID, s.Replaces) >=
          theme->MaxPhotos) {
    SendFailure(res, 409, "photo_limit_reached", "You have reached the photo limit of this theme.");
    return;
  }

  // Only at this point is the old submission marked replaced, so it stays confirmed until its
  // replacement is confirmed. A replaced id that is no longer in the state is ignored.
  s.Status = "confirmed";
  s.DominantColor = color;
  s.ConfirmedAt = now;
  if (!s.Replaces.empty()) {
    if (auto old = st.Submissions.find(s.Replaces); old != st.Submissions.end()) {
      old->second.Status = "replaced";
    }
  }
  if (!svc.Save(res)) return;
  json::Writer w;
  w.BeginObject().Member("submission_id", id).Member("status", "confirmed").EndObject();
  SendJSON(res, 200, Finish(std::move(w)));
}

}  // namespace

void InstallSubmissionRoutes(Service& svc) {
  svc.Route(
      "POST", "/api/v1/submissions/init",
      [&svc](const httplib::Request& req, httplib::Response& res) { Init(svc, req, res, ""); });
  // The segment "[^/]+" cannot contain a slash, and it becomes the replaces argument of Init.
  svc.Route("POST", R"(/api/v1/submissions/([^/]+)/replace-init)",
            [&svc](const httplib::Request& req, httplib::Response& res) {
              Init(svc, req, res, req.matches[1].str());
            });
  svc.Route(
      "POST", "/api/v1/submissions/confirm",
      [&svc](const httplib::Request& req, httplib::Response& res) { Confirm(svc, req, res); });
}

}  // namespace velquor::devservice
