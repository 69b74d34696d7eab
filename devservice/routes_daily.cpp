// The daily theme: one photo per user per day. A slot hands out storage
// addresses for the photo and its thumbnail; confirm makes it the user's
// photo of the day; discard gives an unconfirmed slot up and removes what was
// stored for it.
#include "counts.h"
#include "http_util.h"
#include "service.h"

namespace velquor::devservice {
namespace {

// Opens a daily slot for the caller. Checks run in order: a daily theme exists, the type is JPEG
// or PNG, the file name is not blank, and nothing has been confirmed for today's date. The answer
// carries signed upload addresses for the photo and the thumbnail under one random prefix.
void UploadURL(Service& svc, const httplib::Request& req, httplib::Response& res) {
  const std::int64_t now = NowUnix();
  auto call = svc.AuthenticateWithBody(req, res);
  if (!call) return;
  auto& [lock, user, body] = *call;
  std::string content_type, file_name;
  if (!DecodeOrFail(json::ObjectReader(body)
                        .Read("content_type", content_type)
                        .Read("file_name", file_name)
                        .status(),
                    res)) {
    return;
  }
  if (!svc.catalogue.Daily) {
    SendFailure(res, 404, "daily_not_available", "There is no daily theme today.");
    return;
  }
  if (content_type != "image/jpeg" && content_type != "image/png") {
    SendFailure(res, 422, "invalid_content_type", "\"content_type\" must be an image type.");
    return;
  }
  // An empty name also yields npos, so "" and "  \t" are both rejected.
  if (file_name.find_first_not_of(" \t") == std::string::npos) {
    SendFailure(res, 422, "file_name_required", "\"file_name\" is required.");
    return;
  }
  State& st = svc.store->state();
  const std::string date = DailyDate(svc.catalogue, now);
  if (DailySubmitted(st, user, date)) {
    SendFailure(res, 409, "daily_already_submitted", "You have already sent today's photo.");
    return;
  }
  // The random part keeps two slots on the same date apart. The photo key ends in "photo" and the
  // thumbnail key in "thumb" under the same prefix.
  const std::string prefix = "daily/" + date + "/" + RandomHex(8) + "/";
  const std::string photo_key = prefix + "photo";
  DailyEntry d;
  d.UserID = user;
  d.Date = date;
  d.FileName = file_name;
  d.ContentType = content_type;
  d.ThumbKey = prefix + "thumb";
  d.PublicURL = svc.MediaURL(photo_key);
  d.ThumbURL = svc.MediaURL(d.ThumbKey);
  // The storage mode is saved with the slot, so Confirm applies the mode in force when the
  // addresses were handed out.
  d.DevStorage = svc.opts.dev_storage;
  d.CreatedAt = now;
  st.Daily[photo_key] = d;
  if (!svc.Save(res)) return;

  json::Writer w;
  w.BeginObject()
      .Member("upload_url", svc.UploadAddress(photo_key, now))
      .Member("public_url", d.PublicURL)
      .Member("photo_key", photo_key)
      .Member("thumb_upload_url", svc.UploadAddress(d.ThumbKey, now))
      .Member("thumb_url", d.ThumbURL)
      .Member("thumb_key", d.ThumbKey)
      .EndObject();
  SendJSON(res, 200, Finish(std::move(w)));
}

// The caller's unconfirmed slot for the two keys, or nothing after a failure
// answer.
DailyEntry* FindSlot(Service& svc, std::string_view user, const std::string& photo_key,
                     const std::string& thumb_key, httplib::Response& res) {
  // A slot owned by another user gets the same 404 as a missing one.
  auto& daily = svc.store->state().Daily;
  auto it = daily.find(photo_key);
  if (it == daily.end() || it->second.UserID != user) {
    SendFailure(res, 404, "daily_slot_not_found", "There is no upload for this photo key.");
    return nullptr;
  }
  if (it->second.ThumbKey != thumb_key) {
    SendFailure(res, 422, "thumb_key_mismatch", "\"thumb_key\" does not belong to this photo.");
    return nullptr;
  }
  if (it->second.Status != "pending") {
    SendFailure(res, 409, "already_confirmed", "This photo has already been confirmed.");
    return nullptr;
  }
  return &it->second;
}

// Confirms a slot after checking the keys, the URLs, the exif shape and the date. It re-checks the
// one-per-day rule, because another slot of the same user and date may have been confirmed since
// this one was issued. Outside dev storage, both files must already be in the store.
void Confirm(Service& svc, const httplib::Request& req, httplib::Response& res) {
  const std::int64_t now = NowUnix();
  auto call = svc.AuthenticateWithBody(req, res);
  if (!call) return;
  auto& [lock, user, body] = *call;
  std::string photo_url, thumb_url, photo_key, thumb_key, date_taken;
  bool has_exif = false;
  if (!DecodeOrFail(json::ObjectReader(body)
                        .Read("photo_url", photo_url)
                        .Read("thumb_url", thumb_url)
                        .Read("photo_key", photo_key)
                        .Read("thumb_key", thumb_key)
                        .Read("has_exif", has_exif)
                        .Read("date_taken", date_taken)
                        .status(),
                    res)) {
    return;
  }
  DailyEntry* d = FindSlot(svc, user, photo_key, thumb_key, res);
  if (d == nullptr) return;
  if (photo_url != d->PublicURL || thumb_url != d->ThumbURL) {
    SendFailure(res, 422, "url_mismatch", "The photo addresses do not belong to this upload.");
    return;
  }
  auto exif = body.find("exif");
  // Absent, null and object are accepted. Any other JSON type is rejected.
  if (exif != body.end() && !exif->is_null() && !exif->is_object()) {
    SendFailure(res, 422, "invalid_exif", "\"exif\" must be an object or null.");
    return;
  }
  if (!date_taken.empty() && !ParseRFC3339(date_taken)) {
    SendFailure(res, 422, "invalid_date_taken", "\"date_taken\" must be an RFC 3339 time.");
    return;
  }
  State& st = svc.store->state();
  if (DailySubmitted(st, user, d->Date)) {
    SendFailure(res, 409, "daily_already_submitted", "You have already sent today's photo.");
    return;
  }
  if (!d->DevStorage) {
    if (!st.Objects.contains(photo_key)) {
      SendFailure(res, 409, "photo_missing", "The photo was not uploaded.");
      return;
    }
    if (!st.Objects.contains(thumb_key)) {
      SendFailure(res, 409, "thumbnail_missing", "The thumbnail was not uploaded.");
      return;
    }
  }
  d->Status = "confirmed";
  d->HasExif = has_exif;
  d->DateTaken = date_taken;
  // Stored as compact JSON text, with invalid UTF-8 replaced rather than failing. An explicit null
  // is stored as "null".
  if (exif != body.end())
    d->Exif = exif->dump(-1, ' ', false, json::Value::error_handler_t::replace);
  d->ConfirmedAt = now;
  if (!svc.Save(res)) return;
  json::Writer w;
  w.BeginObject().Member("photo_key", photo_key).Member("status", "confirmed").EndObject();
  SendJSON(res, 200, Finish(std::move(w)));
}

// Gives up a slot that is still unconfirmed. Both stored files are removed before the slot entry,
// and a confirmed slot is refused by FindSlot.
void Discard(Service& svc, const httplib::Request& req, httplib::Response& res) {
  auto call = svc.AuthenticateWithBody(req, res);
  if (!call) return;
  auto& [lock, user, body] = *call;
  std::string photo_key, thumb_key;
  if (!DecodeOrFail(json::ObjectReader(body)
                        .Read("photo_key", photo_key)
                        .Read("thumb_key", thumb_key)
                        .status(),
                    res)) {
    return;
  }
  if (FindSlot(svc, user, photo_key, thumb_key, res) == nullptr) return;
  svc.RemoveObject(photo_key);
  svc.RemoveObject(thumb_key);
  svc.store->state().Daily.erase(photo_key);
  if (!svc.Save(res)) return;
  json::Writer w;
  w.BeginObject().Member("photo_key", photo_key).Member("status", "discarded").EndObject();
  SendJSON(res, 200, Finish(std::move(w)));
}

}  // namespace

void InstallDailyRoutes(Service& svc) {
  svc.Route(
      "POST", "/api/v1/daily/upload-url",
      [&svc](const httplib::Request& req, httplib::Response& res) { UploadURL(svc, req, res); });
  svc.Route(
      "POST", "/api/v1/daily/confirm",
      [&svc](const httplib::Request& req, httplib::Response& res) { Confirm(svc, req, res); });
  svc.Route(
      "POST", "/api/v1/daily/upload/discard",
      [&svc](const httplib::Request& req, httplib::Response& res) { Discard(svc, req, res); });
}

}  // namespace velquor::devservice
