// The second-interface Neuron session's enqueued run next to cv::dnn on the same network.
//
//   taskset -c 0-7 build/<dir>/bench/lv_neuron_session5_bench
//
// The selfie segmentation of the model cache (the 10100 packed model) on the Neuron stand-in
// runtime of the test libraries (LV_BUILD_TEST_RUNTIMES): a 256 x 256 RGBA image copied into
// the input, the run enqueued (Infer with the wait flag clear), collected by Wait and the mask
// read back as floats; against cv::dnn's forward pass of the source graph on the same pixels
// at v / 255, blob included. The stand-in runs the network through cv::dnn itself, so the
// difference is the session's and the runtime's own work.

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

#include "PairBench.h"
#include "lvnet/backends/neuron/NeuronRuntime.h"
#include "lvnet/backends/neuron/NeuronSession5.h"
#include "lvnet/core/Mat.h"

namespace {

constexpr int kSide = 256;

void BM_NeuronSession5SelfieEnqueued(benchmark::State& state) {
  // The runtime table finds the stand-in as "./libneuron_runtime.7.so".
  if (chdir(LV_TESTLIB_DIR) != 0 ||
      dlopen(LV_TESTLIB_DIR "/libdmabufheap.so", RTLD_NOW) == nullptr ||
      !LVNet::NeuronRuntime::instance().isLoaded()) {
    state.SkipWithError("no Neuron stand-in runtime in " LV_TESTLIB_DIR);
    return;
  }
  const std::string cache = LV_MODEL_CACHE_DIR;
  LVNet::EngineConfig config;
  config.backendType = 5;
  config.device = 5;
  LVNet::NeuronSession5 session(config);
  const std::string model = cache + "/vendor/neuron/selfie_segmentation_256_10100.pkg";
  if (session.LoadAndInit(model.c_str(), true) != 0) {
    state.SkipWithError(("cannot load " + model).c_str());
    return;
  }
  cv::dnn::Net net = cv::dnn::readNetFromONNX(cache + "/onnx/selfie_segmentation.onnx");
  if (net.empty()) {
    state.SkipWithError("no selfie_segmentation.onnx in the model cache");
    return;
  }
  LVNet::Mat image(1, kSide, kSide, LVNet::MAT_RGBA, LVNet::MEM_CPU);
  cv::Mat rgba(kSide, kSide, CV_8UC4, image.data());
  cv::RNG rng(0x5e1f);
  rng.fill(rgba, cv::RNG::UNIFORM, 0, 256);
  cv::Mat rgb;
  cv::cvtColor(rgba, rgb, cv::COLOR_RGBA2RGB);
  LvBench::RunPair(
      state,
      [&] {
        session.InferMatAsync(image, nullptr, nullptr, false);
        session.Wait();
        const LVNet::Tensor mask = session.GetOutputTensor("0");
        benchmark::DoNotOptimize(mask.data());
      },
      [&] {
        net.setInput(cv::dnn::blobFromImage(rgb, 1.0 / 255.0));
        const cv::Mat mask = net.forward();
        benchmark::DoNotOptimize(mask.data);
      });
}
BENCHMARK(BM_NeuronSession5SelfieEnqueued)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
