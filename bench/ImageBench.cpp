#include <benchmark/benchmark.h>

#include <cstring>

#include "Lucernova/Image.h"

namespace {

using Lucernova::Image;

// Converting repeatedly into one destination: copyTo reuses its block, so the loop
// measures the pixel copy and no allocation after the first frame.
void BM_CopyToReusesTheDestination(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = width * 9 / 16;
  Image source(width, height, Image::kImageFormat_NV21, 1);
  std::memset(source.plane0, 0x80, static_cast<size_t>(source.total()));
  Image destination;
  for (auto _ : state) {
    source.copyTo(destination);
    benchmark::DoNotOptimize(destination.plane0);
  }
  state.SetBytesProcessed(state.iterations() * source.total());
}
BENCHMARK(BM_CopyToReusesTheDestination)->Arg(640)->Arg(1920);

}  // namespace
