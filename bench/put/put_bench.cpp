// Sends one large buffer to a signed storage address of the stand-in through
// Client::Put (with a progress callback), and the same bytes from a file with
// `curl -T` to another address of the same kind, alternating, and prints the
// throughput of each, their ratio and the peak memory of both.
//
//   put_bench [MiB=256] [rounds=3]
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "api/api.h"
#include "base/json_read.h"
#include "devservice_process.h"

using namespace velquor;
using Clock = std::chrono::steady_clock;

namespace {

long PeakRSSKiB() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return -1;
}

std::string Token(const std::string& base) {
  httplib::Client http(base);
  auto start = http.Post("/api/v1/connect/device", "{}", "application/json");
  auto v = json::Parse(start->body);
  http.Post("/connect/approve", "user_code=" + v->value("user_code", ""),
            "application/x-www-form-urlencoded");
  auto tok =
      http.Post("/api/v1/connect/device/token",
                R"({"device_code":")" + v->value("device_code", "") + R"("})", "application/json");
  return json::Parse(tok->body)->value("token", "");
}

// Seconds taken by `curl -T file url`, and curl's peak memory in KiB. curl
// is started through /usr/bin/time, so that its peak is measured from a small
// parent rather than from a copy of this process with its large buffer.
std::pair<double, long> CurlPut(const std::string& file, const std::string& url) {
  char mem[] = "/tmp/velquor-put-bench-mem-XXXXXX";
  ::close(::mkstemp(mem));
  auto t0 = Clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::execl("/usr/bin/time", "time", "-f", "%M", "-o", mem, "curl", "-sS", "-f", "-o", "/dev/null",
            "-H", "Content-Type: image/jpeg", "-T", file.c_str(), url.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "curl failed (status %d)\n", status);
    std::exit(1);
  }
  long kib = -1;
  std::ifstream(mem) >> kib;
  ::unlink(mem);
  return {secs, kib};
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::stoul(argv[1]) : 256;
  const int rounds = argc > 2 ? std::stoi(argv[2]) : 3;
  const std::size_t size = mib << 20;

  auto svc = testing::DevService::Start();
  if (!svc) {
    std::fprintf(stderr, "%s\n", svc.error().c_str());
    return 1;
  }
  config::Config cfg;
  cfg.APIBase = svc->base();
  cfg.Token = Token(svc->base());
  api::Client client = api::Client::New(cfg, "cli");
  auto slot = [&] {
    auto s = client.DailyUploadURL(Context::Background(), "bench.jpg");
    if (!s) {
      std::fprintf(stderr, "slot: %s\n", s.error().text().c_str());
      std::exit(1);
    }
    return s->UploadURL;
  };

  const long baseKiB = PeakRSSKiB();
  std::string data(size, '\0');
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 2654435761u) >> 13);
  const long bufferKiB = PeakRSSKiB();

  char path[] = "/tmp/velquor-put-bench-XXXXXX";
  int fd = ::mkstemp(path);
  if (fd < 0 || ::write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size()))
    return 1;
  ::close(fd);

  std::vector<double> ours, theirs;
  long curlKiB = 0;
  std::int64_t calls = 0;
  // The two take turns going first, so neither always meets a warmer server.
  for (int r = 0; r < 2 * rounds; ++r) {
    if ((r + r / 2) % 2 == 0) {
      std::string url = slot();
      auto t0 = Clock::now();
      Status s = client.Put(
          Context::Background(), url, data, [&](std::int64_t, std::int64_t) { ++calls; },
          "image/jpeg");
      ours.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
      if (!s) {
        std::fprintf(stderr, "put: %s\n", s.error().text().c_str());
        return 1;
      }
    } else {
      auto [secs, kib] = CurlPut(path, slot());
      theirs.push_back(secs);
      curlKiB = std::max(curlKiB, kib);
    }
  }
  ::unlink(path);
  const long afterKiB = PeakRSSKiB();

  std::sort(ours.begin(), ours.end());
  std::sort(theirs.begin(), theirs.end());
  auto mibps = [&](double secs) { return static_cast<double>(mib) / secs; };
  const double ourMedian = ours[ours.size() / 2], curlMedian = theirs[theirs.size() / 2];
  std::printf("PUT %zu MiB to the stand-in's storage, %d rounds, median (best)\n", mib, rounds);
  std::printf("  Client::Put  %8.1f MiB/s (%.1f)  progress calls per round: %lld\n",
              mibps(ourMedian), mibps(ours.front()), static_cast<long long>(calls / rounds));
  std::printf("  curl -T      %8.1f MiB/s (%.1f)\n", mibps(curlMedian), mibps(theirs.front()));
  std::printf("  ratio Put/curl throughput: %.3f (best %.3f)\n", curlMedian / ourMedian,
              theirs.front() / ours.front());
  std::printf(
      "  peak memory: process before buffer %ld KiB, with buffer %ld KiB, after puts %ld KiB\n",
      baseKiB, bufferKiB, afterKiB);
  std::printf("               beyond the buffer during puts: %ld KiB; curl's own peak: %ld KiB\n",
              afterKiB - bufferKiB, curlKiB);
  return 0;
}
