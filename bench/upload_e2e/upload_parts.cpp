// Helper for bench/upload_e2e/run.sh.
//
//   upload_parts make DIR N W H         writes N distinct W × H JPEGs into DIR
//   upload_parts token BASE             connects to the stand-in, prints a token
//   upload_parts parts OUT FILE...      times each local step of a contest upload
//                                       alone and writes the renditions into OUT
//   upload_parts slots BASE TOKEN CONTEST CATEGORY FILE...
//                                       starts one submission per file and prints
//                                       its four storage addresses
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "api/api.h"
#include "exifx/exifx.h"
#include "platform/platform.h"
#include "upload/photo_bytes.h"
#include "upload/upload.h"

namespace {

using namespace velquor;
using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// Truncates any existing file and reports whether the stream is still good after the write, which
// covers failures to open and to write alike.
bool Write(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

// Writes n photos named photo_01.jpg onward into dir, creating the directory first. The red
// channel shifts by 20 and the blue by 7 with each photo index, so every file differs while the
// sizes stay alike.
int Make(const std::string& dir, int n, int w, int h) {
  if (!platform::MakeDirs(dir, 0755)) return 1;
  for (int i = 0; i < n; ++i) {
    imgx::Image img = imgx::NewRGBA(w, h);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        std::uint8_t* p = &img.pix[img.Offset(x, y)];
        // Smooth gradients with some texture, a little different per photo,
        // so the files are about the size a camera writes.
        p[0] = static_cast<std::uint8_t>((x * 255 / w + i * 20) & 0xFF);
        p[1] = static_cast<std::uint8_t>((y * 255 / h) ^ ((x >> 3) & 15));
        p[2] = static_cast<std::uint8_t>(((x + y + i) * 7) & 0xFF);
        p[3] = 255;
      }
    }
    char name[64];
    // %02d keeps the names in sorted order up to 99 photos; numbering starts at 1.
    std::snprintf(name, sizeof name, "/photo_%02d.jpg", i + 1);
    if (!Write(dir + name, upload::encodeJPEG(img, 92).value())) return 1;
  }
  return 0;
}

// Runs the device sign-in: it starts a request, then polls once a second until a token arrives or
// the poll fails with anything other than pending, and prints the token or the error.
int Token(const std::string& base) {
  config::Config cfg;
  cfg.APIBase = base;
  const api::Client client = api::Client::New(cfg, "cli");
  const Context ctx = Context::Background();
  auto start = client.StartDevice(ctx);
  if (!start) {
    std::cerr << start.error().text() << '\n';
    return 1;
  }
  for (;;) {
    auto t = client.Poll(ctx, start->DeviceCode);
    if (t) {
      std::cout << t->Token << '\n';
      return 0;
    }
    if (!t.error().Is(api::ErrPending())) {
      std::cerr << t.error().text() << '\n';
      return 1;
    }
    ctx.WaitFor(std::chrono::seconds(1));
  }
}

// Runs each local step of an upload alone and in order, one photo at a time, and prints a row of
// milliseconds per step. Each rendition is scaled and encoded separately from the full decode, and
// the colour is timed on its own, so the step columns add up to sum(ms).
int Parts(const std::string& out, const std::vector<std::string>& files) {
  std::printf("%-14s %8s %8s %8s %8s %9s %8s %9s %10s %11s\n", "photo", "read", "exif", "sha256",
              "decode", "renditns", "colour", "sum(ms)", "file(MB)", "decoded(MB)");
  for (const std::string& path : files) {
    const auto t0 = Clock::now();
    auto bytes = upload::readPhoto(path);
    const auto t1 = Clock::now();
    if (!bytes) {
      std::cerr << bytes.error().text() << '\n';
      return 1;
    }
    // The summary, digest and colour are computed only to be timed; the (void) casts below keep
    // them from counting as unused.
    const auto summary = exifx::Read(*bytes);
    const auto t2 = Clock::now();
    const std::string digest = upload::sha256Hex(*bytes);
    const auto t3 = Clock::now();
    auto image = upload::decode(*bytes);
    const auto t4 = Clock::now();
    if (!image) {
      std::cerr << image.error().text() << '\n';
      return 1;
    }
    const std::string display = upload::encodeScaled(*image, 3840, 0.92).value();
    const std::string mid = upload::encodeScaled(*image, 1280, 0.82).value();
    const std::string thumb = upload::encodeScaled(*image, 400, 0.85).value();
    const auto t5 = Clock::now();
    const std::string color = upload::dominantColor(*image);
    const auto t6 = Clock::now();

    // The outputs are written after the last timestamp, so disk writes fall in no column.
    const std::string name = upload::baseName(path);
    Write(out + "/" + name + ".display", display);
    Write(out + "/" + name + ".mid", mid);
    Write(out + "/" + name + ".thumbnail", thumb);
    // Counts the main pixel plane plus both chroma planes, so a Y'CbCr decode is measured at its
    // real size rather than as RGBA.
    const double decodedMB =
        static_cast<double>(image->pix.size() + image->cb.size() + image->cr.size()) / 1e6;
    std::printf("%-14s %8.1f %8.1f %8.1f %8.1f %9.1f %8.1f %9.1f %10.2f %11.2f\n", name.c_str(),
                Ms(t0, t1), Ms(t1, t2), Ms(t2, t3), Ms(t3, t4), Ms(t4, t5), Ms(t5, t6), Ms(t0, t6),
                static_cast<double>(bytes->size()) / 1e6, decodedMB);
    (void)summary;
    (void)digest;
    (void)color;
  }
  return 0;
}

// Starts one submission per file, sending the file name, size and hex SHA-256, and prints the path
// followed by the upload, thumbnail, display and mid addresses on one space-separated line; it
// stops with 1 at the first failure.
int Slots(const std::string& base, const std::string& token, const std::string& contest,
          const std::string& category, const std::vector<std::string>& files) {
  config::Config cfg;
  cfg.APIBase = base;
  cfg.Token = token;
  const api::Client client = api::Client::New(cfg, "cli");
  for (const std::string& path : files) {
    auto bytes = upload::readPhoto(path);
    if (!bytes) return 1;
    api::InitInput in;
    in.ContestID = contest;
    in.CategoryID = category;
    in.FileName = upload::baseName(path);
    in.FileSize = static_cast<std::int64_t>(bytes->size());
    in.SHA256 = upload::sha256Hex(*bytes);
    auto slot = client.InitUpload(Context::Background(), in, "");
    if (!slot) {
      std::cerr << slot.error().text() << '\n';
      return 1;
    }
    std::cout << path << ' ' << slot->UploadURL << ' ' << slot->ThumbURL << ' ' << slot->DisplayURL
              << ' ' << slot->MidURL << '\n';
  }
  return 0;
}

}  // namespace

// Argument counts are exact for make and token; parts and slots need at least one file after their
// fixed arguments, and anything else prints usage and exits with 2.
int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 5 && a[0] == "make") {
    return Make(a[1], std::stoi(a[2]), std::stoi(a[3]), std::stoi(a[4]));
  }
  if (a.size() == 2 && a[0] == "token") return Token(a[1]);
  if (a.size() >= 3 && a[0] == "parts") return Parts(a[1], {a.begin() + 2, a.end()});
  if (a.size() >= 6 && a[0] == "slots") {
    return Slots(a[1], a[2], a[3], a[4], {a.begin() + 5, a.end()});
  }
  std::cerr << "usage: see the comment at the top of upload_parts.cpp\n";
  return 2;
}
