/*
 * Turns a decoded summary into one JSON object. "has_exif" is always written. Every other member
 * is written only when it holds a value, so an absent field is left out rather than shown as null
 * or an empty string. Whether any text comes back depends on the writer's Finish result.
 */
#include "base/json_writer.h"
#include "exifx/exifx.h"

namespace velquor::exifx {
namespace {

// An empty string counts as missing, so its key is omitted.
void Text(json::Writer& w, std::string_view key, const std::string& v) {
  if (!v.empty()) w.Key(key).String(v);
}
void Number(json::Writer& w, std::string_view key, const std::optional<double>& v) {
  if (v) w.Key(key).Double(*v);
}
// Integer fields go through Int, which keeps their exact value instead of passing them through a
// double.
void Number(json::Writer& w, std::string_view key, const std::optional<std::int64_t>& v) {
  if (v) w.Key(key).Int(*v);
}

}  // namespace

std::optional<std::string> JSON(const Data& d) {
  json::Writer w;
  w.BeginObject();
  w.Key("has_exif").Bool(d.HasExif);
  Text(w, "date_taken", d.DateTaken);
  Text(w, "software", d.Software);
  Text(w, "make", d.Make);
  Text(w, "model", d.Model);
  Text(w, "lens_model", d.LensModel);
  Text(w, "shutter_speed", d.ShutterSpeed);
  Number(w, "aperture", d.Aperture);
  Number(w, "focal_length", d.FocalLength);
  Number(w, "focal_length_35mm", d.FocalLength35mm);
  Number(w, "iso", d.ISO);
  Number(w, "gps_lat", d.GpsLat);
  Number(w, "gps_lon", d.GpsLon);
  Number(w, "gps_altitude", d.GpsAltitude);
  Number(w, "flash", d.Flash);
  Number(w, "exposure_program", d.ExposureProgram);
  Number(w, "exposure_bias", d.ExposureBias);
  Number(w, "metering_mode", d.MeteringMode);
  Number(w, "white_balance", d.WhiteBalance);
  Number(w, "scene_capture_type", d.SceneCapture);
  Number(w, "max_aperture", d.MaxAperture);
  Number(w, "image_width", d.ImageWidth);
  Number(w, "image_height", d.ImageHeight);
  Number(w, "color_space", d.ColorSpace);
  w.EndObject();
  // A double that is not finite has no JSON form; the caller sends null.
  auto out = std::move(w).Finish();
  if (!out) return std::nullopt;
  return std::move(*out);
}

}  // namespace velquor::exifx
