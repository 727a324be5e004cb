// The SNPE engine's input preparation and runs next to the bare library calls doing the same
// job.
//
//   taskset -c 0-7 build/<dir>/bench/lv_snpe_bench
//
// Preparation of a 256 x 256 RGB image into the 8-bit input buffer, on the uniform
// requantising road (one mean and scale whose range does not reach zero) and on the
// per-channel road (means 0, 10, 10: the image's extremes, then the quantisation), against
// cv::Mat::convertTo of the same pixels to 8 bits with a scale and a shift.
//
// RunMat of BlazeFace front-128 (the model cache's plain SNPE container) on the stand-in
// "libSNPE.so" of the test libraries, against the same graph on cv::dnn fed floats. The
// benchmark opens the stand-in from its build folder itself.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <string>
#include <vector>

#include "PairBench.h"
#include "lvnet/backends/snpe/SnpeBackend.h"
#include "lvnet/backends/snpe/SnpeInputPrep.h"
#include "lvnet/backends/snpe/SnpeRuntime.h"
#include "lvnet/core/Mat.h"

namespace {

constexpr int kSide = 256;

cv::Mat Pixels(int rows, int cols) {
  cv::Mat image(rows, cols, CV_8UC3);
  cv::RNG rng(0x5eed);
  rng.fill(image, cv::RNG::UNIFORM, 0, 256);
  return image;
}

LVNet::SnpePrepLayout Layout(const cv::Mat& src, cv::Mat& dst) {
  LVNet::SnpePrepLayout layout;
  layout.src = src.data;
  layout.srcPixelBytes = 3;
  layout.srcRowBytes = static_cast<int64_t>(src.step[0]);
  layout.srcImageBytes = layout.srcRowBytes * src.rows;
  layout.srcPerItem = true;
  layout.dst = dst.data;
  layout.dstPixelBytes = 3;
  layout.batch = 1;
  layout.height = src.rows;
  layout.width = src.cols;
  layout.channels = 3;
  return layout;
}

void BM_SnpePrepareUniformRequantised256(benchmark::State& state) {
  const cv::Mat src = Pixels(kSide, kSide);
  cv::Mat ours(kSide, kSide, CV_8UC3), bare(kSide, kSide, CV_8UC3);
  const LVNet::SnpePrepLayout layout = Layout(src, ours);
  const float mean = -32.0f, scale = 1.0f / 128.0f;
  if (LVNet::SnpePrepareUniform(layout, mean, scale).path != LVNet::SnpePrepPath::kRescaled) {
    state.SkipWithError("not the requantising road");
    return;
  }
  LvBench::RunPair(
      state,
      [&] { benchmark::DoNotOptimize(LVNet::SnpePrepareUniform(layout, mean, scale)); },
      [&] {
        src.convertTo(bare, CV_8U, 255.0 / 287.0, 32.0 * 255.0 / 287.0);
        benchmark::DoNotOptimize(bare.data);
      });
}
BENCHMARK(BM_SnpePrepareUniformRequantised256)->UseManualTime()->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0);

void BM_SnpePreparePerChannel256(benchmark::State& state) {
  const cv::Mat src = Pixels(kSide, kSide);
  cv::Mat ours(kSide, kSide, CV_8UC3), bare(kSide, kSide, CV_8UC3);
  const LVNet::SnpePrepLayout layout = Layout(src, ours);
  const float mean[3] = {0.0f, 10.0f, 10.0f};
  const float scale[3] = {1.0f, 1.0f, 1.0f};
  if (LVNet::SnpePreparePerChannel(layout, mean, scale).path != LVNet::SnpePrepPath::kQuantised) {
    state.SkipWithError("not the per-channel road");
    return;
  }
  LvBench::RunPair(
      state,
      [&] { benchmark::DoNotOptimize(LVNet::SnpePreparePerChannel(layout, mean, scale)); },
      [&] {
        src.convertTo(bare, CV_8U, 255.0 / 265.0, 10.0 * 255.0 / 265.0);
        benchmark::DoNotOptimize(bare.data);
      });
}
BENCHMARK(BM_SnpePreparePerChannel256)->UseManualTime()->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0);

void BM_SnpeRunMatBlazeFace128(benchmark::State& state) {
  const std::string cache = LV_MODEL_CACHE_DIR;
  const std::string model = cache + "/vendor/snpe/blazeface_front_128.dlc";
  const std::string graph = cache + "/src/face_detection_front_128x128_barracuda.onnx";
  if (access(model.c_str(), R_OK) != 0 || access(graph.c_str(), R_OK) != 0) {
    state.SkipWithError("no packed BlazeFace in the model cache (run setup_models.sh)");
    return;
  }
  // The runtime table opens "./libSNPE.so" first.
  if (chdir(LV_TESTLIB_DIR "/snpe2") != 0 || !LVNet::SnpeRuntime::instance().isLoaded()) {
    state.SkipWithError("the SNPE stand-in is not built (LV_BUILD_TEST_RUNTIMES)");
    return;
  }
  LVNet::EngineConfig config;
  config.backendType = 2;
  LVNet::SnpeBackend backend(config);
  if (backend.LoadAndInit(model.c_str(), true) != 0) {
    state.SkipWithError("the packed BlazeFace does not load");
    return;
  }
  const cv::Mat rgb = Pixels(128, 128);
  const LVNet::Mat image(128, 128, LVNet::MAT_RGB, rgb.data);
  const float mean[3] = {127.5f, 127.5f, 127.5f};
  const float scale[3] = {1 / 127.5f, 1 / 127.5f, 1 / 127.5f};

  cv::dnn::Net net = cv::dnn::readNetFromONNX(graph);
  const std::vector<cv::String> outputs = {"Identity:0", "Identity_1:0", "Identity_2:0",
                                           "Identity_3:0"};
  cv::Mat floats;
  rgb.convertTo(floats, CV_32F, 1.0 / 127.5, -1.0);
  const int dims[4] = {1, 128, 128, 3};
  const cv::Mat blob(4, dims, CV_32F, floats.data);
  std::vector<cv::Mat> results;
  LvBench::RunPair(
      state,
      [&] { benchmark::DoNotOptimize(backend.RunMat(image, mean, scale)); },
      [&] {
        net.setInput(blob);
        net.forward(results, outputs);
        benchmark::DoNotOptimize(results[3].data);
      });
}
BENCHMARK(BM_SnpeRunMatBlazeFace128)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);

}  // namespace
