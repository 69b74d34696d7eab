#include "state.h"

#include <memory>

#include "http_util.h"
#include "platform/platform.h"

namespace velquor::devservice {
namespace {

void WriteDevice(json::Writer& w, const DeviceCode& d) {
  w.BeginObject()
      .Member("user_code", d.UserCode)
      .Member("client", d.Client)
      .Member("name", d.Name)
      .Member("version", d.Version)
      .Member("created_at", d.CreatedAt)
      .Member("expires_at", d.ExpiresAt)
      .Member("status", d.Status)
      .Member("polls", d.Polls)
      .Member("user_id", d.UserID)
      .EndObject();
}

void WriteToken(json::Writer& w, const Token& t) {
  w.BeginObject()
      .Member("user_id", t.UserID)
      .Member("client", t.Client)
      .Member("name", t.Name)
      .Member("created_at", t.CreatedAt)
      .EndObject();
}

void WriteObject(json::Writer& w, const StoredObject& o) {
  w.BeginObject()
      .Member("content_type", o.ContentType)
      .Member("sha256", o.SHA256)
      .Member("size", o.Size)
      .Member("stored_at", o.StoredAt)
      .Member("format", o.Format)
      .Member("width", o.Width)
      .Member("height", o.Height);
  w.Key("markers").BeginArray();
  for (const std::string& m : o.Markers) w.String(m);
  w.EndArray().EndObject();
}

void WriteSubmission(json::Writer& w, const Submission& s) {
  w.BeginObject()
      .Member("user_id", s.UserID)
      .Member("contest_id", s.ContestID)
      .Member("category_id", s.CategoryID)
      .Member("theme_id", s.ThemeID)
      .Member("title", s.Title)
      .Member("description", s.Description)
      .Member("file_name", s.FileName)
      .Member("file_size", s.FileSize)
      .Member("sha256_hash", s.SHA256)
      .Member("is_series", s.IsSeries)
      .Member("series_id", s.SeriesID)
      .Member("min_short_side", s.MinShortSide)
      .Member("is_station_proof", s.StationProof);
  w.Key("exif").Raw(s.Exif);
  w.Member("status", s.Status)
      .Member("replaces", s.Replaces)
      .Member("dominant_color", s.DominantColor)
      .Member("dev_storage", s.DevStorage)
      .Member("file_key", s.FileKey)
      .Member("thumbnail_key", s.ThumbKey)
      .Member("display_key", s.DisplayKey)
      .Member("mid_key", s.MidKey)
      .Member("created_at", s.CreatedAt)
      .Member("confirmed_at", s.ConfirmedAt)
      .EndObject();
}

void WriteDaily(json::Writer& w, const DailyEntry& d) {
  w.BeginObject()
      .Member("user_id", d.UserID)
      .Member("date", d.Date)
      .Member("file_name", d.FileName)
      .Member("content_type", d.ContentType)
      .Member("thumb_key", d.ThumbKey)
      .Member("public_url", d.PublicURL)
      .Member("thumb_url", d.ThumbURL)
      .Member("dev_storage", d.DevStorage)
      .Member("status", d.Status)
      .Member("has_exif", d.HasExif)
      .Member("date_taken", d.DateTaken);
  w.Key("exif").Raw(d.Exif);
  w.Member("created_at", d.CreatedAt).Member("confirmed_at", d.ConfirmedAt).EndObject();
}

template <class T, class F>
void WriteMap(json::Writer& w, std::string_view key, const std::map<std::string, T>& m, F f) {
  w.Key(key).BeginObject();
  for (const auto& [k, v] : m) {
    w.Key(k);
    f(w, v);
  }
  w.EndObject();
}

}  // namespace

Status Decode(const json::Value& v, DeviceCode& d) {
  return json::ObjectReader(v)
      .Read("user_code", d.UserCode)
      .Read("client", d.Client)
      .Read("name", d.Name)
      .Read("version", d.Version)
      .Read("created_at", d.CreatedAt)
      .Read("expires_at", d.ExpiresAt)
      .Read("status", d.Status)
      .Read("polls", d.Polls)
      .Read("user_id", d.UserID)
      .status();
}

Status Decode(const json::Value& v, Token& t) {
  return json::ObjectReader(v)
      .Read("user_id", t.UserID)
      .Read("client", t.Client)
      .Read("name", t.Name)
      .Read("created_at", t.CreatedAt)
      .status();
}

Status Decode(const json::Value& v, StoredObject& o) {
  return json::ObjectReader(v)
      .Read("content_type", o.ContentType)
      .Read("sha256", o.SHA256)
      .Read("size", o.Size)
      .Read("stored_at", o.StoredAt)
      .Read("format", o.Format)
      .Read("width", o.Width)
      .Read("height", o.Height)
      .Read("markers", o.Markers)
      .status();
}

Status Decode(const json::Value& v, Submission& s) {
  json::RawJSON exif{"null"};
  auto st = json::ObjectReader(v)
                .Read("user_id", s.UserID)
                .Read("contest_id", s.ContestID)
                .Read("category_id", s.CategoryID)
                .Read("theme_id", s.ThemeID)
                .Read("title", s.Title)
                .Read("description", s.Description)
                .Read("file_name", s.FileName)
                .Read("file_size", s.FileSize)
                .Read("sha256_hash", s.SHA256)
                .Read("is_series", s.IsSeries)
                .Read("series_id", s.SeriesID)
                .Read("min_short_side", s.MinShortSide)
                .Read("is_station_proof", s.StationProof)
                .Read("exif", exif)
                .Read("status", s.Status)
                .Read("replaces", s.Replaces)
                .Read("dominant_color", s.DominantColor)
                .Read("dev_storage", s.DevStorage)
                .Read("file_key", s.FileKey)
                .Read("thumbnail_key", s.ThumbKey)
                .Read("display_key", s.DisplayKey)
                .Read("mid_key", s.MidKey)
                .Read("created_at", s.CreatedAt)
                .Read("confirmed_at", s.ConfirmedAt)
                .status();
  s.Exif = exif.text;
  return st;
}

Status Decode(const json::Value& v, DailyEntry& d) {
  json::RawJSON exif{"null"};
  auto st = json::ObjectReader(v)
                .Read("user_id", d.UserID)
                .Read("date", d.Date)
                .Read("file_name", d.FileName)
                .Read("content_type", d.ContentType)
                .Read("thumb_key", d.ThumbKey)
                .Read("public_url", d.PublicURL)
                .Read("thumb_url", d.ThumbURL)
                .Read("dev_storage", d.DevStorage)
                .Read("status", d.Status)
                .Read("has_exif", d.HasExif)
                .Read("date_taken", d.DateTaken)
                .Read("exif", exif)
                .Read("created_at", d.CreatedAt)
                .Read("confirmed_at", d.ConfirmedAt)
                .status();
  d.Exif = exif.text;
  return st;
}

void Write(json::Writer& w, const State& s) {
  w.BeginObject();
  WriteMap(w, "devices", s.Devices, WriteDevice);
  WriteMap(w, "tokens", s.Tokens, WriteToken);
  WriteMap(w, "submissions", s.Submissions, WriteSubmission);
  WriteMap(w, "daily", s.Daily, WriteDaily);
  WriteMap(w, "objects", s.Objects, WriteObject);
  w.EndObject();
}

Status Decode(const json::Value& v, State& s) {
  auto st = json::ObjectReader(v)
                .Read("devices", s.Devices)
                .Read("tokens", s.Tokens)
                .Read("submissions", s.Submissions)
                .Read("daily", s.Daily)
                .Read("objects", s.Objects)
                .status();
  for (auto& [code, d] : s.Devices) d.DeviceCode = code;
  return st;
}

Result<std::unique_ptr<StateStore>> StateStore::Open(const std::string& dir) {
  std::unique_ptr<StateStore> store(new StateStore(platform::JoinPath(dir, "state.json")));
  auto text = platform::ReadFile(store->path_);
  if (!text) {
    if (text.error().Is(platform::ErrNotExist())) return store;
    return std::unexpected(text.error());
  }
  auto v = json::Parse(*text);
  if (!v) return std::unexpected(Wrap(store->path_ + ": ", v.error()));
  if (auto s = Decode(*v, store->state_); !s) {
    return std::unexpected(Wrap(store->path_ + ": ", s.error()));
  }
  return store;
}

Status StateStore::Save() {
  json::Writer w(json::Writer::Style::kIndented);
  Write(w, state_);
  auto text = std::move(w).Finish();
  if (!text) return std::unexpected(text.error());
  return platform::WriteFileAtomic(path_, *text, 0600);
}

}  // namespace velquor::devservice
