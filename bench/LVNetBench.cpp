// Inference wrapper Mat operations next to the bare library call doing the same job.
//
//   taskset -c 0-7 build/<dir>/bench/lv_lvnet_bench
//
// NV21 to RGB: the Mat conversion (its own rows: libyuv's fixed-point matrix rounds
// differently) allocates its result each call; libyuv writes into a reused buffer.

#include <benchmark/benchmark.h>
#include <libyuv.h>

#include <cstdint>
#include <random>
#include <vector>

#include "PairBench.h"
#include "lvnet/core/Mat.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

void BM_MatNv21ToRgb720p(benchmark::State& state) {
  LVNet::Mat src(1, kHeight, kWidth, LVNet::MAT_NV21, LVNet::MEM_CPU);
  const LVNet::ChromaPlane chroma = src.chromaPlane();
  std::mt19937 rng(1);
  const int64_t bytes = src.byteSize() + int64_t{chroma.rows} * chroma.cols * 2;
  for (int64_t i = 0; i < bytes; ++i) src.data()[i] = static_cast<uint8_t>(rng());
  LVNet::Mat dst;
  std::vector<uint8_t> bare(static_cast<size_t>(kWidth) * kHeight * 3);
  LvBench::RunPair(
      state,
      [&] {
        src.cvtColor(dst, LVNet::MAT_RGB);
        benchmark::DoNotOptimize(dst.data());
      },
      [&] {
        libyuv::NV21ToRAW(src.data(), kWidth, chroma.data, chroma.cols * 2, bare.data(),
                          kWidth * 3, kWidth, kHeight);
        benchmark::DoNotOptimize(bare.data());
      });
}
BENCHMARK(BM_MatNv21ToRgb720p)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
