// Small photo files made in code for the codec tests: JPEGs written with
// libjpeg in every layout the decoder must handle, PNGs written with libspng
// in every colour type and bit depth, and a reader of JPEG marker segments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velquor::upload::testing {

enum class JpegLayout { kGray, kYCbCr, kRGB, kCMYK, kYCCK };

struct JpegSpec {
  int width = 16;
  int height = 16;
  JpegLayout layout = JpegLayout::kYCbCr;
  int quality = 90;
  int h_samp = 2;  // luma sampling factors (chroma 1 × 1)
  int v_samp = 2;
  bool progressive = false;
  bool adobe = false;  // write the Adobe segment (for CMYK: inverted inks)
};

// Pixels: interleaved samples of the layout's input (1 for gray, 3 for RGB
// and Y'CbCr sources, 4 for CMYK inks), width × height of them.
std::string makeJpeg(const JpegSpec& spec, const std::vector<std::uint8_t>& pixels);

// A smooth, colourful test picture of w × h pixels with `channels` samples
// per pixel.
std::vector<std::uint8_t> pattern(int w, int h, int channels);

struct PngSpec {
  int width = 4;
  int height = 2;
  int color_type = 2;  // the PNG colour type number
  int bit_depth = 8;
  bool interlaced = false;
  std::vector<std::uint8_t> palette;  // R, G, B triples
  std::vector<std::uint8_t> trns;     // raw tRNS body; empty for none
};

// `rows`: the PNG's own row layout (packed below 8 bits, big-endian for 16).
std::string makePng(const PngSpec& spec, const std::vector<std::uint8_t>& rows);

struct Segment {
  std::uint8_t marker;
  std::string body;  // without marker and length
};

// The marker segments of a JPEG up to and including the first SOS, then EOI
// when the file ends with it; empty when the structure is broken.
std::vector<Segment> jpegSegments(const std::string& jpeg);

}  // namespace velquor::upload::testing
