/*
 * Tests exifx's JSON rendering and its HasCameraData check. Full() fills every member of Data, so
 * one exact expected string pins the key names and their order, while an empty Data renders only
 * has_exif. JSON returns an optional string that is empty when any double is not finite, so
 * callers must handle the missing case.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "exifx/exifx.h"

namespace velquor::exifx {
namespace {

// The values exercise number formatting: 2.8 and -28.975 without stray digits, -0.3333333333333333
// at full round-trip precision, 5e-7 in exponent form, and whole numbers like 50 with no decimal
// point.
Data Full() {
  Data d;
  d.HasExif = true;
  d.DateTaken = "2023-07-14T18:30:05+03:00";
  d.Software = "Editor";
  d.Make = "Canon";
  d.Model = "EOS R5";
  d.LensModel = "RF 50mm";
  d.ShutterSpeed = "1/250";
  d.Aperture = 2.8;
  d.FocalLength = 50;
  d.FocalLength35mm = 50;
  d.ISO = 200;
  d.GpsLat = 41.01;
  d.GpsLon = -28.975;
  d.GpsAltitude = -120;
  d.Flash = 16;
  d.ExposureProgram = 2;
  d.ExposureBias = -0.3333333333333333;
  d.MeteringMode = 5;
  d.WhiteBalance = 0;
  d.SceneCapture = 0;
  d.MaxAperture = 5e-7;
  d.ImageWidth = 6000;
  d.ImageHeight = 4000;
  d.ColorSpace = 1;
  return d;
}

TEST(ExifJSONTest, EveryMemberInFieldOrder) {
  // value_or("null") turns a missing result into a readable value that fails the comparison
  // instead of throwing.
  EXPECT_EQ(JSON(Full()).value_or("null"),
            R"({"has_exif":true,"date_taken":"2023-07-14T18:30:05+03:00","software":"Editor",)"
            R"("make":"Canon","model":"EOS R5","lens_model":"RF 50mm","shutter_speed":"1/250",)"
            R"("aperture":2.8,"focal_length":50,"focal_length_35mm":50,"iso":200,)"
            R"("gps_lat":41.01,"gps_lon":-28.975,"gps_altitude":-120,"flash":16,)"
            R"("exposure_program":2,"exposure_bias":-0.3333333333333333,"metering_mode":5,)"
            R"("white_balance":0,"scene_capture_type":0,"max_aperture":5e-7,"image_width":6000,)"
            R"("image_height":4000,"color_space":1})");
  EXPECT_EQ(JSON(Data{}).value_or("null"), R"({"has_exif":false})");
}

// A double that is not finite anywhere in the record leaves no JSON at all.
TEST(ExifJSONTest, NonFiniteDoubleGivesNothing) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    void (*set)(Data&, double);
  };
  const Case cases[] = {
      {"gps_lat", [](Data& d, double v) { d.GpsLat = v; }},
      {"gps_lon", [](Data& d, double v) { d.GpsLon = v; }},
      {"aperture", [](Data& d, double v) { d.Aperture = v; }},
      {"exposure_bias", [](Data& d, double v) { d.ExposureBias = v; }},
      {"max_aperture", [](Data& d, double v) { d.MaxAperture = v; }},
  };
  // Each of the five double members is tried with +inf, -inf and NaN, one at a time on an
  // otherwise valid record, so a single bad member must sink the whole output.
  for (const auto& c : cases) {
    for (double v : {inf, -inf, nan}) {
      SCOPED_TRACE(std::string(c.name) + " = " + std::to_string(v));
      Data d = Full();
      c.set(d, v);
      EXPECT_FALSE(JSON(d).has_value());
    }
  }
}

// Only make, model, lens, date taken and shutter speed count; software, ISO, aperture and GPS
// alone do not. HasExif false overrides them all. The pointer and optional forms must agree, and
// both give false for null and empty.
TEST(HasCameraDataTest, OnlyCameraFieldsCount) {
  struct Case {
    const char* name;
    void (*set)(Data&);
    bool want;
  };
  const Case cases[] = {
      {"nothing", [](Data&) {}, false},
      {"software only", [](Data& d) { d.Software = "Editor"; }, false},
      {"numbers only",
       [](Data& d) {
         d.ISO = 100;
         d.Aperture = 2.8;
         d.GpsLat = 1;
         d.GpsLon = 2;
       },
       false},
      {"make", [](Data& d) { d.Make = "Canon"; }, true},
      {"model", [](Data& d) { d.Model = "R5"; }, true},
      {"lens", [](Data& d) { d.LensModel = "50mm"; }, true},
      {"date", [](Data& d) { d.DateTaken = "2023-07-14T18:30:05Z"; }, true},
      {"shutter", [](Data& d) { d.ShutterSpeed = "1/60"; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Data d;
    d.HasExif = true;
    c.set(d);
    EXPECT_EQ(HasCameraData(&d), c.want);
    EXPECT_EQ(HasCameraData(std::optional<Data>(d)), c.want);
    d.HasExif = false;
    EXPECT_FALSE(HasCameraData(&d));
  }
  EXPECT_FALSE(HasCameraData(nullptr));
  EXPECT_FALSE(HasCameraData(std::optional<Data>()));
}

}  // namespace
}  // namespace velquor::exifx
