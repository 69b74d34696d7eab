// The cost of the EXIF summary of one photo: a camera-like EXIF block in a
// small JPEG, and the same block at the front of a 24 MB file, which must cost
// the same because the reader stops at the start of the image data.
#include <benchmark/benchmark.h>

#include "exif_tags.h"
#include "exifx/exifx.h"
#include "tiff_builder.h"

namespace {

using namespace velquor::exifx::testing;

Bytes CameraJpeg(std::size_t image_bytes) {
  TiffBuilder b(true);
  b.Ascii(kIFD0, kMake, "Canon")
      .Ascii(kIFD0, kModel, "Canon EOS R5")
      .Ascii(kIFD0, kSoftware, "Firmware Version 1.8.1")
      .Ascii(kIFD0, kDateTime, "2023:07:14 18:30:05")
      .Rationals(kExifDir, kExposureTime, {{1, 250}})
      .Rationals(kExifDir, kFNumber, {{28, 10}})
      .Ints(kExifDir, kISO, kShort, {200})
      .Ascii(kExifDir, kDateTimeOriginal, "2023:07:14 18:30:05")
      .Rationals(kExifDir, kExposureBias, {{-1, 3}}, kSRational)
      .Rationals(kExifDir, kMaxAperture, {{297, 100}})
      .Ints(kExifDir, kMeteringMode, kShort, {5})
      .Ints(kExifDir, kFlash, kShort, {16})
      .Rationals(kExifDir, kFocalLength, {{50, 1}})
      .Add(kExifDir, kMakerNote, kUndefined, 8000, Bytes(8000, 0x55))
      .Ints(kExifDir, kColorSpace, kShort, {1})
      .Ints(kExifDir, kPixelX, kLong, {6000})
      .Ints(kExifDir, kPixelY, kLong, {4000})
      .Ints(kExifDir, kFocal35, kShort, {50})
      .Ascii(kExifDir, kLensModel, "RF50mm F1.8 STM")
      .Ascii(kGPSDir, kGPSLatitudeRef, "N")
      .Rationals(kGPSDir, kGPSLatitude, {{41, 1}, {0, 1}, {3600, 100}})
      .Ascii(kGPSDir, kGPSLongitudeRef, "E")
      .Rationals(kGPSDir, kGPSLongitude, {{28, 1}, {58, 1}, {3000, 100}})
      .Rationals(kGPSDir, kGPSAltitude, {{120, 1}})
      .Ascii(kInteropDir, kInteropIndex, "R98");
  Bytes jpeg = Jpeg(b.Build());
  // Image data between the start of scan and its end marker.
  Bytes image(image_bytes, 0x5A);
  jpeg.insert(jpeg.end() - 2, image.begin(), image.end());
  return jpeg;
}

void Summary(benchmark::State& state) {
  const Bytes jpeg = CameraJpeg(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto r = velquor::exifx::Read(std::span<const std::uint8_t>(jpeg));
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(Summary)->Arg(0)->Arg(24 << 20);

void SummaryAndJSON(benchmark::State& state) {
  const Bytes jpeg = CameraJpeg(0);
  for (auto _ : state) {
    auto json =
        velquor::exifx::JSON(velquor::exifx::Read(std::span<const std::uint8_t>(jpeg)).data);
    benchmark::DoNotOptimize(json);
  }
}
BENCHMARK(SummaryAndJSON);

}  // namespace

BENCHMARK_MAIN();
