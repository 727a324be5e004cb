// The QNN sessions' fixed-point conversions next to cv::Mat::convertTo over the same number of
// values (which scales and shifts, but neither rounds halves away from zero nor reorders).
//
//   taskset -c 0-7 build/<dir>/bench/lv_qnn_convert_bench
//
// On 192 x 192 RGB pixels: the uniform 8-bit requantisation (mean 0, scale 1/255 into a model
// range of [-0.25, 1.25]), floats to 8-bit codes over the same range, and the uniform 16-bit
// conversion; a 256 x 256 x 7 8-bit output dequantised into seven float planes.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <opencv2/core.hpp>

#include "PairBench.h"
#include "lvnet/backends/qnn/QnnConvert.h"

namespace {

constexpr int kSide = 192;

// The model's input range [-0.25, 1.25] in 8-bit codes: code q is (q + offset) * step.
constexpr float kStep8 = 1.5f / 255.0f;
constexpr int32_t kOffset8 = -43;
constexpr float kStep16 = 1.5f / 65535.0f;
constexpr int32_t kOffset16 = -10923;

cv::Mat Pixels(int rows, int cols, int type) {
  cv::Mat image(rows, cols, type);
  cv::RNG rng(0x5eed);
  rng.fill(image, cv::RNG::UNIFORM, 0, 256);
  return image;
}

void BM_QnnRequantize8Uniform192(benchmark::State& state) {
  const cv::Mat src = Pixels(kSide, kSide, CV_8UC3);
  cv::Mat ours(kSide, kSide, CV_8UC3), bare(kSide, kSide, CV_8UC3);
  const LVNet::QnnUniformMap map =
      LVNet::QnnUniformMap8(kStep8, kOffset8, 0.0f, 1.0f / 255.0f);
  const double gain = 255.0 * map.ratio;
  LvBench::RunPair(
      state,
      [&] {
        LVNet::QnnRequantizePixels8(src.data, 3, kSide * kSide, 3, map, ours.data);
        benchmark::DoNotOptimize(ours.data);
      },
      [&] {
        src.convertTo(bare, CV_8U, gain, -map.zero * gain);
        benchmark::DoNotOptimize(bare.data);
      });
}
BENCHMARK(BM_QnnRequantize8Uniform192)->UseManualTime()->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0);

void BM_QnnFloatToFixed8_192(benchmark::State& state) {
  cv::Mat src;
  Pixels(kSide, kSide, CV_8UC3).convertTo(src, CV_32FC3, 1.0 / 255.0);
  cv::Mat ours(kSide, kSide, CV_8UC3), bare(kSide, kSide, CV_8UC3);
  const double gain = 255.0 / (255.0 * kStep8);
  LvBench::RunPair(
      state,
      [&] {
        LVNet::QnnFloatToFixed8(src.ptr<float>(), kSide * kSide * 3, kStep8, kOffset8,
                                ours.data);
        benchmark::DoNotOptimize(ours.data);
      },
      [&] {
        src.convertTo(bare, CV_8U, gain, -kOffset8);
        benchmark::DoNotOptimize(bare.data);
      });
}
BENCHMARK(BM_QnnFloatToFixed8_192)->UseManualTime()->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0);

void BM_QnnRequantize16Uniform192(benchmark::State& state) {
  const cv::Mat src = Pixels(kSide, kSide, CV_8UC3);
  cv::Mat ours(kSide, kSide, CV_16UC3), bare(kSide, kSide, CV_16UC3);
  const LVNet::QnnUniformMap map =
      LVNet::QnnUniformMap16(kStep16, kOffset16, 0.0f, 1.0f / 255.0f);
  const double gain = 65535.0 * map.ratio;
  LvBench::RunPair(
      state,
      [&] {
        LVNet::QnnRequantizePixels16(src.data, 3, kSide * kSide, 3, map,
                                     ours.ptr<uint16_t>());
        benchmark::DoNotOptimize(ours.data);
      },
      [&] {
        src.convertTo(bare, CV_16U, gain, -map.zero * gain);
        benchmark::DoNotOptimize(bare.data);
      });
}
BENCHMARK(BM_QnnRequantize16Uniform192)->UseManualTime()->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0);

void BM_QnnDequantize8Planar256x7(benchmark::State& state) {
  constexpr int kOut = 256;
  constexpr int kChannels = 7;
  const cv::Mat src = Pixels(kOut, kOut, CV_8UC(kChannels));
  cv::Mat ours(kOut * kChannels, kOut, CV_32F), bare(kOut, kOut, CV_32FC(kChannels));
  const float scale = 0.05f;
  const int32_t offset = -128;
  LvBench::RunPair(
      state,
      [&] {
        LVNet::QnnDequantizeToPlanar(src.data, 1, kOut, kOut, kChannels, scale, offset,
                                     ours.ptr<float>());
        benchmark::DoNotOptimize(ours.data);
      },
      [&] {
        src.convertTo(bare, CV_32F, scale, scale * offset);
        benchmark::DoNotOptimize(bare.data);
      });
}
BENCHMARK(BM_QnnDequantize8Planar256x7)->UseManualTime()->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0);

}  // namespace
