// The network runner on the 468-point face mesh (192 x 192 input, model cache onnx/
// face_landmark.onnx): four threads on four sessions of one net, one net with OpenCV's
// pool at 1, 4 and 8 threads, one net fed in its packed input memory, and the same forwards
// through plain cv::dnn beside them.
// Times are per forward; the four-session case also reports forwards per second over all
// threads. Run pinned, e.g. taskset -c 0-7 build/<dir>/bench/lv_net_bench.

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <cstdint>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "face/image/PackedInput.h"
#include "face/net/Net.h"

namespace {

const char* const kInput = "t0";
const std::vector<std::string> kOutputs = {"t213", "t210"};  // 1404 mesh values, face score
const std::vector<int> kInputShape = {1, 3, 192, 192};

std::string MeshPath() { return std::string(LV_MODEL_CACHE_DIR) + "/onnx/face_landmark.onnx"; }

bool MeshPresent() { return std::ifstream(MeshPath(), std::ios::binary).good(); }

LVAI::Tensor RandomInput() {
  LVAI::Tensor input(kInputShape);
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> value(0.0f, 1.0f);
  for (int k = 0; k < input.count; ++k) input.data[k] = value(rng);
  return input;
}

// One net and the tensors of every session's forward.
struct MeshNet {
  std::unique_ptr<LVAI::Net> net;
  std::vector<LVAI::Tensor> inputs;
  std::vector<std::vector<LVAI::Tensor>> outputs;
  std::vector<LVAI::Net::TensorList> inputLists;
  std::vector<LVAI::Net::TensorList> outputLists;

  MeshNet(int sessions, int threads) {
    LVAI::NetConfig config;
    config.numThread = threads;
    net = std::make_unique<LVAI::Net>(MeshPath().c_str(), sessions, config);
    const size_t n = static_cast<size_t>(sessions);
    for (size_t i = 0; i < n; ++i) inputs.push_back(RandomInput());
    outputs.resize(n);
    inputLists.resize(n);
    outputLists.resize(n);
    for (size_t i = 0; i < n; ++i) {
      const int session = static_cast<int>(i);
      inputLists[i] = {{net->getInput(kInput, session, 0), &inputs[i]}};
      outputs[i].resize(kOutputs.size());
      for (size_t k = 0; k < kOutputs.size(); ++k)
        outputLists[i].push_back({net->getOutput(kOutputs[k], session, 0), &outputs[i][k]});
    }
  }

  bool ready() const {
    if (!net->hasInterpreter() || net->sessionCount(-1) != inputLists.size()) return false;
    for (const auto& list : inputLists)
      for (const auto& entry : list)
        if (entry.first == nullptr) return false;
    for (const auto& list : outputLists)
      for (const auto& entry : list)
        if (entry.first == nullptr) return false;
    return true;
  }

  void forward(int i) const {
    net->forward(inputLists[static_cast<size_t>(i)], outputLists[static_cast<size_t>(i)], i, 0);
  }
};

// A single net with OpenCV's pool at the thread count of the argument.
void BM_NetForward(benchmark::State& state) {
  if (!MeshPresent()) return state.SkipWithError("no face_landmark.onnx in the model cache");
  const MeshNet mesh(1, static_cast<int>(state.range(0)));
  if (!mesh.ready()) return state.SkipWithError("the mesh net could not be made");
  for (auto _ : state) mesh.forward(0);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NetForward)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The detectors' form: a 192 x 192 BGR crop written straight into the session's packed
// input memory, then a run without an input copy.
void BM_NetForwardWithoutCopy(benchmark::State& state) {
  if (!MeshPresent()) return state.SkipWithError("no face_landmark.onnx in the model cache");
  const MeshNet mesh(1, 1);
  if (!mesh.ready()) return state.SkipWithError("the mesh net could not be made");
  LVAI::Image crop(kInputShape[3], kInputShape[2], LVAI::BGR, 1);
  std::mt19937 rng(5);
  for (int64_t k = 0; k < crop.total(); ++k) crop.plane0[k] = static_cast<uint8_t>(rng());
  const float factors[3] = {1.0f / 255, 1.0f / 255, 1.0f / 255};
  float* packed = mesh.inputLists[0][0].first->host<float>();
  for (auto _ : state) {
    LVAI::cvtToFpNc4hw4(crop, packed, factors);
    mesh.net->forward_inputs_without_copy(mesh.inputLists[0], mesh.outputLists[0], 0, 0);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NetForwardWithoutCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

// Plain cv::dnn: the same graph, input and outputs, with the pool at the argument.
void BM_PlainCvDnnForward(benchmark::State& state) {
  if (!MeshPresent()) return state.SkipWithError("no face_landmark.onnx in the model cache");
  cv::dnn::Net net = cv::dnn::readNetFromONNX(MeshPath());
  const LVAI::Tensor input = RandomInput();
  const cv::Mat blob(kInputShape, CV_32F, input.data);
  cv::setNumThreads(static_cast<int>(state.range(0)));
  std::vector<cv::Mat> results;
  for (auto _ : state) {
    net.setInput(blob, kInput);
    net.forward(results, kOutputs);
    benchmark::DoNotOptimize(results.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainCvDnnForward)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// Four threads, each on its own session of one net (the runtime's pool at one thread).
void BM_NetFourSessionsFourThreads(benchmark::State& state) {
  static std::unique_ptr<MeshNet> mesh;
  if (state.thread_index() == 0 && mesh == nullptr && MeshPresent())
    mesh = std::make_unique<MeshNet>(4, 4);
  // Every thread waits for the net at the first iteration of the loop.
  bool checked = false;
  for (auto _ : state) {
    if (!checked) {
      checked = true;
      if (mesh == nullptr || !mesh->ready()) {
        state.SkipWithError("the four-session mesh net could not be made");
        break;
      }
    }
    mesh->forward(state.thread_index());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NetFourSessionsFourThreads)->Threads(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
