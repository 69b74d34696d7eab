/*
 * Builds small image files in memory for the upload tests and reads back what an encoder wrote.
 * MakeJPEG encodes a gradient with upload::encodeJPEG and can splice in an APP1 block whose TIFF
 * body comes from TiffBlock. MakePNG writes every byte of a PNG itself: Chunk and Crc32 frame each
 * chunk, and an Adler-32 follows the stored deflate blocks. QuantTables walks a JPEG's marker
 * segments and un-zigzags each quantisation table through kZigZag, so a test can compare it with
 * ScaledStandardTable at a given quality. WriteBytes and Sha256Hex put the bytes on disk and give
 * the hash that storage should report.
 */
#include "photos.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <span>

#include "imgx/imgx.h"
#include "platform/platform.h"
#include "upload/upload.h"

namespace velquor::testing {
namespace {

// Appends v low byte first, the order the "II" TIFF block uses throughout; the PNG fields use
// Put32BE instead.
void Put16LE(std::string& s, std::uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}
void Put32LE(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void Put32BE(std::string& s, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A little-endian TIFF block: IFD0 (Make, Model, pointer to the Exif IFD)
// and the Exif IFD (DateTimeOriginal, PixelXDimension, PixelYDimension).
std::string TiffBlock(const ExifFields& f) {
  // One 12-byte IFD entry before layout; only one of data or value is written, chosen by whether
  // data is empty.
  struct Entry {
    std::uint16_t tag, type;
    std::uint32_t count;
    std::string data;     // ASCII values, stored in the data area
    std::uint32_t value;  // LONG values and the Exif IFD pointer
  };
  // ASCII entries count the terminating NUL, so "VelqCam" gets count 8 and 8 bytes of data.
  const auto ascii = [](std::uint16_t tag, const std::string& s) {
    return Entry{tag, 2, static_cast<std::uint32_t>(s.size() + 1), s + '\0', 0};
  };
  std::vector<Entry> ifd0, exif;
  if (!f.make.empty()) ifd0.push_back(ascii(0x010F, f.make));
  if (!f.model.empty()) ifd0.push_back(ascii(0x0110, f.model));
  // Pushed after make and model and always present, so ifd0.back() below is this entry even when
  // both are empty; the Exif IFD is still written if it has zero entries.
  ifd0.push_back({0x8769, 4, 1, {}, 0});
  if (!f.dateTimeOriginal.empty()) exif.push_back(ascii(0x9003, f.dateTimeOriginal));
  if (f.pixelWidth) exif.push_back({0xA002, 4, 1, {}, f.pixelWidth});
  if (f.pixelHeight) exif.push_back({0xA003, 4, 1, {}, f.pixelHeight});

  // An IFD is a 2-byte entry count, 12 bytes per entry and a 4-byte next-IFD offset. With kCamera,
  // each IFD has three entries and takes 42 bytes: IFD0 starts at 8, the Exif IFD at 50 and the
  // data area at 92.
  const auto ifdSize = [](const std::vector<Entry>& e) {
    return static_cast<std::uint32_t>(2 + 12 * e.size() + 4);
  };
  const std::uint32_t ifd0At = 8;
  const std::uint32_t exifAt = ifd0At + ifdSize(ifd0);
  std::uint32_t dataAt = exifAt + ifdSize(exif);
  ifd0.back().value = exifAt;

  // Byte-order mark, the value 42 and the offset of IFD0, which directly follows this 8-byte
  // header.
  std::string out = "II";
  Put16LE(out, 42);
  Put32LE(out, ifd0At);
  std::string data;
  // Both IFDs are written back to back. Their long strings collect in data, which is appended
  // after the Exif IFD, exactly where dataAt assumed it begins.
  for (const auto* ifd : {&ifd0, &exif}) {
    Put16LE(out, static_cast<std::uint16_t>(ifd->size()));
    for (const Entry& e : *ifd) {
      Put16LE(out, e.tag);
      Put16LE(out, e.type);
      Put32LE(out, e.count);
      // Strings over four bytes live in the data area and the entry holds their offset; for
      // example, make "VelqCam" (8 bytes) gets offset 92. Shorter strings sit in the value field
      // itself, NUL-padded to four bytes.
      if (!e.data.empty() && e.data.size() > 4) {
        Put32LE(out, dataAt + static_cast<std::uint32_t>(data.size()));
        data += e.data;
        if (data.size() % 2) data += '\0';  // keep offsets even
      } else if (!e.data.empty()) {
        std::string inline4 = e.data;
        inline4.resize(4, '\0');
        out += inline4;
      } else {
        Put32LE(out, e.value);
      }
    }
    // A next-IFD offset of 0 ends the chain after each IFD.
    Put32LE(out, 0);
  }
  return out + data;
}

// Bitwise CRC-32 as PNG chunks carry it. The expression 0u - (c & 1u) is all ones when the low bit
// is set and zero otherwise, so the polynomial is XORed in without a branch.
std::uint32_t Crc32(std::string_view bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return c ^ 0xFFFFFFFFu;
}

// The length field counts only the body, while the CRC covers the type and body together, hence
// the joined string.
void Chunk(std::string& png, std::string_view type, std::string_view body) {
  Put32BE(png, static_cast<std::uint32_t>(body.size()));
  std::string typed(type);
  typed += body;
  png += typed;
  Put32BE(png, Crc32(typed));
}

// Maps zigzag position k to its row-major index; QuantTables uses it to turn stored order into
// natural order.
constexpr std::array<int, 64> kZigZag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Base tables in row-major order, scaled by quality in ScaledStandardTable.
constexpr std::array<int, 64> kLuminance = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};

constexpr std::array<int, 64> kChrominance = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

}  // namespace

// Red rises across the image, green rises down it, and blue comes from x XOR y. std::max(1, w - 1)
// keeps a 1-pixel-wide image from dividing by zero and makes the last column exactly 255.
std::string MakeJPEG(int w, int h, const ExifFields* exif) {
  imgx::Image img = imgx::NewRGBA(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &img.pix[img.Offset(x, y)];
      p[0] = static_cast<std::uint8_t>(x * 255 / std::max(1, w - 1));
      p[1] = static_cast<std::uint8_t>(y * 255 / std::max(1, h - 1));
      p[2] = static_cast<std::uint8_t>((x ^ y) & 0xFF);
      p[3] = 255;
    }
  }
  // The encoder's own output at quality 90, with no EXIF of its own.
  std::string jpeg = upload::encodeJPEG(img, 90).value();
  if (exif == nullptr) return jpeg;
  // The APP1 payload is the six-byte Exif identifier ending in two NULs, then the TIFF block; the
  // length-taking string constructor keeps the embedded NULs.
  const std::string payload = std::string("Exif\0\0", 6) + TiffBlock(*exif);
  std::string app1 = "\xFF\xE1";
  // The big-endian segment length counts its own two bytes plus the payload, but not the FF E1
  // marker.
  const auto len = static_cast<std::uint16_t>(payload.size() + 2);
  app1 += static_cast<char>(len >> 8);
  app1 += static_cast<char>(len & 0xFF);
  app1 += payload;
  // Inserted right after the two-byte start-of-image marker, so APP1 becomes the first segment.
  return jpeg.substr(0, 2) + app1 + jpeg.substr(2);
}

std::string MakePNG(int w, int h) {
  std::string raw;
  for (int y = 0; y < h; ++y) {
    // Each scanline starts with a filter-type byte. Pixels are R = x and G = y (low 8 bits each)
    // and B = 0x80.
    raw += '\0';  // filter: none
    for (int x = 0; x < w; ++x) {
      raw += static_cast<char>(x & 0xFF);
      raw += static_cast<char>(y & 0xFF);
      raw += static_cast<char>(0x80);
    }
  }
  // A zlib stream made of the header, stored deflate blocks and, last, the Adler-32 of raw,
  // big-endian with b above a.
  std::string z = "\x78\x01";
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  // Stored blocks hold at most 65535 bytes. For example, 800 × 600 gives 600 × 2401 = 1,440,600
  // raw bytes: 21 full blocks and a last one of 64,365. The at == 0 test writes a single empty
  // final block when raw is empty.
  for (std::size_t at = 0; at < raw.size() || at == 0; at += 65535) {
    const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
    const bool last = at + n >= raw.size();
    // The first block byte is 1 only on the final block, and LEN is followed by its one's
    // complement.
    z += static_cast<char>(last ? 1 : 0);
    Put16LE(z, static_cast<std::uint16_t>(n));
    Put16LE(z, static_cast<std::uint16_t>(~n));
    z += raw.substr(at, n);
    if (last) break;
  }
  Put32BE(z, (b << 16) | a);

  // PNG signature, then IHDR with width, height and format bytes, one IDAT holding the whole zlib
  // stream, and an empty IEND.
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  Put32BE(ihdr, static_cast<std::uint32_t>(w));
  Put32BE(ihdr, static_cast<std::uint32_t>(h));
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);
  Chunk(png, "IHDR", ihdr);
  Chunk(png, "IDAT", z);
  Chunk(png, "IEND", "");
  return png;
}

// Slot i holds table id i. Ids that never appear stay empty, and trailing empty slots are trimmed
// at the end, so a file with tables 0 and 1 yields size 2.
std::vector<std::vector<int>> QuantTables(std::string_view jpeg) {
  std::vector<std::vector<int>> tables(4);
  std::size_t i = 2;
  // Starts after the start-of-image marker and moves segment to segment. It stops when fewer than
  // 4 bytes remain or the next byte is not 0xFF.
  while (i + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[i]) == 0xFF) {
    const auto marker = static_cast<unsigned char>(jpeg[i + 1]);
    // The segment length is big-endian and includes its own two bytes, so the next marker sits at
    // i + 2 + len.
    const std::size_t len =
        (static_cast<unsigned char>(jpeg[i + 2]) << 8) | static_cast<unsigned char>(jpeg[i + 3]);
    if (marker == 0xDA) break;  // start of scan: no tables after it in a baseline file
    // One DQT segment may hold several tables. Each begins with a byte whose high nibble selects
    // 16-bit values and whose low nibble gives the id.
    if (marker == 0xDB) {
      std::size_t p = i + 4;
      while (p < i + 2 + len && p < jpeg.size()) {
        const auto pq = static_cast<unsigned char>(jpeg[p]) >> 4;
        const auto tq = static_cast<unsigned char>(jpeg[p]) & 0x0F;
        ++p;
        std::vector<int> natural(64);
        for (int k = 0; k < 64 && p < jpeg.size(); ++k) {
          int v = static_cast<unsigned char>(jpeg[p++]);
          if (pq) v = (v << 8) | static_cast<unsigned char>(jpeg[p++]);
          // Values arrive in zigzag order and are stored at their row-major index.
          natural[kZigZag[k]] = v;
        }
        // A later table with the same id replaces an earlier one; ids of 4 and up are dropped.
        if (tq < 4) tables[tq] = natural;
      }
    }
    i += 2 + len;
  }
  while (!tables.empty() && tables.back().empty()) tables.pop_back();
  return tables;
}

std::vector<int> ScaledStandardTable(int which, int quality) {
  const auto& base = which == 0 ? kLuminance : kChrominance;
  // Below quality 50 the factor is 5000 / quality, otherwise 200 − 2 × quality, in percent. At
  // quality 85 the factor is 30, so a base 16 becomes (480 + 50) / 100 = 5. Results are clamped to
  // 1..255, and any which other than 0 picks chrominance.
  const int factor = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  std::vector<int> out(64);
  for (int k = 0; k < 64; ++k) out[k] = std::clamp((base[k] * factor + 50) / 100, 1, 255);
  return out;
}

bool WriteBytes(const std::string& path, std::string_view bytes) {
  // Truncates an existing file. The stream state after the write reports a failed open or write as
  // false.
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

std::string Sha256Hex(std::string_view bytes) {
  const auto d = platform::SHA256(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // Two lower-case characters per digest byte, high nibble first.
  for (std::uint8_t b : d) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace velquor::testing
