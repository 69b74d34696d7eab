/*
 * Converts the targets listing between JSON and its structs, in both directions, and fetches it
 * with Client::Targets. The listing holds the user, the contests with their categories and themes,
 * the daily challenge and the server time. The Decode overloads read each object by member name.
 * The Write overloads emit the same names in the same order, with nested values passed to the
 * overload for their type. WriteTime and WriteList cover the values that need care: times go out
 * as RFC 3339 text, and an absent list or optional time goes out as null.
 */
#include "api/api.h"

namespace velquor {

Status Decode(const json::Value& v, Time& out) {
  // A value that is not a string, such as a number or null, fails with a type error. A string that
  // does not parse as RFC 3339 passes the parser's error on. out changes only on success.
  if (!v.is_string()) return std::unexpected(json::TypeError(v, "time", "(want an RFC 3339 text)"));
  auto t = ParseRFC3339(v.get_ref<const std::string&>());
  if (!t) return std::unexpected(t.error());
  out = *t;
  // An empty Status is success.
  return {};
}

}  // namespace velquor

namespace velquor::api {
namespace {

void WriteTime(json::Writer& w, const Time& t) {
  auto text = FormatRFC3339(t);
  // A time that cannot be written (a year beyond 9999) fails the writer, as
  // a non-finite number does.
  if (!text) {
    w.Double(std::numeric_limits<double>::quiet_NaN());
    return;
  }
  w.String(*text);
}

// An absent optional time writes null, while a present one takes the same path as a plain Time.
void WriteTime(json::Writer& w, const std::optional<Time>& t) {
  if (!t) {
    w.Null();
    return;
  }
  WriteTime(w, *t);
}

template <class T>
void WriteList(json::Writer& w, const List<T>& list) {
  // A list with no value writes null, whereas an empty one writes [], so "absent" and "empty" stay
  // distinct on the wire.
  if (!list) {
    w.Null();
    return;
  }
  w.BeginArray();
  // The call depends on T, so it is resolved when WriteList is instantiated; that is how it
  // reaches the Write overloads defined further down.
  for (const T& item : *list) Write(w, item);
  w.EndArray();
}

}  // namespace

Status Decode(const json::Value& v, Theme& t) {
  return json::ObjectReader(v)
      .Read("id", t.ID)
      .Read("name_tr", t.NameTR)
      .Read("name_en", t.NameEN)
      .Read("max_photos", t.MaxPhotos)
      .Read("uploaded", t.Uploaded)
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
      .Read("uploaded", c.Uploaded)
      .Read("themes", c.Themes)
      .Read("unsupported", c.Unsupported)
      .status();
}

Status Decode(const json::Value& v, Contest& c) {
  return json::ObjectReader(v)
      .Read("id", c.ID)
      .Read("slug", c.Slug)
      .Read("title_tr", c.TitleTR)
      .Read("title_en", c.TitleEN)
      .Read("edition", c.Edition)
      .Read("submission_start", c.SubmissionStart)
      .Read("submission_end", c.SubmissionEnd)
      .Read("allow_edited", c.AllowEdited)
      .Read("categories", c.Categories)
      .status();
}

Status Decode(const json::Value& v, Daily& d) {
  return json::ObjectReader(v)
      .Read("challenge_id", d.ChallengeID)
      .Read("date", d.Date)
      .Read("title_tr", d.TitleTR)
      .Read("title_en", d.TitleEN)
      .Read("submitted", d.Submitted)
      .status();
}

// user, contests, daily and server_at are read by name; each nested value is handed to
// ObjectReader's Read for its field's type.
Status Decode(const json::Value& v, Targets& t) {
  return json::ObjectReader(v)
      .Read("user", t.User)
      .Read("contests", t.Contests)
      .Read("daily", t.Daily)
      .Read("server_at", t.ServerAt)
      .status();
}

void Write(json::Writer& w, const Theme& t) {
  w.BeginObject()
      .Member("id", t.ID)
      .Member("name_tr", t.NameTR)
      .Member("name_en", t.NameEN)
      .Key("max_photos")
      .Int(t.MaxPhotos)
      .Key("uploaded")
      .Int(t.Uploaded)
      .EndObject();
}

void Write(json::Writer& w, const Category& c) {
  w.BeginObject()
      .Member("id", c.ID)
      .Member("name_tr", c.NameTR)
      .Member("name_en", c.NameEN)
      .Member("is_series", c.IsSeries)
      .Key("max_photos")
      .Int(c.MaxPhotos)
      .Key("min_photos")
      .Int(c.MinPhotos)
      .Key("free_photos")
      .Int(c.FreePhotos)
      .Member("require_title", c.RequireTitle)
      .Member("require_description", c.RequireDescription)
      .Member("require_exif", c.RequireExif)
      .Member("allowed_device", c.AllowedDevice)
      .Key("min_short_side")
      .Int(c.MinShortSide)
      .Key("max_file_size_mb")
      .Int(c.MaxFileSizeMB)
      .Member("allow_desktop_edit", c.AllowDesktopEdit)
      .Key("uploaded")
      .Int(c.Uploaded)
      .Key("themes");
  WriteList(w, c.Themes);
  // WriteList leaves the writer inside the category object, so the chain resumes with the next
  // member and then closes the object.
  w.Member("unsupported", c.Unsupported).EndObject();
}

void Write(json::Writer& w, const Contest& c) {
  w.BeginObject()
      .Member("id", c.ID)
      .Member("slug", c.Slug)
      .Member("title_tr", c.TitleTR)
      .Member("title_en", c.TitleEN)
      .Member("edition", c.Edition)
      .Key("submission_start");
  // The field's type picks the WriteTime overload. A plain Time always writes text, or fails the
  // writer; an optional one may write null.
  WriteTime(w, c.SubmissionStart);
  w.Key("submission_end");
  WriteTime(w, c.SubmissionEnd);
  w.Member("allow_edited", c.AllowEdited).Key("categories");
  WriteList(w, c.Categories);
  w.EndObject();
}

void Write(json::Writer& w, const Daily& d) {
  w.BeginObject()
      .Member("challenge_id", d.ChallengeID)
      .Member("date", d.Date)
      .Member("title_tr", d.TitleTR)
      .Member("title_en", d.TitleEN)
      .Member("submitted", d.Submitted)
      .EndObject();
}

void Write(json::Writer& w, const Targets& t) {
  w.BeginObject().Key("user");
  // The user member's shape comes from config::Write, not from this file.
  config::Write(w, t.User);
  w.Key("contests");
  WriteList(w, t.Contests);
  w.Key("daily");
  // With no daily challenge, the key is still written, with a null value.
  if (t.Daily) {
    Write(w, *t.Daily);
  } else {
    w.Null();
  }
  w.Key("server_at");
  WriteTime(w, t.ServerAt);
  w.EndObject();
}

Result<api::Targets> Client::Targets(const Context& ctx) const {
  api::Targets out;
  // A GET with no body writer ({}) and with authentication; the reply is decoded into out.
  Status s = Do(ctx, "GET", "/api/v1/connect/targets", {}, /*authenticated=*/true, Into(out));
  if (!s) return std::unexpected(s.error());
  return out;
}

}  // namespace velquor::api
