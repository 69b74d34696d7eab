// The cost of turning one 6000-pixel row of a colour photo (Y'CbCr, 4:2:0 or
// 4:4:4) into the scaler's float RGBA, the first step of every source row.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "imgx/imgx.h"
#include "imgx/resize.h"

namespace {

using namespace velquor::imgx;

constexpr int kWidth = 6000;
constexpr int kRows = 16;

Image PhotoRows(int h_sub) {
  const int cw = (kWidth + h_sub - 1) / h_sub;
  Image m = NewYCbCr(kWidth, kRows, h_sub, h_sub, kWidth, kRows, cw, kRows / h_sub);
  std::mt19937 rng(42);
  for (auto& v : m.pix) v = static_cast<std::uint8_t>(rng());
  for (auto& v : m.cb) v = static_cast<std::uint8_t>(rng());
  for (auto& v : m.cr) v = static_cast<std::uint8_t>(rng());
  return m;
}

void BM_ReadRowYCbCr(benchmark::State& state) {
  const Image m = PhotoRows(static_cast<int>(state.range(0)));
  std::vector<float> buf(static_cast<std::size_t>(kWidth) * 4);
  int row = 0;
  for (auto _ : state) {
    readRow(m, m.bounds, row, buf.data());
    benchmark::DoNotOptimize(buf.data());
    benchmark::ClobberMemory();
    row = (row + 1) % kRows;
  }
  state.SetItemsProcessed(state.iterations() * kWidth);
}
BENCHMARK(BM_ReadRowYCbCr)->ArgName("h_sub")->Arg(2)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
