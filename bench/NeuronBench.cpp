// The Neuron session's input preparation and output dequantisation next to cv::Mat::convertTo
// over the same elements.
//
//   taskset -c 0-7 build/<dir>/bench/lv_neuron_bench
//
// A 256 x 256 RGBA image into a four-channel input: as 16-bit codes (x - 128) x 256, against
// convertTo(CV_16S, 256, -32768), and normalised to floats (x - mean) x scale, against
// convertTo(CV_32F, scale, -mean x scale); both through the session's fill of its input
// buffer. A 256 x 256 8-bit output dequantised to floats (q - zero) x scale, against
// convertTo(CV_32F, scale, -zero x scale).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <opencv2/core.hpp>

#include "PairBench.h"
#include "lvnet/backends/neuron/NeuronImagePrep.h"
#include "lvnet/core/Mat.h"

namespace {

constexpr int kSide = 256;

LVNet::Mat Image() {
  LVNet::Mat image(1, kSide, kSide, LVNet::MAT_RGBA, LVNet::MEM_CPU);
  cv::Mat view(kSide, kSide, CV_8UC4, image.data());
  cv::RNG rng(0x5eed);
  rng.fill(view, cv::RNG::UNIFORM, 0, 256);
  return image;
}

void BM_NeuronInt16Input(benchmark::State& state) {
  const LVNet::Mat image = Image();
  LVNet::NeuronInputGeometry input;
  input.batch = 1;
  input.height = kSide;
  input.width = kSide;
  input.channels = 4;
  input.pixelBytes = 8;
  LVNet::Mat buffer(1, kSide, kSide, 4, 4, LVNet::ELEM_16S, LVNet::MEM_CPU);
  const cv::Mat src(kSide, kSide, CV_8UC4, image.data());
  cv::Mat dst(kSide, kSide, CV_16SC4);
  LvBench::RunPair(
      state,
      [&] {
        LVNet::NeuronFillInput(image, input, 0.0f, 1.0f, buffer, -1);
        benchmark::DoNotOptimize(buffer.data());
      },
      [&] {
        src.convertTo(dst, CV_16S, 256.0, -32768.0);
        benchmark::DoNotOptimize(dst.data);
      });
}
BENCHMARK(BM_NeuronInt16Input)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_NeuronFloatInput(benchmark::State& state) {
  const LVNet::Mat image = Image();
  LVNet::NeuronInputGeometry input;
  input.batch = 1;
  input.height = kSide;
  input.width = kSide;
  input.channels = 4;
  input.pixelBytes = 16;
  LVNet::Mat buffer(1, kSide, kSide, 16, 16, LVNet::ELEM_8U, LVNet::MEM_CPU);
  const float mean = 127.5f, scale = 1.0f / 127.5f;
  const cv::Mat src(kSide, kSide, CV_8UC4, image.data());
  cv::Mat dst(kSide, kSide, CV_32FC4);
  LvBench::RunPair(
      state,
      [&] {
        LVNet::NeuronFillInput(image, input, mean, scale, buffer, -1);
        benchmark::DoNotOptimize(buffer.data());
      },
      [&] {
        src.convertTo(dst, CV_32F, scale, -mean * scale);
        benchmark::DoNotOptimize(dst.data);
      });
}
BENCHMARK(BM_NeuronFloatInput)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_NeuronDequantizeOutput(benchmark::State& state) {
  cv::Mat codes(kSide, kSide, CV_8UC1);
  cv::RNG rng(0x0ddba11);
  rng.fill(codes, cv::RNG::UNIFORM, 0, 256);
  const float zero = 3.0f, scale = 1.0f / 255.0f;
  cv::Mat ours(kSide, kSide, CV_32FC1);
  cv::Mat bare(kSide, kSide, CV_32FC1);
  LvBench::RunPair(
      state,
      [&] {
        LVNet::NeuronDequantizeU8Row(codes.data, 1, ours.ptr<float>(), int64_t{kSide} * kSide,
                                     zero, scale);
        benchmark::DoNotOptimize(ours.data);
      },
      [&] {
        codes.convertTo(bare, CV_32F, scale, -zero * scale);
        benchmark::DoNotOptimize(bare.data);
      });
}
BENCHMARK(BM_NeuronDequantizeOutput)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
