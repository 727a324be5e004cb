#include <benchmark/benchmark.h>

#include <cstring>

#include "Lucernova/Image.h"
#include "Lucernova/ImageUtils.h"

namespace {

using Lucernova::Image;
using Lucernova::ImageUtils;

// One camera frame per iteration into a destination that is reused after the first, for
// a libyuv pair, our own row kernels, and a two-step pair with its temporary image.
void BM_Convert(benchmark::State& state, Image::ImageFormat from, Image::ImageFormat to) {
  const int width = static_cast<int>(state.range(0));
  const int height = width * 9 / 16;
  Image source(width, height, from, 1);
  std::memset(source.plane0, 0x80, static_cast<size_t>(source.total()));
  Image destination;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ImageUtils::convert(source, destination, to));
  }
  state.SetItemsProcessed(state.iterations() * width * height);
}

BENCHMARK_CAPTURE(BM_Convert, Nv12ToRgba, Image::kImageFormat_NV12, Image::kImageFormat_RGBA)
    ->Arg(1920);
BENCHMARK_CAPTURE(BM_Convert, RgbaToNv21, Image::kImageFormat_RGBA, Image::kImageFormat_NV21)
    ->Arg(1920);
BENCHMARK_CAPTURE(BM_Convert, RgbaToP010, Image::kImageFormat_RGBA, Image::kImageFormat_P010)
    ->Arg(1920);
BENCHMARK_CAPTURE(BM_Convert, Bgr10a2ToP010, Image::kImageFormat_BGR10A2,
                  Image::kImageFormat_P010)
    ->Arg(1920);
BENCHMARK_CAPTURE(BM_Convert, Yuy2ToRgba, Image::kImageFormat_YUY2, Image::kImageFormat_RGBA)
    ->Arg(1920);
BENCHMARK_CAPTURE(BM_Convert, GrayToYuy2, Image::kImageFormat_GRAY, Image::kImageFormat_YUY2)
    ->Arg(1920);

}  // namespace
