// Inference wrapper Mat operations next to the bare library call doing the same job.
//
//   taskset -c 0-7 build/<dir>/bench/lv_lvnet_bench
//
// NV21 to RGB: the Mat conversion (its own rows: libyuv's fixed-point matrix rounds
// differently) allocates its result each call; libyuv writes into a reused buffer.
//
// InferMat of a 720p RGBA Mat through the accelerator landmark network (model 38 of the
// model cache) on the NeuroPilot TFLite engine and the test runtime, against the same graph
// on the network runner after the same resize, conversion and scaling. The test runtime must
// be on the library path:
//
//   LD_LIBRARY_PATH=build/<dir>/testlib taskset -c 0-7 build/<dir>/bench/lv_lvnet_bench

#include <benchmark/benchmark.h>
#include <libyuv.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "PairBench.h"
#include "core/LvaiTensor.h"
#include "face/net/Net.h"
#include "lvnet/core/Engine.h"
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

void BM_InferMatLandmark38Rgba720p(benchmark::State& state) {
  const std::string path = std::string(LV_MODEL_CACHE_DIR) + "/resources/model/38";
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  constexpr size_t kEnvelopeHeader = 28;
  if (file.size() <= kEnvelopeHeader) {
    state.SkipWithError("no model 38 in the model cache: run tools/models/setup_models.sh");
    return;
  }
  LVNet::EngineConfig config;
  config.backendType = 4;
  config.device = 5;
  config.performanceMode = 1;
  std::unique_ptr<LVNet::Engine> engine(LVNet::CreateEngine(config));
  if (engine == nullptr || engine->LoadFromFile(path.c_str()) != 0 || engine->Init() != 0) {
    state.SkipWithError("the TFLite engine did not load model 38: is testlib on LD_LIBRARY_PATH?");
    return;
  }
  const int side = engine->GetInputHeight();
  LVAI::NetConfig netConfig;
  LVAI::Net net(file.data() + kEnvelopeHeader, file.size() - kEnvelopeHeader, 1, netConfig);
  if (!net.hasInterpreter() || side != engine->GetInputWidth() || side <= 0) {
    state.SkipWithError("the network runner did not load model 38");
    return;
  }

  LVNet::Mat frame(1, kHeight, kWidth, LVNet::MAT_RGBA, LVNet::MEM_CPU);
  std::mt19937 rng(3);
  for (int64_t i = 0; i < frame.byteSize(); ++i) frame.data()[i] = static_cast<uint8_t>(rng());
  const float mean[3] = {0.0f, 0.0f, 0.0f};
  const float scale[3] = {0.003921569f, 0.003921569f, 0.003921569f};
  constexpr uint32_t kInput = 3597708705u;
  const uint32_t outputs[3] = {2297057593u, 2297057596u, 2795156322u};
  LVAI::Tensor input({1, side, side, 3});
  LVAI::Tensor results[3];
  LvBench::RunPair(
      state,
      [&] {
        engine->InferMat(frame, mean, scale);
        benchmark::DoNotOptimize(engine->GetOutputTensor("0").data());
      },
      [&] {
        LVNet::Mat small;
        frame.resize(small, side, side);
        small.cvtColor(small, LVNet::MAT_RGB);
        const uint8_t* px = small.data();
        for (int i = 0; i < side * side * 3; ++i)
          input.data[i] = (px[i] - mean[i % 3]) * scale[i % 3];
        net.setInput(kInput, &input);
        for (int k = 0; k < 3; ++k) net.setOutput(outputs[k], &results[k]);
        net.forward(0, 0);
        benchmark::DoNotOptimize(results[0].data);
      });
}
BENCHMARK(BM_InferMatLandmark38Rgba720p)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace
