// Small photo files made on the spot for the upload tests: JPEGs with and
// without an EXIF block, PNGs, and a reader for the quantisation tables of a
// JPEG so a test can tell which quality a rendition was written with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velquor::testing {

struct ExifFields {
  std::string make;
  std::string model;
  std::string dateTimeOriginal;  // "YYYY:MM:DD HH:MM:SS"
  std::uint32_t pixelWidth = 0;  // what the EXIF block claims, 0: left out
  std::uint32_t pixelHeight = 0;
};

// A colourful w × h JPEG from our own encoder; with `exif`, an APP1 "Exif"
// block right after the start marker, as cameras write it.
std::string MakeJPEG(int w, int h, const ExifFields* exif = nullptr);

// An 8-bit RGB PNG of w × h pixels (stored, uncompressed deflate blocks).
std::string MakePNG(int w, int h);

// The quantisation tables of a JPEG in natural (row-major) order, by table id.
std::vector<std::vector<int>> QuantTables(std::string_view jpeg);

// The standard luminance (0) or chrominance (1) table scaled to `quality`.
std::vector<int> ScaledStandardTable(int which, int quality);

// Writes bytes to a file; false when that fails.
bool WriteBytes(const std::string& path, std::string_view bytes);

// SHA-256 of the bytes in lower-case hexadecimal.
std::string Sha256Hex(std::string_view bytes);

}  // namespace velquor::testing
