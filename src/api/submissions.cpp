/*
 * Builds the JSON bodies for the submission and daily-upload calls, decodes the service's answers
 * to them, and sends each call through Client::Do as a POST with its authentication flag set.
 * Write turns an InitInput into the init body and leaves out optional members that still hold
 * their empty or zero value. WriteRaw places caller-supplied EXIF text into a body after checking
 * that it parses. The Decode overloads fill InitResult and DailySlot by member name, and Into(out)
 * hands the caller's object to Do so that the reply lands in it.
 */
#include "api/api.h"

namespace velquor::api {
namespace {

// The EXIF summary goes in as a JSON object, or null when there is none. Text
// that is not JSON would corrupt the whole body, so it fails the encoding.
Status WriteRaw(json::Writer& w, std::string_view raw) {
  // Only the empty string means "no summary" and writes null; text made only of spaces is not
  // empty, so it goes on to the parse check.
  if (raw.empty()) {
    w.Null();
    return Ok();
  }
  // The parsed value is discarded: the parse only proves that the text is JSON, and the caller's
  // text is then passed to Raw as it stands.
  if (auto v = json::Parse(raw); !v) return Fail(Wrap("json: invalid exif summary: ", v.error()));
  w.Raw(raw);
  return Ok();
}

}  // namespace

Status Write(json::Writer& w, const InitInput& in) {
  w.BeginObject().Member("contest_id", in.ContestID).Member("category_id", in.CategoryID);
  // theme_id, is_series, series_id and min_short_side are left out altogether when unset. Every
  // other member is always written, even when its text is empty.
  if (!in.ThemeID.empty()) w.Member("theme_id", in.ThemeID);
  w.Member("title", in.Title)
      .Member("description", in.Description)
      .Member("file_name", in.FileName)
      .Key("file_size")
      .Int(in.FileSize)
      .Member("sha256_hash", in.SHA256);
  if (in.IsSeries) w.Member("is_series", true);
  if (!in.SeriesID.empty()) w.Member("series_id", in.SeriesID);
  if (in.MinShortSide != 0) w.Key("min_short_side").Int(in.MinShortSide);
  // exif comes last. If WriteRaw fails, the early return skips EndObject, so the object stays open
  // and only the returned Status carries the failure.
  w.Member("is_station_proof", in.StationProof).Key("exif");
  if (Status s = WriteRaw(w, in.Exif); !s) return s;
  w.EndObject();
  return Ok();
}

Status Decode(const json::Value& v, InitResult& r) {
  // Each Read names one member for one field, and status() gives the outcome of the whole chain.
  return json::ObjectReader(v)
      .Read("submission_id", r.SubmissionID)
      .Read("upload_url", r.UploadURL)
      .Read("thumbnail_upload_url", r.ThumbURL)
      .Read("display_upload_url", r.DisplayURL)
      .Read("mid_upload_url", r.MidURL)
      .status();
}

Status Decode(const json::Value& v, DailySlot& s) {
  return json::ObjectReader(v)
      .Read("upload_url", s.UploadURL)
      .Read("public_url", s.PublicURL)
      .Read("photo_key", s.PhotoKey)
      .Read("thumb_upload_url", s.ThumbUploadURL)
      .Read("thumb_url", s.ThumbURL)
      .Read("thumb_key", s.ThumbKey)
      .status();
}

Result<InitResult> Client::InitUpload(const Context& ctx, const InitInput& in,
                                      std::string_view replaceID) const {
  // The id goes into the path as the service gave it.
  std::string path = replaceID.empty()
                         ? std::string("/api/v1/submissions/init")
                         : "/api/v1/submissions/" + std::string(replaceID) + "/replace-init";
  InitResult out;
  Status s = Do(
      ctx, "POST", path, [&](json::Writer& w) { return Write(w, in); }, true, Into(out));
  // out is returned only when Do succeeded; otherwise the same error travels on in the Result.
  if (!s) return std::unexpected(s.error());
  return out;
}

// Bodies made of a few named values are written with their keys in ascending
// order.

Status Client::ConfirmUpload(const Context& ctx, std::string_view submissionID,
                             std::string_view dominantColor) const {
  return Do(ctx, "POST", "/api/v1/submissions/confirm",
            [&](json::Writer& w) {
              w.BeginObject();
              // dominant_color is written before submission_id so that the keys stay in ascending
              // order, and it is omitted when empty.
              if (!dominantColor.empty()) w.Member("dominant_color", dominantColor);
              w.Member("submission_id", submissionID).EndObject();
              return Ok();
            },
            true, {});
}

Result<DailySlot> Client::DailyUploadURL(const Context& ctx, std::string_view fileName) const {
  DailySlot out;
  Status s = Do(
      ctx, "POST", "/api/v1/daily/upload-url",
      [&](json::Writer& w) {
        // The slot is always announced as JPEG; the transfer itself then
        // carries the file's own type.
        w.BeginObject()
            .Member("content_type", "image/jpeg")
            .Member("file_name", fileName)
            .EndObject();
        return Ok();
      },
      true, Into(out));
  if (!s) return std::unexpected(s.error());
  return out;
}

Status Client::DailyConfirm(const Context& ctx, const DailySlot& slot, bool hasExif,
                            std::string_view dateTaken, std::string_view exifJSON) const {
  return Do(ctx, "POST", "/api/v1/daily/confirm",
            [&](json::Writer& w) {
              // The keys run in ascending order, from date_taken through thumb_url. EXIF text that
              // is not JSON stops the body at exif.
              w.BeginObject().Member("date_taken", dateTaken).Key("exif");
              if (Status s = WriteRaw(w, exifJSON); !s) return s;
              w.Member("has_exif", hasExif)
                  .Member("photo_key", slot.PhotoKey)
                  .Member("photo_url", slot.PublicURL)
                  .Member("thumb_key", slot.ThumbKey)
                  .Member("thumb_url", slot.ThumbURL)
                  .EndObject();
              return Ok();
            },
            true, {});
}

Status Client::DailyDiscard(const Context& ctx, std::string_view photoKey,
                            std::string_view thumbKey) const {
  return Do(
      ctx, "POST", "/api/v1/daily/upload/discard",
      [&](json::Writer& w) {
        // Both keys are sent even when a key is empty.
        w.BeginObject().Member("photo_key", photoKey).Member("thumb_key", thumbKey).EndObject();
        return Ok();
      },
      true, {});
}

}  // namespace velquor::api
