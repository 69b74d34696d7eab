// The catalogue answer: the contests open now with the user's counts, and the
// daily theme.
#include "counts.h"
#include "http_util.h"
#include "service.h"

namespace velquor::devservice {
namespace {

// Writes the key, then either RFC 3339 text or null. The value is null both when the time is
// absent and when formatting fails, so an unset submission_end is written as "submission_end":
// null.
void WriteTime(json::Writer& w, std::string_view key, const std::optional<Time>& t) {
  w.Key(key);
  auto text = t ? FormatRFC3339(*t) : Result<std::string>(std::string());
  if (t && text) {
    w.String(*text);
  } else {
    w.Null();
  }
}

// Writes one category: the catalogue's rules for it, plus the user's "uploaded" count for the
// whole category and separately for each theme. The counts are read from st, under the lock held
// by the caller.
void WriteCategory(json::Writer& w, const State& st, std::string_view user, const Contest& contest,
                   const Category& c) {
  w.BeginObject()
      .Member("id", c.ID)
      .Member("name_tr", c.NameTR)
      .Member("name_en", c.NameEN)
      .Member("is_series", c.IsSeries)
      .Member("max_photos", static_cast<long long>(c.MaxPhotos))
      .Member("min_photos", static_cast<long long>(c.MinPhotos))
      .Member("free_photos", static_cast<long long>(c.FreePhotos))
      .Member("require_title", c.RequireTitle)
      .Member("require_description", c.RequireDescription)
      .Member("require_exif", c.RequireExif)
      .Member("allowed_device", c.AllowedDevice)
      .Member("min_short_side", static_cast<long long>(c.MinShortSide))
      .Member("max_file_size_mb", static_cast<long long>(c.MaxFileSizeMB))
      .Member("allow_desktop_edit", c.AllowDesktopEdit)
      .Member("uploaded", static_cast<long long>(CountUploads(st, user, contest.ID, c.ID)));
  // Themes go in catalogue order. A category without themes gets an empty array, not null.
  w.Key("themes").BeginArray();
  for (const Theme& t : c.Themes) {
    w.BeginObject()
        .Member("id", t.ID)
        .Member("name_tr", t.NameTR)
        .Member("name_en", t.NameEN)
        .Member("max_photos", static_cast<long long>(t.MaxPhotos))
        .Member("uploaded", static_cast<long long>(CountUploads(st, user, contest.ID, c.ID, t.ID)))
        .EndObject();
  }
  w.EndArray();
  // "unsupported" is written even when it is empty. Validate refuses submissions to a category
  // whose Unsupported text is non-empty.
  w.Member("unsupported", c.Unsupported).EndObject();
}

}  // namespace

void InstallTargetsRoutes(Service& svc) {
  svc.Route("GET", "/api/v1/connect/targets",
            [&svc](const httplib::Request& req, httplib::Response& res) {
              // now is read once, before the lock. The same value picks the open contests, the
              // daily date and server_at, so these three agree with one another.
              const std::int64_t now = NowUnix();
              // The lock is held while the whole answer is built, so all the counts come from a
              // single state.
              std::lock_guard lock(svc.store->mutex());
              auto user = svc.Authenticate(req, res);
              if (!user) return;
              const State& st = svc.store->state();
              const Catalogue& cat = svc.catalogue;

              json::Writer w;
              w.BeginObject().Key("user");
              config::Write(w, cat.User);
              w.Key("contests").BeginArray();
              for (const Contest& c : cat.Contests) {
                // Contests that are not open at now are left out completely, the same test that
                // makes Validate refuse with contest_closed.
                if (!c.OpenAt(now)) continue;
                w.BeginObject()
                    .Member("id", c.ID)
                    .Member("slug", c.Slug)
                    .Member("title_tr", c.TitleTR)
                    .Member("title_en", c.TitleEN)
                    .Member("edition", c.Edition);
                WriteTime(w, "submission_start", c.SubmissionStart);
                WriteTime(w, "submission_end", c.SubmissionEnd);
                w.Member("allow_edited", c.AllowEdited);
                w.Key("categories").BeginArray();
                for (const Category& cat_entry : c.Categories) {
                  WriteCategory(w, st, *user, c, cat_entry);
                }
                w.EndArray().EndObject();
              }
              w.EndArray();
              w.Key("daily");
              // "daily" is null when the catalogue has no daily theme. Otherwise the date comes
              // from DailyDate at now, and "submitted" says whether this user already has an entry
              // for that date.
              if (cat.Daily) {
                const std::string date = DailyDate(cat, now);
                w.BeginObject()
                    .Member("challenge_id", cat.Daily->ChallengeID)
                    .Member("date", date)
                    .Member("title_tr", cat.Daily->TitleTR)
                    .Member("title_en", cat.Daily->TitleEN)
                    .Member("submitted", DailySubmitted(st, *user, date))
                    .EndObject();
              } else {
                w.Null();
              }
              // server_at is the same now, formatted as UTC text.
              w.Member("server_at", FormatUnixUTC(now)).EndObject();
              SendJSON(res, 200, Finish(std::move(w)));
            });
}

}  // namespace velquor::devservice
