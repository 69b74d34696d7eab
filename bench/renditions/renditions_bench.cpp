// The whole per-photo image work of a contest upload, timed: read the file,
// EXIF summary, SHA-256, one decode, the three renditions and the dominant
// colour, all to memory. Also times Inspect (read, EXIF, header, decode,
// 320-pixel preview).
//
//   renditions_bench make <photo.jpg>        writes the 6000 × 4000 test photo
//   renditions_bench run <photo.jpg> [n] [threads]
//   renditions_bench inspect <photo.jpg> [n]
//   renditions_bench ppm <photo.jpg> <dir>   writes the three rendition sizes
//                                            as PPM files (input for cjpeg)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "exifx/exifx.h"
#include "imgx/imgx.h"
#include "imgx/resize.h"
#include "platform/platform.h"
#include "upload/upload.h"

using namespace velquor;
using Clock = std::chrono::steady_clock;

namespace {

// Converts a steady_clock interval to fractional milliseconds, the unit in which every figure
// below is printed.
double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A small little-endian EXIF block: camera make and model, and a date.
std::string exifSegment() {
  // A TIFF header: "II" for little-endian, the magic 42, and the first directory at offset 8,
  // straight after the header.
  std::string tiff = std::string("II*\0\x08\0\0\0", 8);
  // u16 and u32 append their values low byte first, which matches the II byte order.
  auto u16 = [&](unsigned v) { tiff += char(v & 255), tiff += char(v >> 8); };
  auto u32 = [&](unsigned v) {
    for (int i = 0; i < 4; ++i) tiff += char(v >> (8 * i) & 255);
  };
  const std::string make = std::string("Velquor\0", 8), model = std::string("Bench One\0", 10),
                    date = std::string("2026:12:15 10:20:30\0", 20);
  // Directory entry count, one for each of the three tags written below.
  u16(3);
  // Values longer than four bytes live after the directory: 8 header bytes, 2 for the count, three
  // entries of 12 and the 4-byte next-directory link put the first value at 50, so make sits at
  // 50, model at 58 and the date at 68.
  unsigned data = 8 + 2 + 3 * 12 + 4;
  // Each entry holds the tag, type 2 (ASCII, counted with its trailing NUL), the count and the
  // offset of its text.
  u16(0x010F), u16(2), u32(make.size()), u32(data);
  data += make.size();
  u16(0x0110), u16(2), u32(model.size()), u32(data);
  data += model.size();
  u16(0x0132), u16(2), u32(date.size()), u32(data);
  // No next directory; the three strings then follow in the order their offsets assumed.
  u32(0);
  tiff += make + model + date;
  const std::string body = std::string("Exif\0\0", 6) + tiff;
  // The segment length counts its own two bytes but not the marker: 6 for the Exif header plus 88
  // TIFF bytes plus 2 gives 96.
  const unsigned len = body.size() + 2;
  return std::string("\xFF\xE1", 2) + char(len >> 8) + char(len & 255) + body;
}

// Writes the fixed test photo; the seeded generator makes every run produce the same pixels, so
// timings from different machines measure the same input.
int make(const char* path) {
  const int w = 6000, h = 4000;
  imgx::Image m = imgx::NewRGBA(w, h);
  std::mt19937 rng(42);
  std::normal_distribution<float> noise(0.0f, 9.0f);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Sky-to-ground gradients, some texture at several scales, and sensor
      // noise: the coders and the scaler see photographic detail.
      const float fx = float(x) / w, fy = float(y) / h;
      const float tex = 18.0f * std::sin(x * 0.013f + std::sin(y * 0.007f) * 3) +
                        10.0f * std::sin((x + y) * 0.11f) * std::cos(y * 0.05f);
      const float base[3] = {60 + 150 * fy + tex, 90 + 100 * (1 - fy) * fx + tex * 0.8f,
                             200 - 150 * fy + tex * 0.5f};
      std::uint8_t* p = m.pix.data() + m.Offset(x, y);
      for (int c = 0; c < 3; ++c) {
        // Noise with a standard deviation of 9 is added to each channel and clamped to 0..255
        // before narrowing.
        p[c] = static_cast<std::uint8_t>(std::clamp(base[c] + noise(rng), 0.0f, 255.0f));
      }
      p[3] = 255;
    }
  }
  // Encoded at quality 92, then the EXIF segment goes in at offset 2, straight after the
  // start-of-image marker.
  std::string jpeg = upload::encodeJPEG(m, 92).value();
  jpeg.insert(2, exifSegment());
  std::ofstream(path, std::ios::binary) << jpeg;
  std::printf("wrote %s: %zu bytes\n", path, jpeg.size());
  return 0;
}

// Long-side limit and quality of the display, mid and thumbnail renditions, in the order the
// outputs are indexed below.
constexpr upload::RenditionSize kRenditions[] = {{3840, 0.92}, {1280, 0.82}, {400, 0.85}};

struct Times {
  double read = 0, exif = 0, sha = 0, decode = 0, renditions = 0, total = 0;
};

// Runs the whole job once and returns its per-step times; out_bytes receives a sum over every
// result, so none of the work can be dropped as unused. With threads above 1, only two threads are
// used whatever the count.
Times once(const char* path, int threads, std::size_t* out_bytes) {
  Times t;
  const auto t0 = Clock::now();
  auto bytes = platform::ReadFile(path);
  if (!bytes) std::exit(1);
  const auto t1 = Clock::now();
  auto summary = exifx::Read(std::string_view(*bytes));
  auto json = exifx::JSON(summary.data);
  const auto t2 = Clock::now();
  std::array<std::uint8_t, 32> digest{};
  auto hash = [&] {
    digest = platform::SHA256(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
  };
  std::optional<Result<imgx::Image>> img;
  Clock::time_point t3, t4;
  // The hash runs beside the decode, so t3 and t4 coincide: sha then reports hash and decode
  // together, and decode reports zero.
  if (threads > 1) {
    std::thread h(hash);
    img = upload::decode(*bytes);
    h.join();
    t3 = t4 = Clock::now();
  } else {
    hash();
    t3 = Clock::now();
    img = upload::decode(*bytes);
    t4 = Clock::now();
  }
  if (!*img) std::exit(1);
  std::vector<std::string> out;
  std::string colour;
  if (threads > 1) {
    // The display size alone on one core; the rest, with the colour, on
    // the other.
    std::vector<std::string> display;
    // Encodes only the first rendition, with no colour output.
    std::thread a([&] {
      display = upload::encodeScaledMany(**img, {kRenditions, 1}, nullptr).value();
    });
    out = upload::encodeScaledMany(**img, {kRenditions + 1, 2}, &colour).value();
    a.join();
    // Putting the display output first restores kRenditions order, so out[0..2] mean the same
    // thing in both branches.
    out.insert(out.begin(), display[0]);
  } else {
    out = upload::encodeScaledMany(**img, kRenditions, &colour).value();
  }
  const auto t5 = Clock::now();
  *out_bytes = out[0].size() + out[1].size() + out[2].size() + colour.size() + digest[0] +
               (json ? json->size() : 0);
  t.read = ms(t1 - t0);
  t.exif = ms(t2 - t1);
  t.sha = ms(t3 - t2);
  t.decode = ms(t4 - t3);
  t.renditions = ms(t5 - t4);
  t.total = ms(t5 - t0);
  return t;
}

// ru_maxrss is the process's peak resident size in kilobytes on Linux; callers divide it by 1024
// for MB.
long peakKB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Times n full runs and prints the run with the median total; for even n that is the upper of the
// two middle runs. The step columns come from that same run, not from separate medians, and sink
// holds only the last run's byte sum.
int run(const char* path, int n, int threads) {
  std::vector<Times> all;
  std::size_t sink = 0;
  for (int i = 0; i < n; ++i) all.push_back(once(path, threads, &sink));
  std::sort(all.begin(), all.end(),
            [](const Times& a, const Times& b) { return a.total < b.total; });
  const Times& m = all[all.size() / 2];
  std::printf(
      "renditions threads=%d median of %d: total %.0f ms (read %.0f, exif %.1f, sha256 %.0f, "
      "decode %.0f, renditions+colour %.0f); peak RSS %ld MB [%zu]\n",
      threads, n, m.total, m.read, m.exif, m.sha, m.decode, m.renditions, peakKB() / 1024, sink);
  return 0;
}

// Times upload::Inspect n times and returns 1 if any call fails or returns an empty preview; the
// preview sizes are summed so that the work counts as used.
int inspect(const char* path, int n) {
  std::vector<double> all;
  std::size_t sink = 0;
  for (int i = 0; i < n; ++i) {
    const auto t0 = Clock::now();
    auto in = upload::Inspect(path);
    all.push_back(ms(Clock::now() - t0));
    if (!in || in->Preview.empty()) return 1;
    sink += in->Preview.size();
  }
  std::sort(all.begin(), all.end());
  std::printf("inspect median of %d: %.0f ms; peak RSS %ld MB [%zu]\n", n, all[all.size() / 2],
              peakKB() / 1024, sink);
  return 0;
}

// Writes each rendition size, scaled with the same fit and Scale steps, as a binary P6 PPM named
// r<limit>.ppm in dir.
int ppm(const char* path, const std::string& dir) {
  auto bytes = platform::ReadFile(path);
  auto img = upload::decode(*bytes);
  if (!img) return 1;
  for (const auto& r : kRenditions) {
    const auto [w, h] = upload::fit(img->Width(), img->Height(), r.limit);
    const imgx::Image s = imgx::Scale(*img, w, h);
    std::ofstream f(dir + "/r" + std::to_string(r.limit) + ".ppm", std::ios::binary);
    f << "P6\n" << w << " " << h << "\n255\n";
    std::vector<char> row(static_cast<std::size_t>(w) * 3);
    for (int y = 0; y < h; ++y) {
      // Copies the first three bytes of each pixel and drops the fourth, since PPM holds RGB only.
      for (int x = 0; x < w; ++x) std::memcpy(&row[3 * x], s.pix.data() + s.Offset(x, y), 3);
      f.write(row.data(), row.size());
    }
  }
  return 0;
}

}  // namespace

// Dispatches on the subcommand; run defaults to 5 repetitions on 1 thread and inspect to 5, and an
// unknown or short command exits with 2.
int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "make") == 0) return make(argv[2]);
  if (argc >= 3 && std::strcmp(argv[1], "run") == 0) {
    return run(argv[2], argc > 3 ? std::atoi(argv[3]) : 5, argc > 4 ? std::atoi(argv[4]) : 1);
  }
  if (argc >= 3 && std::strcmp(argv[1], "inspect") == 0) {
    return inspect(argv[2], argc > 3 ? std::atoi(argv[3]) : 5);
  }
  if (argc >= 4 && std::strcmp(argv[1], "ppm") == 0) return ppm(argv[2], argv[3]);
  std::fprintf(stderr, "usage: renditions_bench make|run|inspect|ppm <photo.jpg> ...\n");
  return 2;
}
