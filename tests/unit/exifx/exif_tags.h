// Tag numbers the tests write, by their standard field names.
#pragma once

#include <cstdint>

namespace velquor::exifx::testing {

inline constexpr std::uint16_t kMake = 0x010F;
inline constexpr std::uint16_t kModel = 0x0110;
inline constexpr std::uint16_t kSoftware = 0x0131;
inline constexpr std::uint16_t kDateTime = 0x0132;
inline constexpr std::uint16_t kExposureTime = 0x829A;
inline constexpr std::uint16_t kFNumber = 0x829D;
// The three Pointer tags hold offsets to the Exif, GPS and interoperability sub-directories, where
// the tags of each group are written.
inline constexpr std::uint16_t kExifPointer = 0x8769;
inline constexpr std::uint16_t kExposureProgram = 0x8822;
inline constexpr std::uint16_t kGPSPointer = 0x8825;
inline constexpr std::uint16_t kISO = 0x8827;
inline constexpr std::uint16_t kDateTimeOriginal = 0x9003;
inline constexpr std::uint16_t kExposureBias = 0x9204;
inline constexpr std::uint16_t kMaxAperture = 0x9205;
inline constexpr std::uint16_t kMeteringMode = 0x9207;
inline constexpr std::uint16_t kFlash = 0x9209;
inline constexpr std::uint16_t kFocalLength = 0x920A;
inline constexpr std::uint16_t kMakerNote = 0x927C;
inline constexpr std::uint16_t kColorSpace = 0xA001;
inline constexpr std::uint16_t kPixelX = 0xA002;
inline constexpr std::uint16_t kPixelY = 0xA003;
inline constexpr std::uint16_t kInteropPointer = 0xA005;
inline constexpr std::uint16_t kWhiteBalance = 0xA403;
inline constexpr std::uint16_t kFocal35 = 0xA405;
inline constexpr std::uint16_t kSceneCapture = 0xA406;
inline constexpr std::uint16_t kLensModel = 0xA434;

// GPS tags are numbered within the GPS directory, so they reuse small numbers: 0x0001 here and
// kInteropIndex below share a number but live in different directories.
inline constexpr std::uint16_t kGPSLatitudeRef = 0x0001;
inline constexpr std::uint16_t kGPSLatitude = 0x0002;
inline constexpr std::uint16_t kGPSLongitudeRef = 0x0003;
inline constexpr std::uint16_t kGPSLongitude = 0x0004;
inline constexpr std::uint16_t kGPSAltitudeRef = 0x0005;
inline constexpr std::uint16_t kGPSAltitude = 0x0006;

// Written only inside the interoperability directory.
inline constexpr std::uint16_t kInteropIndex = 0x0001;

}  // namespace velquor::exifx::testing
