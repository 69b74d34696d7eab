/*
 * Tests Read and JSON end to end: each case writes tags with TiffBuilder, reads the built bytes
 * and checks the record, either as its whole JSON text or through single fields such as GpsLat and
 * DateTaken. Field cases run once per byte order through ReadBuilt, which hands Read a bare TIFF.
 * The container cases instead hand Read prepared byte strings, and the damaged-directory cases
 * wrap each TIFF in a minimal JPEG. Date cases set a zone per case with TZOverride, since the
 * expected offset depends on it. Throughout, a read that keeps EXIF data reports no error, and a
 * rejected input gives an error with an empty record.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "exif_tags.h"
#include "exifx/exifx.h"
#include "tiff_builder.h"
#include "tz_override.h"

namespace velquor::exifx {
namespace {

using namespace testing;
using Tags = std::function<void(TiffBuilder&)>;

// Runs the case's tag writer on a fresh builder in the given byte order, builds the bytes and
// gives Read the TIFF as it stands, with no JPEG or Exif-block wrapper around it.
ReadResult ReadBuilt(const Tags& tags, bool big_endian) {
  TiffBuilder b(big_endian);
  tags(b);
  const Bytes bytes = b.Build();
  return Read(std::span<const std::uint8_t>(bytes));
}

// Each case writes a few tags and names the whole JSON text it must give, so
// a case also shows which members stay out. Every case runs in both byte
// orders.
TEST(ExifReadTest, FieldsThroughTheirValueReaders) {
  struct Case {
    const char* name;
    Tags tags;
    std::string json;
  };
  const Case cases[] = {
      {"no tags at all", [](TiffBuilder&) {}, R"({"has_exif":true})"},
      // Shutter speed.
      {"shutter 1/250",
       [](TiffBuilder& b) {
         // A one-second numerator below one second is kept as written: 1/250 gives "1/250".
         b.Rationals(kExifDir, kExposureTime, {{1, 250}});
       },
       R"({"has_exif":true,"shutter_speed":"1/250"})"},
      {"shutter whole",
       [](TiffBuilder& b) {
         // 2/1 is a whole number of seconds, so the text has no fraction: "2".
         b.Rationals(kExifDir, kExposureTime, {{2, 1}});
       },
       R"({"has_exif":true,"shutter_speed":"2"})"},
      {"shutter 30 s as 300/10",
       [](TiffBuilder& b) {
         // 300/10 comes out as "30", so the value is computed rather than its numerator and
         // denominator copied.
         b.Rationals(kExifDir, kExposureTime, {{300, 10}});
       },
       R"({"has_exif":true,"shutter_speed":"30"})"},
      {"shutter one decimal",
       [](TiffBuilder& b) {
         // 5/2 is 2.5 s, written with one decimal.
         b.Rationals(kExifDir, kExposureTime, {{5, 2}});
       },
       R"({"has_exif":true,"shutter_speed":"2.5"})"},
      {"shutter 13/10",
       [](TiffBuilder& b) {
         // 13/10 is 1.3 s; one decimal is kept.
         b.Rationals(kExifDir, kExposureTime, {{13, 10}});
       },
       R"({"has_exif":true,"shutter_speed":"1.3"})"},
      {"shutter tie rounds to even",
       [](TiffBuilder& b) {
         // 9/4 is exactly 2.25 s, a tie at one decimal; the expected "2.2" shows the tie goes to
         // the even digit.
         b.Rationals(kExifDir, kExposureTime, {{9, 4}});
       },
       R"({"has_exif":true,"shutter_speed":"2.2"})"},
      {"shutter 2/5 s",
       [](TiffBuilder& b) {
         // 2/5 is 0.4 s, not of the form 1/n; its reciprocal 2.5 is expected to give "1/3".
         b.Rationals(kExifDir, kExposureTime, {{2, 5}});
       },
       R"({"has_exif":true,"shutter_speed":"1/3"})"},
      {"shutter 0.6 s",
       [](TiffBuilder& b) {
         // 6/10 is 0.6 s; its reciprocal, about 1.67, is expected to give "1/2".
         b.Rationals(kExifDir, kExposureTime, {{6, 10}});
       },
       R"({"has_exif":true,"shutter_speed":"1/2"})"},
      {"shutter zero numerator",
       [](TiffBuilder& b) {
         // A zero exposure time leaves shutter_speed out instead of writing "0".
         b.Rationals(kExifDir, kExposureTime, {{0, 1}});
       },
       R"({"has_exif":true})"},
      {"shutter zero denominator",
       [](TiffBuilder& b) {
         // A zero denominator leaves shutter_speed out rather than producing an infinite or failed
         // value.
         b.Rationals(kExifDir, kExposureTime, {{1, 0}});
       },
       R"({"has_exif":true})"},
      {"shutter as FLOAT", [](TiffBuilder& b) { b.Floats(kExifDir, kExposureTime, {0.004f}); },
       R"({"has_exif":true})"},
      {"shutter count 0", [](TiffBuilder& b) { b.Add(kExifDir, kExposureTime, kRational, 0, {}); },
       R"({"has_exif":true})"},
      // Aperture and the other ratio fields.
      {"aperture 28/10",
       [](TiffBuilder& b) {
         // 28/10 gives aperture 2.8 as a JSON number, while shutter_speed is a JSON string.
         b.Rationals(kExifDir, kFNumber, {{28, 10}});
       },
       R"({"has_exif":true,"aperture":2.8})"},
      {"aperture zero denominator",
       [](TiffBuilder& b) {
         // 28/0 has no value, so aperture is left out.
         b.Rationals(kExifDir, kFNumber, {{28, 0}});
       },
       R"({"has_exif":true})"},
      {"aperture as SHORT", [](TiffBuilder& b) { b.Ints(kExifDir, kFNumber, kShort, {4}); },
       R"({"has_exif":true,"aperture":4})"},
      {"aperture as DOUBLE", [](TiffBuilder& b) { b.Doubles(kExifDir, kFNumber, {5.6}); },
       R"({"has_exif":true,"aperture":5.6})"},
      {"aperture as text", [](TiffBuilder& b) { b.Ascii(kExifDir, kFNumber, "2.8"); },
       R"({"has_exif":true})"},
      {"aperture as UNDEFINED",
       [](TiffBuilder& b) {
         // Four UNDEFINED bytes are not read as a number even though a RATIONAL-sized value would
         // fit.
         b.Add(kExifDir, kFNumber, kUndefined, 4, {1, 2, 3, 4});
       },
       R"({"has_exif":true})"},
      {"negative bias (SRATIONAL)",
       [](TiffBuilder& b) {
         // SRATIONAL keeps the sign: -1/3 comes out as a negative double printed to full
         // precision.
         b.Rationals(kExifDir, kExposureBias, {{-1, 3}}, kSRational);
       },
       R"({"has_exif":true,"exposure_bias":-0.3333333333333333})"},
      {"zero bias is written",
       [](TiffBuilder& b) {
         // A present zero bias is written as 0, unlike a zero shutter time, which is left out.
         b.Rationals(kExifDir, kExposureBias, {{0, 1}}, kSRational);
       },
       R"({"has_exif":true,"exposure_bias":0})"},
      {"max aperture stays APEX",
       [](TiffBuilder& b) {
         // 297/100 is written as 2.97, the stored value itself, with no conversion to an f-number.
         b.Rationals(kExifDir, kMaxAperture, {{297, 100}});
       },
       R"({"has_exif":true,"max_aperture":2.97})"},
      {"focal length FLOAT", [](TiffBuilder& b) { b.Floats(kExifDir, kFocalLength, {50.5f}); },
       R"({"has_exif":true,"focal_length":50.5})"},
      // Integer fields.
      {"ISO first of two",
       [](TiffBuilder& b) {
         // Only the first of several values is used: {200, 400} gives iso 200.
         b.Ints(kExifDir, kISO, kShort, {200, 400});
       },
       R"({"has_exif":true,"iso":200})"},
      {"ISO count 0", [](TiffBuilder& b) { b.Add(kExifDir, kISO, kShort, 0, {}); },
       R"({"has_exif":true})"},
      {"ISO as RATIONAL is not an integer",
       [](TiffBuilder& b) {
         // ISO takes integer types only; a whole RATIONAL 200/1 is dropped, while ratio fields do
         // accept integers, as the SHORT aperture case shows.
         b.Rationals(kExifDir, kISO, {{200, 1}});
       },
       R"({"has_exif":true})"},
      {"LONG beyond 32-bit signed",
       [](TiffBuilder& b) { b.Ints(kExifDir, kPixelX, kLong, {4000000000}); },
       R"({"has_exif":true,"image_width":4000000000})"},
      {"SSHORT negative", [](TiffBuilder& b) { b.Ints(kExifDir, kFlash, kSShort, {-2}); },
       R"({"has_exif":true,"flash":-2})"},
      {"present zero is written", [](TiffBuilder& b) { b.Ints(kExifDir, kFlash, kShort, {0}); },
       R"({"has_exif":true,"flash":0})"},
      {"every integer field in order",
       [](TiffBuilder& b) {
         // Tags are written in the reverse of their JSON order; the expected text shows members
         // follow a fixed field order, not file order, and image_width comes from kPixelX.
         b.Ints(kExifDir, kColorSpace, kShort, {1})
             .Ints(kExifDir, kPixelY, kLong, {4000})
             .Ints(kExifDir, kPixelX, kLong, {6000})
             .Ints(kExifDir, kSceneCapture, kShort, {3})
             .Ints(kExifDir, kWhiteBalance, kShort, {1})
             .Ints(kExifDir, kMeteringMode, kShort, {5})
             .Ints(kExifDir, kExposureProgram, kShort, {2})
             .Ints(kExifDir, kFlash, kShort, {16})
             .Ints(kExifDir, kISO, kShort, {100})
             .Ints(kExifDir, kFocal35, kShort, {35});
       },
       R"({"has_exif":true,"focal_length_35mm":35,"iso":100,"flash":16,"exposure_program":2,)"
       R"("metering_mode":5,"white_balance":1,"scene_capture_type":3,"image_width":6000,)"
       R"("image_height":4000,"color_space":1})"},
      // Texts.
      {"texts trimmed, in field order",
       [](TiffBuilder& b) {
         // Written out of field order across two directories, with spaces, a tab and a newline
         // around the values; the expected JSON lists software, make, model and lens_model, each
         // trimmed.
         b.Ascii(kExifDir, kLensModel, " 50mm f/1.8 ")
             .Ascii(kIFD0, kModel, "X100\t")
             .Ascii(kIFD0, kMake, "  Fuji")
             .Ascii(kIFD0, kSoftware, "Editor 2.0\n");
       },
       R"({"has_exif":true,"software":"Editor 2.0","make":"Fuji","model":"X100",)"
       R"("lens_model":"50mm f/1.8"})"},
      {"text ends at the first NUL",
       [](TiffBuilder& b) { b.Ascii(kIFD0, kMake, std::string("Can\0on", 6)); },
       R"({"has_exif":true,"make":"Can"})"},
      {"Unicode white space trimmed",
       [](TiffBuilder& b) { b.Ascii(kIFD0, kMake, "\xC2\xA0Nikon\xE3\x80\x80"); },
       R"({"has_exif":true,"make":"Nikon"})"},
      {"only white space is empty", [](TiffBuilder& b) { b.Ascii(kIFD0, kMake, "   "); },
       R"({"has_exif":true})"},
      {"HTML characters escaped", [](TiffBuilder& b) { b.Ascii(kIFD0, kModel, "<b>&"); },
       R"({"has_exif":true,"model":"\u003cb\u003e\u0026"})"},
      {"invalid UTF-8 replaced", [](TiffBuilder& b) { b.Ascii(kIFD0, kModel, "a\xFF"); },
       R"({"has_exif":true,"model":"a\ufffd"})"},
      {"make as UNDEFINED",
       [](TiffBuilder& b) {
         // UNDEFINED bytes that spell text with a closing NUL are not taken as make.
         b.Add(kIFD0, kMake, kUndefined, 4, {'C', 'a', 'n', 0});
       },
       R"({"has_exif":true})"},
      // Altitude.
      {"altitude below sea level",
       [](TiffBuilder& b) {
         // Reference 1 turns 120/1 into -120.
         b.Rationals(kGPSDir, kGPSAltitude, {{120, 1}}).Ints(kGPSDir, kGPSAltitudeRef, kByte, {1});
       },
       R"({"has_exif":true,"gps_altitude":-120})"},
      {"altitude above sea level",
       [](TiffBuilder& b) {
         // Reference 0 leaves the altitude positive.
         b.Rationals(kGPSDir, kGPSAltitude, {{120, 1}}).Ints(kGPSDir, kGPSAltitudeRef, kByte, {0});
       },
       R"({"has_exif":true,"gps_altitude":120})"},
      {"altitude without reference",
       [](TiffBuilder& b) {
         // With no reference the value stays positive: 1205/10 gives 120.5.
         b.Rationals(kGPSDir, kGPSAltitude, {{1205, 10}});
       },
       R"({"has_exif":true,"gps_altitude":120.5})"},
      {"altitude reference alone",
       [](TiffBuilder& b) { b.Ints(kGPSDir, kGPSAltitudeRef, kByte, {1}); },
       R"({"has_exif":true})"},
      // Directories and their tables.
      {"Exif directory replaces the first directory's tag",
       [](TiffBuilder& b) { b.Ascii(kIFD0, kMake, "First").Ascii(kExifDir, kMake, "Later"); },
       R"({"has_exif":true,"make":"Later"})"},
      {"GPS tag numbers mean nothing in the first directory",
       [](TiffBuilder& b) {
         // GPS tag numbers written in the first directory must yield no gps_altitude and no
         // position, because numbers are looked up per directory.
         b.Rationals(kIFD0, kGPSAltitude, {{120, 1}})
             .Ascii(kIFD0, kGPSLatitudeRef, "N")
             .Rationals(kIFD0, kGPSLatitude, {{41, 1}})
             .Ascii(kIFD0, kGPSLongitudeRef, "E")
             .Rationals(kIFD0, kGPSLongitude, {{28, 1}});
       },
       R"({"has_exif":true})"},
      {"Exif tag numbers mean nothing in the GPS directory",
       [](TiffBuilder& b) { b.Ascii(kGPSDir, kMake, "Canon"); }, R"({"has_exif":true})"},
  };
  // Held over the whole loop so that no case depends on the zone of the machine running it.
  TZOverride utc("UTC0");
  for (const auto& c : cases) {
    for (bool big_endian : {false, true}) {
      // Names the case and byte order in any failure message.
      SCOPED_TRACE(std::string(c.name) + (big_endian ? " (big-endian)" : " (little-endian)"));
      const ReadResult r = ReadBuilt(c.tags, big_endian);
      // None of these inputs may report an error; only which fields appear differs.
      EXPECT_FALSE(r.err.has_value());
      // When JSON gives no text, value_or yields "null", which no expected text matches, so a
      // failed serialization fails the case.
      EXPECT_EQ(JSON(r.data).value_or("null"), c.json);
    }
  }
}

TEST(ExifReadTest, GPSPosition) {
  struct Case {
    const char* name;
    Tags tags;
    std::optional<double> lat, lon;
  };
  // Builds a writer for a fixed position of three rationals per coordinate with the given
  // reference texts: latitude 41 + 0/60 + 36/3600 = 41.01 and longitude 28 + 58/60 + 30/3600 =
  // 28.975.
  auto rational = [](const char* lat_ref, const char* lon_ref) {
    return [=](TiffBuilder& b) {
      b.Ascii(kGPSDir, kGPSLatitudeRef, lat_ref)
          .Rationals(kGPSDir, kGPSLatitude, {{41, 1}, {0, 1}, {36, 1}})
          .Ascii(kGPSDir, kGPSLongitudeRef, lon_ref)
          .Rationals(kGPSDir, kGPSLongitude, {{28, 1}, {58, 1}, {30, 1}});
    };
  };
  // Builds a writer whose coordinates are ASCII text, with N and E references, so only the text
  // parser decides the values.
  auto text = [](const char* lat, const char* lon) {
    return [=](TiffBuilder& b) {
      b.Ascii(kGPSDir, kGPSLatitudeRef, "N")
          .Ascii(kGPSDir, kGPSLatitude, lat)
          .Ascii(kGPSDir, kGPSLongitudeRef, "E")
          .Ascii(kGPSDir, kGPSLongitude, lon);
    };
  };
  // Six text pieces read as whole and fraction parts of three numbers: "41,5,0,0,36,0" is 41.5,
  // 0.0 and 36.0, so 41.5 + 36/3600 = 41.51. A leading minus covers minutes and seconds too, so
  // "-41,30,0" is -41.5 and "-0,30,0" is -0.5.
  const Case cases[] = {
      {"rational N W", rational("N", "W"), 41.01, -28.975},
      {"rational S E", rational("S", "E"), -41.01, 28.975},
      {"reference must be exactly S", rational("s", "W "), 41.01, 28.975},
      {"missing longitude reference",
       [](TiffBuilder& b) {
         // The longitude reference is absent, and the case expects neither coordinate, not only
         // the longitude.
         b.Ascii(kGPSDir, kGPSLatitudeRef, "N")
             .Rationals(kGPSDir, kGPSLatitude, {{41, 1}, {0, 1}, {36, 1}})
             .Rationals(kGPSDir, kGPSLongitude, {{28, 1}, {58, 1}, {30, 1}});
       },
       std::nullopt, std::nullopt},
      {"reference that is not text",
       [=](TiffBuilder& b) {
         // Writes the full rational position, then a second GPSLatitudeRef entry of type BYTE
         // holding 'S'; the case expects no position.
         rational("N", "E")(b);
         b.Ints(kGPSDir, kGPSLatitudeRef, kByte, {'S'});
       },
       std::nullopt, std::nullopt},
      {"degrees and minutes only",
       [](TiffBuilder& b) {
         // Two rationals give degrees and minutes, 41 + 30/60 = 41.5; a single rational gives
         // whole degrees, 2.
         b.Ascii(kGPSDir, kGPSLatitudeRef, "N")
             .Rationals(kGPSDir, kGPSLatitude, {{41, 1}, {30, 1}})
             .Ascii(kGPSDir, kGPSLongitudeRef, "E")
             .Rationals(kGPSDir, kGPSLongitude, {{2, 1}});
       },
       41.5, 2},
      {"fractional rationals",
       [](TiffBuilder& b) {
         // Denominators other than 1: 41 + 15.3/60 = 41.255 and 28 + 7.2/3600 = 28.002.
         b.Ascii(kGPSDir, kGPSLatitudeRef, "N")
             .Rationals(kGPSDir, kGPSLatitude, {{41, 1}, {1530, 100}, {0, 1}})
             .Ascii(kGPSDir, kGPSLongitudeRef, "E")
             .Rationals(kGPSDir, kGPSLongitude, {{28, 1}, {0, 1}, {72, 10}});
       },
       41.255, 28.002},
      {"zero denominator drops the position",
       [=](TiffBuilder& b) {
         rational("N", "E")(b);
         // A second GPSLatitude entry with minutes 0/0 follows the good one; the case expects no
         // position at all.
         b.Rationals(kGPSDir, kGPSLatitude, {{41, 1}, {0, 0}, {36, 1}});
       },
       std::nullopt, std::nullopt},
      {"coordinate of another kind",
       [=](TiffBuilder& b) {
         rational("N", "E")(b);
         // A second GPSLongitude entry of SHORT values follows the rational one, and the expected
         // result drops both coordinates.
         b.Ints(kGPSDir, kGPSLongitude, kShort, {28, 58, 30});
       },
       std::nullopt, std::nullopt},
      {"text, split at , and ;", text("41,0,36", "28;58;30"), 41.01, 28.975},
      {"text with decimals", text("41.5,0,0", "28,58.5,0"), 41.5, 28.975},
      {"text of six pieces", text("41,5,0,0,36,0", "28;0;58;5;0;0"), 41.51, 28 + 58.5 / 60},
      {"negative degrees carry minutes and seconds", text("-41,30,0", "-0,30,0"), -41.5, -0.5},
      {"text of two pieces", text("41,30", "28,0,0"), std::nullopt, std::nullopt},
      {"text of four pieces", text("41,30,0,0", "28,0,0"), std::nullopt, std::nullopt},
      {"text that is not a number", text("41,3O,0", "28,0,0"), std::nullopt, std::nullopt},
      {"text with an exponent", text("4e1,0,0", "28,0,0"), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    for (bool big_endian : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (big_endian ? " (big-endian)" : " (little-endian)"));
      const ReadResult r = ReadBuilt(c.tags, big_endian);
      ASSERT_FALSE(r.err.has_value());
      // Presence is asserted before any value is dereferenced.
      ASSERT_EQ(r.data.GpsLat.has_value(), c.lat.has_value());
      ASSERT_EQ(r.data.GpsLon.has_value(), c.lon.has_value());
      // Every case sets lat and lon together or neither, so checking c.lat covers both.
      if (c.lat) {
        // The tolerance absorbs decimal results such as 41.01 that are not exact in binary.
        EXPECT_NEAR(*r.data.GpsLat, *c.lat, 1e-9);
        EXPECT_NEAR(*r.data.GpsLon, *c.lon, 1e-9);
      }
    }
  }
}

TEST(ExifReadTest, DateTaken) {
  struct Case {
    const char* name;
    const char* tz;
    Tags tags;
    std::string want;
  };
  // Writes DateTimeOriginal in the Exif directory, the tag preferred over DateTime.
  const auto original = [](std::string s) {
    return [=](TiffBuilder& b) { b.Ascii(kExifDir, kDateTimeOriginal, s); };
  };
  // The tag holds local wall-clock time; the output keeps it and adds the offset the case's zone
  // had at that instant, with Z for UTC. In the POSIX zone "<+03>-3" the -3 means three hours
  // east, hence +03:00. An empty want means DateTaken must stay empty.
  const Case cases[] = {
      {"UTC", "UTC0", original("2023:07:14 18:30:05"), "2023-07-14T18:30:05Z"},
      {"three hours ahead", "<+03>-3", original("2023:07:14 18:30:05"),
       "2023-07-14T18:30:05+03:00"},
      {"behind UTC with minutes", "<-0430>4:30", original("2023:07:14 18:30:05"),
       "2023-07-14T18:30:05-04:30"},
      {"offset of summer time at that date", "CET-1CEST,M3.5.0,M10.5.0/3",
       original("2023:07:14 18:30:05"), "2023-07-14T18:30:05+02:00"},
      {"offset of winter time at that date", "CET-1CEST,M3.5.0,M10.5.0/3",
       original("2023:01:14 18:30:05"), "2023-01-14T18:30:05+01:00"},
      // 00:30 UTC; read as if UTC the wall clock lands after the change to
      // summer time, so the zone's offset must be checked at the real instant.
      {"hour before the change to summer time", "CET-1CEST,M3.5.0,M10.5.0/3",
       original("2023:03:26 01:30:00"), "2023-03-26T01:30:00+01:00"},
      {"trailing blank through the fallback", "UTC0", original("2023:07:14 18:30:05 "),
       "2023-07-14T18:30:05Z"},
      {"zeros in every digit", "UTC0", original("0000:00:00 00:00:00"), ""},
      {"impossible day", "UTC0", original("2023:02:29 10:00:00"), ""},
      {"leap day", "UTC0", original("2024:02:29 10:00:00"), "2024-02-29T10:00:00Z"},
      {"hour 24", "UTC0", original("2023:07:14 24:00:00"), ""},
      {"dashes instead of colons", "UTC0", original("2023-07-14 18:30:05"), ""},
      {"one-digit hour", "UTC0", original("2023:07:14 8:30:05"), ""},
      {"zero time from DateTime is no date", "UTC0",
       [](TiffBuilder& b) { b.Ascii(kIFD0, kDateTime, "0001:01:01 00:00:00"); }, ""},
      {"zero time from the original still parses through the fallback", "UTC0",
       original("0001:01:01 00:00:00"), "0001-01-01T00:00:00Z"},
      {"DateTime when there is no original", "UTC0",
       [](TiffBuilder& b) { b.Ascii(kIFD0, kDateTime, "2021:01:02 03:04:05"); },
       "2021-01-02T03:04:05Z"},
      {"original wins over DateTime", "UTC0",
       [](TiffBuilder& b) {
         // Both tags are valid and the original is chosen.
         b.Ascii(kIFD0, kDateTime, "2021:01:02 03:04:05")
             .Ascii(kExifDir, kDateTimeOriginal, "2023:07:14 18:30:05");
       },
       "2023-07-14T18:30:05Z"},
      {"a broken original is not replaced by DateTime", "UTC0",
       [](TiffBuilder& b) {
         // DateTime is valid, yet an original present but unparseable leaves no date; DateTime is
         // not used in its place.
         b.Ascii(kIFD0, kDateTime, "2021:01:02 03:04:05")
             .Ascii(kExifDir, kDateTimeOriginal, "yesterday");
       },
       ""},
      {"original that is not text", "UTC0",
       [](TiffBuilder& b) {
         // The original holds a valid date in bytes typed UNDEFINED; the expected empty result
         // shows DateTime is not used then either.
         b.Ascii(kIFD0, kDateTime, "2021:01:02 03:04:05")
             .Add(kExifDir, kDateTimeOriginal, kUndefined, 19,
                  Bytes{'2', '0', '2', '3', ':', '0', '7', ':', '1', '4', ' ', '1', '8', ':', '3',
                        '0', ':', '0', '5'});
       },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case sets its own zone, scoped to the loop body.
    TZOverride tz(c.tz);
    const ReadResult r = ReadBuilt(c.tags, false);
    ASSERT_FALSE(r.err.has_value());
    EXPECT_EQ(r.data.DateTaken, c.want);
  }
}

// The same TIFF structure in each container the reader accepts, and the
// inputs it rejects, which give an empty record and the reader's error.
TEST(ExifReadTest, Containers) {
  // Big-endian TIFF with an IFD0 text and an Exif rational, so the expected JSON shows both
  // directories were reached.
  TiffBuilder b(true);
  b.Ascii(kIFD0, kMake, "Canon").Rationals(kExifDir, kExposureTime, {{1, 60}});
  const Bytes tiff = b.Build();
  // An Exif block is "Exif" and two NULs followed directly by the TIFF.
  Bytes exif_block{'E', 'x', 'i', 'f', 0, 0};
  exif_block.insert(exif_block.end(), tiff.begin(), tiff.end());
  // The first APP1 carries the XMP namespace prefix instead of the Exif header.
  Bytes xmp_first = Jpeg(tiff, "http://ns.adobe.com/xap/1.0/");
  const Bytes exif_after = Jpeg(tiff);
  // Splices the EXIF APP1 of a second JPEG in: begin() + 20 skips the 20-byte SOI and APP0 start,
  // end() - 6 drops SOS and EOI, and the segment goes before xmp_first's own last six bytes. The
  // EXIF segment is then the second APP1, and the case expects it to be ignored.
  xmp_first.insert(xmp_first.end() - 6, exif_after.begin() + 20, exif_after.end() - 6);
  Bytes fill_bytes = Jpeg(tiff);
  // Two 0xFF fill bytes go right after SOI, before the APP0 marker.
  fill_bytes.insert(fill_bytes.begin() + 2, {0xFF, 0xFF});
  Bytes truncated = Jpeg(tiff);
  // Removing 20 bytes drops the six end bytes and 14 bytes of the TIFF, so the APP1 length claims
  // more than remains.
  truncated.resize(truncated.size() - 20);
  // PNG signature and the start of an IHDR chunk: a known image format that Read does not accept.
  const Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  // SOI, an APP0 with length 4, then SOS and EOI: a JPEG with no APP1 at all.
  const Bytes no_app1{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0, 0, 0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xD9};
  // Little-endian header whose magic is 43 instead of the 42 TiffBuilder writes.
  const Bytes tiff_43{'I', 'I', 43, 0, 8, 0, 0, 0, 0, 0};

  struct Case {
    const char* name;
    Bytes bytes;
    bool has_exif;
  };
  const Case cases[] = {
      {"TIFF", tiff, true},
      {"Exif block", exif_block, true},
      {"JPEG", Jpeg(tiff), true},
      {"JPEG with fill bytes before a marker", fill_bytes, true},
      {"JPEG whose first APP1 is not EXIF", xmp_first, false},
      {"JPEG cut inside the EXIF segment", truncated, false},
      {"JPEG without APP1", no_app1, false},
      {"PNG", png, false},
      {"header with 43", tiff_43, false},
      {"empty", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ReadResult r = Read(std::span<const std::uint8_t>(c.bytes));
    EXPECT_EQ(r.data.HasExif, c.has_exif);
    // An error is reported exactly when the record has no EXIF.
    EXPECT_EQ(r.err.has_value(), !c.has_exif);
    if (c.has_exif) {
      EXPECT_EQ(JSON(r.data).value_or("null"),
                R"({"has_exif":true,"make":"Canon","shutter_speed":"1/60"})");
    } else {
      EXPECT_EQ(JSON(r.data).value_or("null"), R"({"has_exif":false})");
      // A rejected input leaves the record equal to a default Data, not only with has_exif false.
      EXPECT_EQ(r.data, Data{});
    }
  }
}

// A damaged sub-directory costs only its own tags: the record keeps what the
// other directories hold and Read reports nothing.
TEST(ExifReadTest, DamagedSubDirectoryKeepsTheRest) {
  // IFD0 text that every case must keep.
  const auto camera = [](TiffBuilder& b) {
    b.Ascii(kIFD0, kMake, "Canon").Ascii(kIFD0, kModel, "R5");
  };
  // The file ends with FF FF; an Exif pointer two bytes before the end finds
  // a directory that claims 65535 entries.
  const auto entries_past_end = [&](std::uint32_t pointer) {
    // Make's six bytes and the eight-byte MakerNote are too big for their entries and go to the
    // data area in that order, so MakerNote's FF FF are the file's last two bytes.
    TiffBuilder b;
    camera(b);
    b.Add(kIFD0, kMakerNote, kUndefined, 8, {1, 2, 3, 4, 5, 6, 0xFF, 0xFF})
        .Raw(kIFD0, kExifPointer, kLong, 1, pointer);
    // Raw's field does not change the layout, so a build with pointer 0 has the same size and size
    // - 2 is the offset of the final FF FF; read there, the count is 65535 in either byte order.
    return b.Build();
  };
  struct Case {
    const char* name;
    Bytes tiff;
    std::string json;
  };
  const Case cases[] = {
      {"Exif pointer past the end",
       [&] {
         TiffBuilder b;
         camera(b);
         // 0xFFFFFF00 lies far past any file built here; only this pointer is bad.
         return b.Raw(kIFD0, kExifPointer, kLong, 1, 0xFFFFFF00).Build();
       }(),
       R"({"has_exif":true,"make":"Canon","model":"R5"})"},
      {"Exif entries run past the end",
       entries_past_end(static_cast<std::uint32_t>(entries_past_end(0).size() - 2)),
       R"({"has_exif":true,"make":"Canon","model":"R5"})"},
      {"Exif pointer that is text",
       [&] {
         TiffBuilder b;
         camera(b);
         // The Exif pointer is an ASCII entry, "26" plus NUL, held inline; Build adds no pointer
         // of its own because no Exif directory was written.
         return b.Ascii(kIFD0, kExifPointer, "26").Build();
       }(),
       R"({"has_exif":true,"make":"Canon","model":"R5"})"},
      {"GPS pointer damaged, Exif read",
       [&] {
         TiffBuilder b;
         camera(b);
         // The Exif pointer comes from Build; the GPS pointer is written raw with no GPS
         // directory, so Build adds none and 0x7FFFFFFF stays in place.
         return b.Rationals(kExifDir, kExposureTime, {{1, 8}})
             .Raw(kIFD0, kGPSPointer, kLong, 1, 0x7FFFFFFF)
             .Build();
       }(),
       R"({"has_exif":true,"make":"Canon","model":"R5","shutter_speed":"1/8"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each TIFF is wrapped in the minimal JPEG, so the container path is taken too.
    const ReadResult r = Read(std::span<const std::uint8_t>(Jpeg(c.tiff)));
    // A damaged sub-directory must not be reported by Read as an error.
    EXPECT_FALSE(r.err.has_value());
    EXPECT_TRUE(r.data.HasExif);
    EXPECT_EQ(JSON(r.data).value_or("null"), c.json);
  }
}

}  // namespace
}  // namespace velquor::exifx
