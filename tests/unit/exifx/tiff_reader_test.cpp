/*
 * Tests Decode, which turns TIFF bytes into an Exif tag map plus an optional error, and Read on
 * every truncation of one input. Cases build a TIFF with TiffBuilder, decode it with DecodeBytes
 * and look tags up by name through Exif::Get, checking each Tag's kind, count and typed accessors.
 * Decode either fails outright with no map, or gives a map with or without an error for damaged
 * parts; the hostile-input test names the outcome each input must reach. Decoded tags refer to the
 * input bytes, so each test keeps them in a named local while the result is used.
 */
#include "exifx/tiff_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "exif_tags.h"
#include "exifx/exifx.h"
#include "tiff_builder.h"

namespace velquor::exifx {
namespace {

using namespace testing;

// The result refers to the bytes, so they must outlive it.
Decoded DecodeBytes(const Bytes& bytes) { return Decode(std::span<const std::uint8_t>(bytes)); }
// Deleted so that a call with a temporary, such as DecodeBytes(b.Build()), fails to compile
// instead of leaving the result pointing at freed bytes.
Decoded DecodeBytes(Bytes&&) = delete;

// Every TIFF type in both byte orders, inline (up to four bytes) and in the
// data area: the kind it has and the values read back.
TEST(ExifTagTest, KindsAndValues) {
  // Every case stores its value under Make; kind and count are checked for all, and check reads
  // the values back.
  struct Case {
    const char* name;
    std::function<void(TiffBuilder&)> add;  // writes tag "Make" (0x010F)
    Kind kind;
    std::uint32_t count;
    std::function<void(const Tag&)> check;
  };
  const Case cases[] = {
      {"BYTE",
       [](TiffBuilder& b) {
         // Two BYTEs fit inline; 255 reads back as 255, so BYTE is unsigned.
         b.Ints(kIFD0, kMake, kByte, {255, 1});
       },
       Kind::kInteger, 2,
       [](const Tag& t) {
         EXPECT_EQ(t.Int(0), 255);
         EXPECT_EQ(t.Int(1), 1);
       }},
      {"SBYTE", [](TiffBuilder& b) { b.Ints(kIFD0, kMake, kSByte, {-1}); }, Kind::kInteger, 1,
       [](const Tag& t) { EXPECT_EQ(t.Int(0), -1); }},
      {"SHORT in the data area",
       [](TiffBuilder& b) {
         // Three SHORTs take six bytes, more than an entry holds, so they go to the data area.
         b.Ints(kIFD0, kMake, kShort, {1, 2, 65535});
       },
       Kind::kInteger, 3, [](const Tag& t) { EXPECT_EQ(t.Int(2), 65535); }},
      {"SSHORT",
       [](TiffBuilder& b) {
         b.Ints(kIFD0, kMake, kSShort, {-2, 7});
       },
       Kind::kInteger, 2,
       [](const Tag& t) {
         EXPECT_EQ(t.Int(0), -2);
         EXPECT_EQ(t.Int(1), 7);
       }},
      {"LONG", [](TiffBuilder& b) { b.Ints(kIFD0, kMake, kLong, {4294967295}); }, Kind::kInteger, 1,
       [](const Tag& t) { EXPECT_EQ(t.Int(0), 4294967295); }},
      {"SLONG",
       [](TiffBuilder& b) {
         // The smallest SLONG must come back negative, not as 2147483648.
         b.Ints(kIFD0, kMake, kSLong, {5, -2147483648});
       },
       Kind::kInteger, 2, [](const Tag& t) { EXPECT_EQ(t.Int(1), -2147483648); }},
      {"RATIONAL",
       [](TiffBuilder& b) {
         // A numerator of 4294967295 must stay unsigned in a RATIONAL.
         b.Rationals(kIFD0, kMake, {{1, 3}, {4294967295, 2}});
       },
       Kind::kRational, 2,
       [](const Tag& t) {
         EXPECT_EQ(t.Rat(0).num, 1);
         EXPECT_EQ(t.Rat(0).den, 3);
         EXPECT_EQ(t.Rat(1).num, 4294967295);
       }},
      {"SRATIONAL",
       [](TiffBuilder& b) {
         // SRATIONAL signs are kept as written; -1/-3 is not reduced.
         b.Rationals(kIFD0, kMake, {{-1, -3}}, kSRational);
       },
       Kind::kRational, 1,
       [](const Tag& t) {
         EXPECT_EQ(t.Rat(0).num, -1);
         EXPECT_EQ(t.Rat(0).den, -3);
       }},
      {"FLOAT",
       [](TiffBuilder& b) {
         // FLOAT and DOUBLE share Kind::kFloat; -0.25 is exact in float, so equality holds after
         // widening.
         b.Floats(kIFD0, kMake, {1.5f, -0.25f});
       },
       Kind::kFloat, 2, [](const Tag& t) { EXPECT_EQ(t.Float(1), -0.25); }},
      {"DOUBLE", [](TiffBuilder& b) { b.Doubles(kIFD0, kMake, {0.1}); }, Kind::kFloat, 1,
       [](const Tag& t) { EXPECT_EQ(t.Float(0), 0.1); }},
      {"ASCII up to the first NUL",
       [](TiffBuilder& b) { b.Ascii(kIFD0, kMake, std::string("ab\0cd", 5)); }, Kind::kString, 6,
       [](const Tag& t) { EXPECT_EQ(t.String(), "ab"); }},
      {"ASCII short enough to sit in the entry",
       [](TiffBuilder& b) { b.Ascii(kIFD0, kMake, "abc"); }, Kind::kString, 4,
       [](const Tag& t) { EXPECT_EQ(t.String(), "abc"); }},
      {"UNDEFINED has no kind",
       [](TiffBuilder& b) {
         // UNDEFINED bytes give kNone, and String() returns empty text even though the bytes look
         // like text.
         b.Add(kIFD0, kMake, kUndefined, 2, {'a', 'b'});
       },
       Kind::kNone, 2, [](const Tag& t) { EXPECT_EQ(t.String(), ""); }},
      {"unknown type with a huge count",
       [](TiffBuilder& b) { b.Raw(kIFD0, kMake, 13, 0xFFFFFFFF, 8); }, Kind::kNone, 0xFFFFFFFF,
       [](const Tag& t) { EXPECT_EQ(t.Int(0), 0); }},
  };
  for (const auto& c : cases) {
    for (bool big_endian : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (big_endian ? " (big-endian)" : " (little-endian)"));
      TiffBuilder b(big_endian);
      c.add(b);
      const Bytes bytes = b.Build();
      const Decoded d = DecodeBytes(bytes);
      // Every case here is well-formed, so decoding must give a map and no error.
      ASSERT_TRUE(d.exif.has_value());
      EXPECT_FALSE(d.err.has_value());
      const Tag* t = d.exif->Get("Make");
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(t->kind(), c.kind);
      EXPECT_EQ(t->count(), c.count);
      c.check(*t);
    }
  }
}

// Where the reader looks: tag numbers by directory, what it drops and which
// tag wins when a name comes twice.
TEST(ExifDecodeTest, DirectoriesAndNames) {
  // Big-endian, with Make in both IFD0 and the Exif directory and an unknown number and a GPS
  // number in IFD0; Build links the interop directory from the Exif directory.
  TiffBuilder b(true);
  b.Ascii(kIFD0, kMake, "first")
      .Ascii(kIFD0, 0xC4A5, "unknown number")
      .Ascii(kIFD0, kGPSLatitudeRef, "N in the wrong directory")
      .Ascii(kExifDir, kMake, "second")
      .Ascii(kExifDir, kLensModel, "lens")
      .Ascii(kGPSDir, kGPSLatitudeRef, "S")
      .Ascii(kInteropDir, kInteropIndex, "R98");
  const Bytes bytes = b.Build();
  const Decoded d = DecodeBytes(bytes);
  ASSERT_TRUE(d.exif.has_value());
  EXPECT_FALSE(d.err.has_value());
  const Exif& x = *d.exif;
  // The Exif directory's Make replaces the IFD0 one.
  EXPECT_EQ(x.Get("Make")->String(), "second");
  EXPECT_EQ(x.Get("LensModel")->String(), "lens");
  EXPECT_EQ(x.Get("GPSLatitudeRef")->String(), "S");
  EXPECT_EQ(x.Get("InteroperabilityIndex")->String(), "R98");
  // Make, LensModel, GPSLatitudeRef, InteroperabilityIndex and the three
  // directory pointers; the unknown number and the GPS number in the first
  // directory are gone.
  EXPECT_EQ(x.size(), 7u);
}

// Inputs built to make a careless reader read outside the buffer, loop or
// allocate without limit. Each must end with the stated outcome.
TEST(ExifDecodeTest, HostileInputs) {
  // kCritical means no map and an error, kPartial a map and an error, kClean a map, no error and
  // the bad Model entry dropped.
  enum Outcome { kCritical, kPartial, kClean };
  struct Case {
    const char* name;
    std::function<Bytes()> bytes;
    Outcome outcome;
    bool make_kept;
  };
  // Returns a byte maker that writes Make "Canon" before the case's own entries, so each case can
  // check it survived.
  const auto with_make = [](std::function<void(TiffBuilder&)> more, bool big_endian = false) {
    return [=]() {
      TiffBuilder b(big_endian);
      b.Ascii(kIFD0, kMake, "Canon");
      more(b);
      return b.Build();
    };
  };
  // 0x20000000 RATIONALs at 8 bytes each total 2^32 bytes, which wraps to 0 in 32-bit arithmetic;
  // 0xFFFFFFFF LONGs would need about 16 GiB. Both must be dropped without reading or allocating
  // that much.
  const Case cases[] = {
      {"first directory past the end", with_make([](TiffBuilder& b) { b.FirstOffset(0xFFFFFFF0); }),
       kCritical, false},
      {"no first directory", with_make([](TiffBuilder& b) { b.FirstOffset(0); }), kCritical, false},
      {"first directory at the last byte",
       [] {
         // An empty builder yields 14 bytes: the 8-byte header, a 2-byte count and a 4-byte next
         // pointer. FirstOffset leaves that layout unchanged, so offset 13 leaves one byte for a
         // two-byte count.
         Bytes t = TiffBuilder().Build();
         const std::uint32_t last = static_cast<std::uint32_t>(t.size() - 1);
         return TiffBuilder().FirstOffset(last).Build();
       },
       kCritical, false},
      {"header cut short", [] { return Bytes{'I', 'I', 42, 0, 8, 0, 0}; }, kCritical, false},
      {"first directory claims 65535 entries",
       [] { return Bytes{'M', 'M', 0, 42, 0, 0, 0, 8, 0xFF, 0xFF, 0, 0, 0, 0}; }, kCritical, false},
      {"Exif pointer back to the first directory",
       with_make([](TiffBuilder& b) { b.Raw(kIFD0, kExifPointer, kLong, 1, 8); }), kPartial, true},
      {"interoperability pointer back to the Exif directory", with_make([](TiffBuilder& b) {
         // The interop pointer leads back to the Exif directory, forming a cycle; the tags read
         // before it must survive.
         b.Ascii(kExifDir, kLensModel, "lens").PointTo(kExifDir, kInteropPointer, kExifDir);
       }),
       kPartial, true},
      {"GPS pointer to the Exif directory", with_make([](TiffBuilder& b) {
         // The GPS pointer reaches the Exif directory a second time.
         b.Ascii(kExifDir, kLensModel, "lens").PointTo(kIFD0, kGPSPointer, kExifDir);
       }),
       kPartial, true},
      {"negative directory pointer",
       with_make([](TiffBuilder& b) { b.Raw(kIFD0, kExifPointer, kSLong, 1, 0xFFFFFFFF); }),
       kPartial, true},
      {"huge count of LONG values",
       with_make([](TiffBuilder& b) { b.Raw(kIFD0, kModel, kLong, 0xFFFFFFFF, 8); }), kClean, true},
      {"value offset past the end",
       with_make([](TiffBuilder& b) { b.Raw(kIFD0, kModel, kASCII, 16, 0xFFFFFFF8); }), kClean,
       true},
      {"value that wraps around 32 bits",
       with_make([](TiffBuilder& b) { b.Raw(kIFD0, kModel, kRational, 0x20000000, 0x10); }), kClean,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = c.bytes();
    const Decoded d = DecodeBytes(bytes);
    switch (c.outcome) {
      case kCritical:
        EXPECT_FALSE(d.exif.has_value());
        EXPECT_TRUE(d.err.has_value());
        break;
      case kPartial:
        ASSERT_TRUE(d.exif.has_value());
        EXPECT_TRUE(d.err.has_value());
        break;
      case kClean:
        ASSERT_TRUE(d.exif.has_value());
        EXPECT_FALSE(d.err.has_value());
        // The damaged Model entry in each clean case must be dropped, not decoded.
        EXPECT_EQ(d.exif->Get("Model"), nullptr);
        break;
    }
    if (c.make_kept) {
      ASSERT_NE(d.exif->Get("Make"), nullptr);
      EXPECT_EQ(d.exif->Get("Make")->String(), "Canon");
    }
  }
}

// Every prefix of a full JPEG: the reader stays inside the bytes it was given
// (the sanitizer build checks that), and a record has EXIF data exactly when
// no error is reported.
TEST(ExifDecodeTest, EveryTruncation) {
  // Tags in all four directories, so the prefixes cut through each of them in turn.
  TiffBuilder b(true);
  b.Ascii(kIFD0, kMake, "Canon")
      .Rationals(kExifDir, kExposureTime, {{1, 250}})
      .Ascii(kGPSDir, kGPSLatitudeRef, "N")
      .Rationals(kGPSDir, kGPSLatitude, {{41, 1}, {0, 1}, {36, 1}})
      .Ascii(kInteropDir, kInteropIndex, "R98");
  const Bytes full = b.Build();
  int with_exif = 0;
  // n runs up to and including the full size, so the whole input is the last prefix.
  for (std::size_t n = 0; n <= full.size(); ++n) {
    const ReadResult r = Read(std::span<const std::uint8_t>(full.data(), n));
    // HasExif and an error are exclusive and one always holds; n is streamed to name the failing
    // prefix.
    EXPECT_NE(r.data.HasExif, r.err.has_value()) << n;
    with_exif += r.data.HasExif;
  }
  // Once the first directory is whole, the record survives the loss of the
  // rest.
  EXPECT_GT(with_exif, 0);
  EXPECT_TRUE(Read(std::span<const std::uint8_t>(full)).data.HasExif);
}

}  // namespace
}  // namespace velquor::exifx
