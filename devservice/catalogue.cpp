/*
 * Reads the development service's catalogue of contests, their categories and themes, the daily
 * challenge and the user from JSON, and answers lookups on it. LoadCatalogue reads the file, and
 * ParseCatalogue decodes it through the Decode overloads, one per level, then checks that every id
 * an upload names is present and unique. The Find methods are linear scans that return pointers
 * into the catalogue's vectors, which stay valid only while those vectors are not changed.
 */
#include "catalogue.h"

#include <set>

#include "http_util.h"
#include "platform/platform.h"

namespace velquor::devservice {
namespace {

// An absent key leaves out untouched and succeeds; a present key must hold an RFC 3339 time, and a
// parse error is prefixed with the field name.
Status ReadTime(const json::Value& v, std::string_view key, std::optional<Time>& out) {
  std::optional<std::string> text;
  if (auto s = json::ObjectReader(v).Read(key, text).status(); !s) return s;
  if (!text) return Ok();
  auto t = ParseRFC3339(*text);
  if (!t) return Fail(Wrap("json: field \"" + std::string(key) + "\": ", t.error()));
  out = *t;
  return Ok();
}

}  // namespace

const Theme* Category::FindTheme(std::string_view id) const {
  for (const Theme& t : Themes) {
    if (t.ID == id) return &t;
  }
  return nullptr;
}

// The window is half open: with an end of 1000, now 999 is open and now 1000 is closed; a missing
// bound leaves that side unlimited.
bool Contest::OpenAt(std::int64_t now) const {
  if (SubmissionStart && now < SubmissionStart->unix_seconds) return false;
  if (SubmissionEnd && now >= SubmissionEnd->unix_seconds) return false;
  return true;
}

const Category* Contest::FindCategory(std::string_view id) const {
  for (const Category& c : Categories) {
    if (c.ID == id) return &c;
  }
  return nullptr;
}

const Contest* Catalogue::FindContest(std::string_view id) const {
  for (const Contest& c : Contests) {
    if (c.ID == id) return &c;
  }
  return nullptr;
}

const Contest* Catalogue::FindContestBySlug(std::string_view slug) const {
  for (const Contest& c : Contests) {
    if (c.Slug == slug) return &c;
  }
  return nullptr;
}

// The daily's own date wins when it is set and non-empty; otherwise the UTC date of now is used.
std::string DailyDate(const Catalogue& cat, std::int64_t now) {
  if (cat.Daily && !cat.Daily->Date.empty()) return cat.Daily->Date;
  return DateUTC(now);
}

Status Decode(const json::Value& v, Theme& t) {
  return json::ObjectReader(v)
      .Read("id", t.ID)
      .Read("name_tr", t.NameTR)
      .Read("name_en", t.NameEN)
      .Read("max_photos", t.MaxPhotos)
      .status();
}

Status Decode(const json::Value& v, Category& c) {
  return json::ObjectReader(v)
      .Read("id", c.ID)
      .Read("name_tr", c.NameTR)
      .Read("name_en", c.NameEN)
      .Read("is_series", c.IsSeries)
      .Read("max_photos", c.MaxPhotos)
      .Read("min_photos", c.MinPhotos)
      .Read("free_photos", c.FreePhotos)
      .Read("require_title", c.RequireTitle)
      .Read("require_description", c.RequireDescription)
      .Read("require_exif", c.RequireExif)
      .Read("allowed_device", c.AllowedDevice)
      .Read("min_short_side", c.MinShortSide)
      .Read("max_file_size_mb", c.MaxFileSizeMB)
      .Read("allow_desktop_edit", c.AllowDesktopEdit)
      .Read("themes", c.Themes)
      .Read("unsupported", c.Unsupported)
      .status();
}

// The two times are read after the other fields because they need parsing beyond ObjectReader; a
// bad start returns before the end is read.
Status Decode(const json::Value& v, Contest& c) {
  if (auto s = json::ObjectReader(v)
                   .Read("id", c.ID)
                   .Read("slug", c.Slug)
                   .Read("title_tr", c.TitleTR)
                   .Read("title_en", c.TitleEN)
                   .Read("edition", c.Edition)
                   .Read("allow_edited", c.AllowEdited)
                   .Read("categories", c.Categories)
                   .status();
      !s) {
    return s;
  }
  if (auto s = ReadTime(v, "submission_start", c.SubmissionStart); !s) return s;
  return ReadTime(v, "submission_end", c.SubmissionEnd);
}

Status Decode(const json::Value& v, Daily& d) {
  return json::ObjectReader(v)
      .Read("challenge_id", d.ChallengeID)
      .Read("date", d.Date)
      .Read("title_tr", d.TitleTR)
      .Read("title_en", d.TitleEN)
      .status();
}

Status Decode(const json::Value& v, Catalogue& c) {
  // The user is read through an optional so that a catalogue without "user" keeps the default
  // already in c instead of overwriting it.
  std::optional<config::User> user;
  if (auto s = json::ObjectReader(v)
                   .Read("user", user)
                   .Read("contests", c.Contests)
                   .Read("daily", c.Daily)
                   .status();
      !s) {
    return s;
  }
  if (user) c.User = *user;
  return Ok();
}

Result<Catalogue> ParseCatalogue(std::string_view text) {
  auto v = json::Parse(text);
  if (!v) return std::unexpected(v.error());
  if (!v->is_object()) return Fail("the catalogue must be a JSON object");
  Catalogue cat = BuiltinCatalogue(0);  // only its user, as the default
  // Clearing the built-in contests and daily means that a file which omits them gets none, rather
  // than the built-in ones.
  cat.Contests.clear();
  cat.Daily.reset();
  if (auto s = Decode(*v, cat); !s) return std::unexpected(s.error());

  // Ids are how uploads name their target, so they must be there and be
  // unique where they are looked up.
  if (cat.User.ID.empty()) return Fail("the catalogue's user has no \"id\"");
  // Contest ids and slugs must be unique across the whole catalogue, category ids only within
  // their contest, and theme ids only within their category; the first breach found is returned.
  std::set<std::string> contest_ids, slugs;
  for (const Contest& c : cat.Contests) {
    if (c.ID.empty() || c.Slug.empty()) return Fail("every contest needs an \"id\" and a \"slug\"");
    if (!contest_ids.insert(c.ID).second) return Fail("contest id \"" + c.ID + "\" appears twice");
    if (!slugs.insert(c.Slug).second) return Fail("contest slug \"" + c.Slug + "\" appears twice");
    std::set<std::string> category_ids;
    for (const Category& cat_entry : c.Categories) {
      if (cat_entry.ID.empty()) return Fail("a category of \"" + c.ID + "\" has no \"id\"");
      if (!category_ids.insert(cat_entry.ID).second) {
        return Fail("category id \"" + cat_entry.ID + "\" appears twice in \"" + c.ID + "\"");
      }
      std::set<std::string> theme_ids;
      for (const Theme& t : cat_entry.Themes) {
        if (t.ID.empty() || !theme_ids.insert(t.ID).second) {
          return Fail("the themes of category \"" + cat_entry.ID + "\" need unique ids");
        }
      }
    }
  }
  return cat;
}

Result<Catalogue> LoadCatalogue(const std::string& path) {
  auto text = platform::ReadFile(path);
  if (!text) return std::unexpected(text.error());
  auto cat = ParseCatalogue(*text);
  // A read error is passed on unchanged; a parse error gets the path put in front.
  if (!cat) return std::unexpected(Wrap(path + ": ", cat.error()));
  return cat;
}

}  // namespace velquor::devservice
