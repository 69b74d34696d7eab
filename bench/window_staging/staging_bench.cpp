// staging_bench PHOTO [COUNT] [ROUNDS]
//
// Copies PHOTO COUNT times (default 20) into a fresh folder and times, over
// ROUNDS rounds (default 3, the median printed):
//   - COUNT inspections one after another (what a drop costs at the least
//     when done on one core);
//   - staging the COUNT copies as one drop, on one worker and on two.
// It also checks that the two ways stage the same list in the same order.
// Make a 24-megapixel photo with `renditions_bench make photo.jpg`.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "desktop/window/gui.h"
#include "platform/platform.h"

using namespace velquor;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The staged list without its ids and copy names, which differ by design.
std::string listWithoutIds(desktop::window::Gui& g) {
  std::string out;
  for (const auto& v : desktop::window::stagedList(g)) {
    out += std::to_string(v.Size) + " " + std::to_string(v.Width) + "x" + std::to_string(v.Height) +
           " " + v.Camera + " " + (v.Preview ? "preview" : "-") + " " + v.Unusable + "\n";
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: staging_bench PHOTO [COUNT] [ROUNDS]\n");
    return 2;
  }
  const int count = argc > 2 ? std::atoi(argv[2]) : 20;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
  auto photo = platform::ReadFile(argv[1]);
  if (!photo) {
    std::fprintf(stderr, "%s\n", photo.error().text().c_str());
    return 1;
  }
  auto dir = platform::MakeTempDir("velquor-staging-bench-");
  if (!dir) return 1;
  std::vector<desktop::window::ToStage> copies;
  for (int i = 0; i < count; ++i) {
    const std::string path = platform::JoinPath(*dir, std::to_string(i) + ".jpg");
    std::ofstream(path, std::ios::binary) << *photo;
    copies.push_back({.path = path, .temp = true, .copyError = {}});
  }

  std::vector<double> inspect, oneWorker, twoWorkers;
  std::string listOne, listTwo;
  for (int r = 0; r < rounds; ++r) {
    auto t0 = Clock::now();
    for (const auto& c : copies) (void)upload::Inspect(c.path);
    inspect.push_back(seconds(Clock::now() - t0));

    for (unsigned workers : {1u, 2u}) {
      config::Config cfg;
      desktop::window::Gui g(cfg, std::string(32, '0'), *dir);
      t0 = Clock::now();
      desktop::window::stageAll(g, copies, workers);
      (workers == 1 ? oneWorker : twoWorkers).push_back(seconds(Clock::now() - t0));
      (workers == 1 ? listOne : listTwo) = listWithoutIds(g);
    }
  }
  (void)platform::RemoveAll(*dir);

  std::printf("%d copies of %s (%zu bytes), median of %d rounds:\n", count, argv[1], photo->size(),
              rounds);
  std::printf("  %d inspections one after another: %.3f s (%.0f ms each)\n", count, median(inspect),
              1000 * median(inspect) / count);
  std::printf("  one drop staged on 1 worker:       %.3f s\n", median(oneWorker));
  std::printf("  one drop staged on 2 workers:      %.3f s (%.2fx the inspections alone)\n",
              median(twoWorkers), median(twoWorkers) / median(inspect));
  std::printf("  same list either way: %s\n", listOne == listTwo ? "yes" : "NO");
  return listOne == listTwo ? 0 : 1;
}
