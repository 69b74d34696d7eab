// The EXIF summary of a photo: a flat record of camera, lens, exposure, GPS
// position and capture time, read from the bytes of a JPEG or TIFF file by our
// own EXIF reader (tiff_reader.h) and sent to the service as the JSON object
// "exif". Nothing here keeps state, so every call may run at the same time as
// any other on different inputs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace velquor::exifx {

// The summary. Numbers are stored as EXIF holds them (MaxAperture is the APEX
// value, the codes are the raw EXIF codes); an absent optional means the photo
// has no such value, a present zero is a real zero. An empty text means absent.
struct Data {
  bool HasExif = false;
  std::string DateTaken;  // RFC 3339 in the computer's local zone
  std::string Software;
  std::string Make;
  std::string Model;
  std::string LensModel;
  std::string ShutterSpeed;  // "1/250", "2", "2.5"
  std::optional<double> Aperture;
  std::optional<double> FocalLength;
  std::optional<std::int64_t> FocalLength35mm;
  std::optional<std::int64_t> ISO;
  std::optional<double> GpsLat;
  std::optional<double> GpsLon;
  std::optional<double> GpsAltitude;  // negative below sea level
  std::optional<std::int64_t> Flash;
  std::optional<std::int64_t> ExposureProgram;
  std::optional<double> ExposureBias;
  std::optional<std::int64_t> MeteringMode;
  std::optional<std::int64_t> WhiteBalance;
  std::optional<std::int64_t> SceneCapture;
  std::optional<double> MaxAperture;
  std::optional<std::int64_t> ImageWidth;
  std::optional<std::int64_t> ImageHeight;
  std::optional<std::int64_t> ColorSpace;

  bool operator==(const Data&) const = default;
};

// What Read gives: always a record, and an error only when the bytes hold no
// readable EXIF data at all (no EXIF block, a damaged header or first
// directory). A damaged Exif, GPS or interoperability sub-directory is not
// reported: the record then holds what could be read.
struct ReadResult {
  Data data;
  std::optional<Error> err;
};

// Summarises the whole content of a photo file. The bytes are only looked at
// during the call (no copy is kept), so a caller can pass the buffer it read
// the file into and use the same bytes for decoding afterwards.
ReadResult Read(std::span<const std::uint8_t> bytes);
ReadResult Read(std::string_view bytes);

// True when the record is there, has EXIF data and names at least one of
// make, model, lens, date taken or shutter speed. Software and the numbers do
// not count. A null pointer is an absent record.
bool HasCameraData(const Data* d);
inline bool HasCameraData(const std::optional<Data>& d) { return HasCameraData(d ? &*d : nullptr); }

// The compact JSON text of the record: members in field order, "has_exif"
// always, every other member only when present or non-empty. Nothing when the
// record cannot be encoded (a double in it is not finite); requests then send
// the JSON literal null in its place.
std::optional<std::string> JSON(const Data& d);

}  // namespace velquor::exifx
