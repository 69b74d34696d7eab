#include "exifx/exifx.h"
#include "exifx/tiff_reader.h"
#include "exifx/values.h"

namespace velquor::exifx {
namespace {

void Fill(const Exif& x, Data& d) {
  d.Make = text(x, "Make");
  d.Model = text(x, "Model");
  d.LensModel = text(x, "LensModel");
  d.Software = text(x, "Software");
  d.ShutterSpeed = shutter(x);
  d.Aperture = ratio(x, "FNumber");
  d.FocalLength = ratio(x, "FocalLength");
  d.FocalLength35mm = intv(x, "FocalLengthIn35mmFilm");
  d.ISO = intv(x, "ISOSpeedRatings");
  d.Flash = intv(x, "Flash");
  d.ExposureProgram = intv(x, "ExposureProgram");
  d.ExposureBias = ratio(x, "ExposureBiasValue");
  d.MeteringMode = intv(x, "MeteringMode");
  d.WhiteBalance = intv(x, "WhiteBalance");
  d.SceneCapture = intv(x, "SceneCaptureType");
  d.MaxAperture = ratio(x, "MaxApertureValue");
  d.ImageWidth = intv(x, "PixelXDimension");
  d.ImageHeight = intv(x, "PixelYDimension");
  d.ColorSpace = intv(x, "ColorSpace");

  // Latitude and longitude come together or not at all.
  if (const auto pos = x.LatLong()) {
    d.GpsLat = pos->lat;
    d.GpsLon = pos->lon;
  }
  if (const auto alt = ratio(x, "GPSAltitude")) {
    d.GpsAltitude = intv(x, "GPSAltitudeRef") == 1 ? -*alt : *alt;  // 1: below sea level
  }

  // The reader's date-time first; the original date-time's text as a second
  // chance, which forgives white space around it.
  std::optional<Time> taken;
  if (const auto t = x.DateTime(); t && !t->IsZero()) {
    taken = *t;
  } else if (const std::string s = text(x, "DateTimeOriginal"); !s.empty()) {
    if (const auto p = ParseLocal(s)) taken = *p;
  }
  if (taken) {
    if (const auto s = FormatRFC3339(*taken)) d.DateTaken = *s;
  }
}

}  // namespace

ReadResult Read(std::span<const std::uint8_t> bytes) {
  Decoded decoded = Decode(bytes);
  if (!decoded.exif) {
    // Without a result only a critical failure is worth reporting.
    return {Data{}, std::move(decoded.err)};
  }
  // A damaged sub-directory is not reported: the record holds what was read.
  ReadResult out;
  out.data.HasExif = true;
  Fill(*decoded.exif, out.data);
  return out;
}

ReadResult Read(std::string_view bytes) {
  return Read(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

bool HasCameraData(const Data* d) {
  return d != nullptr && d->HasExif &&
         (!d->Make.empty() || !d->Model.empty() || !d->LensModel.empty() || !d->DateTaken.empty() ||
          !d->ShutterSpeed.empty());
}

}  // namespace velquor::exifx
