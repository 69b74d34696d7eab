/*
 * Converts the service's State to and from JSON and keeps it in a file. Each record type lists its
 * members once in a Members overload; WriteRecord visits them with MemberWriter and ReadRecord
 * with MemberReader, so keys and order match both ways. StateStore::Open reads state.json through
 * Decode, and Save writes the whole State back through Write, indented and atomically with mode
 * 0600.
 */
#include "state.h"

#include <concepts>
#include <memory>
#include <type_traits>

#include "http_util.h"
#include "platform/platform.h"

namespace velquor::devservice {
namespace {

// A member that holds JSON text as received (compact) rather than a string.
template <class Text>
struct RawMember {
  Text& text;
};
// From a const record this deduces const std::string, so writing picks MemberWriter's
// RawMember<const std::string> overload and reading picks MemberReader's RawMember<std::string>.
template <class Text>
RawMember(Text&) -> RawMember<Text>;

// `Members` takes a record as const to write it and as mutable to read it.
template <class T, class Rec>
concept RecordOf = std::same_as<std::remove_const_t<T>, Rec>;

// Each record's members, listed once for writing and reading alike, so a
// member that is saved is also read back at start. `f(key, field)` is called
// in the order the members are written.
template <RecordOf<DeviceCode> D, class F>
void Members(D& d, F&& f) {
  // The device code itself is not a member: it is the key of State::Devices and is restored after
  // decoding.
  f("user_code", d.UserCode);
  f("client", d.Client);
  f("name", d.Name);
  f("version", d.Version);
  f("created_at", d.CreatedAt);
  f("expires_at", d.ExpiresAt);
  f("status", d.Status);
  f("polls", d.Polls);
  f("user_id", d.UserID);
}

template <RecordOf<Token> T, class F>
void Members(T& t, F&& f) {
  f("user_id", t.UserID);
  f("client", t.Client);
  f("name", t.Name);
  f("created_at", t.CreatedAt);
}

template <RecordOf<StoredObject> O, class F>
void Members(O& o, F&& f) {
  f("content_type", o.ContentType);
  f("sha256", o.SHA256);
  f("size", o.Size);
  f("stored_at", o.StoredAt);
  f("format", o.Format);
  f("width", o.Width);
  f("height", o.Height);
  f("markers", o.Markers);
}

template <RecordOf<Submission> S, class F>
void Members(S& s, F&& f) {
  f("user_id", s.UserID);
  f("contest_id", s.ContestID);
  f("category_id", s.CategoryID);
  f("theme_id", s.ThemeID);
  f("title", s.Title);
  f("description", s.Description);
  f("file_name", s.FileName);
  f("file_size", s.FileSize);
  f("sha256_hash", s.SHA256);
  f("is_series", s.IsSeries);
  f("series_id", s.SeriesID);
  f("min_short_side", s.MinShortSide);
  f("is_station_proof", s.StationProof);
  // Exif is written as raw JSON text, so the file holds the JSON value itself, not a quoted
  // string.
  f("exif", RawMember{s.Exif});
  f("status", s.Status);
  f("replaces", s.Replaces);
  f("dominant_color", s.DominantColor);
  f("dev_storage", s.DevStorage);
  f("file_key", s.FileKey);
  f("thumbnail_key", s.ThumbKey);
  f("display_key", s.DisplayKey);
  f("mid_key", s.MidKey);
  f("created_at", s.CreatedAt);
  f("confirmed_at", s.ConfirmedAt);
}

template <RecordOf<DailyEntry> D, class F>
void Members(D& d, F&& f) {
  f("user_id", d.UserID);
  f("date", d.Date);
  f("file_name", d.FileName);
  f("content_type", d.ContentType);
  f("thumb_key", d.ThumbKey);
  f("public_url", d.PublicURL);
  f("thumb_url", d.ThumbURL);
  f("dev_storage", d.DevStorage);
  f("status", d.Status);
  f("has_exif", d.HasExif);
  f("date_taken", d.DateTaken);
  f("exif", RawMember{d.Exif});
  f("created_at", d.CreatedAt);
  f("confirmed_at", d.ConfirmedAt);
}

struct MemberWriter {
  json::Writer& w;

  template <class T>
  void operator()(std::string_view key, const T& value) {
    w.Member(key, value);
  }
  // This non-template overload is chosen over the template for Markers and writes each item as a
  // JSON string.
  void operator()(std::string_view key, const std::vector<std::string>& list) {
    w.Key(key).BeginArray();
    for (const std::string& item : list) w.String(item);
    w.EndArray();
  }
  void operator()(std::string_view key, RawMember<const std::string> raw) {
    w.Key(key).Raw(raw.text);
  }
};

struct MemberReader {
  json::ObjectReader& r;

  template <class T>
  void operator()(std::string_view key, T& field) {
    r.Read(key, field);
  }
  // A missing or null member reads as JSON null.
  void operator()(std::string_view key, RawMember<std::string> raw) {
    json::RawJSON json{"null"};
    r.Read(key, json);
    // raw.text refers to the record's own field, so this stores the member's text in the record.
    raw.text = json.text;
  }
};

template <class Rec>
void WriteRecord(json::Writer& w, const Rec& rec) {
  w.BeginObject();
  Members(rec, MemberWriter{w});
  w.EndObject();
}

template <class Rec>
Status ReadRecord(const json::Value& v, Rec& rec) {
  // The status is taken from the reader once every member has been visited.
  json::ObjectReader reader(v);
  Members(rec, MemberReader{reader});
  return reader.status();
}

template <class T>
void WriteMap(json::Writer& w, std::string_view key, const std::map<std::string, T>& m) {
  w.Key(key).BeginObject();
  // std::map iterates in key order, so the file lists each map's entries sorted by key.
  for (const auto& [k, v] : m) {
    w.Key(k);
    WriteRecord(w, v);
  }
  w.EndObject();
}

}  // namespace

Status Decode(const json::Value& v, DeviceCode& d) { return ReadRecord(v, d); }
Status Decode(const json::Value& v, Token& t) { return ReadRecord(v, t); }
Status Decode(const json::Value& v, StoredObject& o) { return ReadRecord(v, o); }
Status Decode(const json::Value& v, Submission& s) { return ReadRecord(v, s); }
Status Decode(const json::Value& v, DailyEntry& d) { return ReadRecord(v, d); }

void Write(json::Writer& w, const State& s) {
  w.BeginObject();
  // Decode reads these same five keys; a map added here must also be read there.
  WriteMap(w, "devices", s.Devices);
  WriteMap(w, "tokens", s.Tokens);
  WriteMap(w, "submissions", s.Submissions);
  WriteMap(w, "daily", s.Daily);
  WriteMap(w, "objects", s.Objects);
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
  // Fills each device's DeviceCode from its map key, since Members never stores it; this also runs
  // when a Read failed.
  for (auto& [code, d] : s.Devices) d.DeviceCode = code;
  return st;
}

Result<std::unique_ptr<StateStore>> StateStore::Open(const std::string& dir) {
  // Built with new because the constructor is private and make_unique cannot reach it.
  std::unique_ptr<StateStore> store(new StateStore(platform::JoinPath(dir, "state.json")));
  auto text = platform::ReadFile(store->path_);
  if (!text) {
    // A missing file returns a store with an empty State; nothing is written until Save.
    if (text.error().Is(platform::ErrNotExist())) return store;
    return std::unexpected(text.error());
  }
  auto v = json::Parse(*text);
  // Parse and decode failures carry the file path as a prefix.
  if (!v) return std::unexpected(Wrap(store->path_ + ": ", v.error()));
  if (auto s = Decode(*v, store->state_); !s) {
    return std::unexpected(Wrap(store->path_ + ": ", s.error()));
  }
  return store;
}

Status StateStore::Save() {
  // When Finish fails, the error is returned and the file is left as it was.
  json::Writer w(json::Writer::Style::kIndented);
  Write(w, state_);
  auto text = std::move(w).Finish();
  if (!text) return std::unexpected(text.error());
  return platform::WriteFileAtomic(path_, *text, 0600);
}

}  // namespace velquor::devservice
