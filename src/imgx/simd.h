// Which vector instructions the scaler's hot loops use, chosen once at run
// time from what the processor offers. Every choice computes the same 32-bit
// float operations in the same order for each value, so the output bytes do
// not depend on it; the wider ones only work on more values at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imgx/resize.h"

// The wide kernels exist for x86-64 only; elsewhere the choice stops at
// what the build's own flags give.
#if defined(__x86_64__)
#define VELQUOR_IMGX_WIDE 1
#else
#define VELQUOR_IMGX_WIDE 0
#endif

namespace velquor::imgx {

enum class Simd : std::uint8_t {
  kScalar,  // plain loops
  kSSE2,    // four floats: one pixel per register
  kAVX2,    // eight floats: a pixel of two source rows per register
  kAVX512,  // sixteen floats: a pixel of four source rows per register
};

// The widest this processor and this build can run.
Simd BestSimd();
// What the scaler uses: BestSimd() unless narrowed with UseSimd.
Simd ActiveSimd();
// Narrows the choice to at most `s` (never beyond BestSimd()) and returns
// what is now in use. Meant for tests that hold the paths to each other;
// not to be called while something is being scaled.
Simd UseSimd(Simd s);

// Source rows that the horizontal pass filters together under `s`.
int RowsAtOnce(Simd s);

// The horizontal table of the wide paths: a padded table whose `idx` are
// float offsets into source rows that lie side by side (source index ×
// `step`), and for each target pixel whether its offsets rise by one pixel
// from tap to tap. Only pixels near an edge, which repeat the edge pixel,
// break that, so the kernels can mostly step a pointer instead of reading
// each offset. Padding taps continue the run where the row allows it; their
// weight is 0 either way.
struct WideTable {
  PaddedTable table;
  std::vector<std::uint8_t> steady;
};
WideTable wideTable(const WeightTable& t, int n, std::size_t step);

// The kernels of the wide paths, each in a source file of its own that is
// compiled for its instruction set. Callers check ActiveSimd() first.
//
// The horizontal kernels take `RowsAtOnce` source rows side by side in
// `rows` (pixel i of row r at floats (i × rows + r) × 4), their table, and
// one output row per source row.
//
// The vertical kernels make one target row: out[k] = clamp8 of the sum, in
// list order from 0, of float(rows[t][k]) × w[t] for k < n.
void horizontalRowsAVX2(const float* rows, const WideTable& table, std::uint8_t* const* out);
void verticalRowAVX2(const std::uint8_t* const* rows, const float* w, int taps, std::uint8_t* out,
                     std::size_t n);
void horizontalRowsAVX512(const float* rows, const WideTable& table, std::uint8_t* const* out);
void verticalRowAVX512(const std::uint8_t* const* rows, const float* w, int taps, std::uint8_t* out,
                       std::size_t n);

// The Y'CbCr → float RGBA conversion of read_row.cpp on 32 pixels at a time
// for chroma that is not subsampled (h_sub 1) or halved horizontally
// (h_sub 2), the row starting on a chroma sample; pixel i goes to
// out + i × step floats. Returns the pixels done, a multiple of 32.
int ycbcrFloatsAVX2(const std::uint8_t* luma, const std::uint8_t* cb, const std::uint8_t* cr,
                    int h_sub, int n, float* out, std::size_t step);

}  // namespace velquor::imgx
