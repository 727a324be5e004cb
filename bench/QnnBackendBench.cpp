// The third-form QNN session's run next to cv::dnn on the same network.
//
//   taskset -c 0-7 build/<dir>/bench/lv_qnn_bench
//
// The 468-point face mesh of the model cache (its 8-bit context binary in a 10203 container
// for the HTP) on the QNN stand-in of the test libraries (LV_BUILD_TEST_RUNTIMES) at core API
// 2.15: Grace Hopper's face crop (192 x 192 RGB) in rpcmem memory with mean 0 and scale 1/255,
// which the input's codes equal, so the image is bound in place; the run started with Infer
// (on the execution thread, or in place), collected by Wait, and the coordinates read back as
// floats. Against cv::dnn's
// forward pass of the binary's own graph on the same pixels at v / 255, blob included. The
// stand-in runs the graph through cv::dnn itself, so the difference is the session's and the
// runtime's own work.

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "PairBench.h"
#include "QnnContextBinary.h"
#include "lvnet/backends/common/ContainerKeys.h"
#include "lvnet/backends/common/Scramble.h"
#include "lvnet/backends/qnn/QnnSession3.h"
#include "lvnet/core/Mat.h"

namespace {

constexpr int kSide = 192;

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)),
                              std::istreambuf_iterator<char>());
}

// A 10203 container for the HTP (backend code 3) around a context binary.
std::vector<uint8_t> Container(const std::vector<uint8_t>& binary) {
  std::vector<uint8_t> bytes = {0xFF, 0xFA, 0xFF, 0xFB, 0xFF, 0xFC, 0xFF, 0xFD};
  auto put = [&bytes](const auto value) {
    const auto* raw = reinterpret_cast<const uint8_t*>(&value);
    bytes.insert(bytes.end(), raw, raw + sizeof(value));
  };
  put(uint32_t{100400});
  put(uint32_t{10203});
  put(static_cast<uint64_t>(binary.size()));
  put(uint64_t{0});
  put(int32_t{3});
  std::vector<uint8_t> payload = binary;
  LVNet::scrambleWords(payload.data(), payload.size(), LVNet::kQnnContainerKey);
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

// A folder of our own holding the stand-in as ./libQnnHtp.so and ./libQnnSystem.so and the
// container; removed when the benchmark ends.
struct Folder {
  std::string dir;
  std::vector<std::string> made;
  ~Folder() {
    for (const std::string& path : made) unlink(path.c_str());
    if (!dir.empty()) rmdir(dir.c_str());
  }
};

// Argument 0: Infer on the execution thread, then Wait; 1: Infer in place (Wait returns at
// once), which shows what the thread costs.
void BM_QnnSession3FaceMeshInferWait(benchmark::State& state) {
  const bool synchronous = state.range(0) != 0;
  const std::string cache = LV_MODEL_CACHE_DIR;
  const std::vector<uint8_t> binary = ReadFile(cache + "/vendor/qnn/face_landmark_u8.bin");
  lv_qnn::ContextBinary parsed;
  std::string error;
  if (binary.empty() || !lv_qnn::ReadContextBinary(binary.data(), binary.size(), parsed, error) ||
      parsed.graphs.size() != 1) {
    state.SkipWithError("no packed face mesh in the model cache (run setup_models.sh)");
    return;
  }
  const lv_qnn::BinaryGraph& graph = parsed.graphs[0];
  std::string coordinates;
  for (const lv_qnn::BinaryTensor& t : graph.outputs) {
    size_t n = 1;
    for (uint32_t d : t.dims) n *= d;
    if (n == 1404) coordinates = t.name;
  }
  const cv::Mat bgr = cv::imread(LV_SAMPLE_DIR "/grace_hopper_512x512.jpg");
  if (bgr.empty() || coordinates.empty()) {
    state.SkipWithError("no sample photo in " LV_SAMPLE_DIR);
    return;
  }
  cv::Mat crop, rgb;
  cv::resize(bgr(cv::Rect(128, 96, 272, 272)), crop, cv::Size(kSide, kSide), 0, 0,
             cv::INTER_AREA);
  cv::cvtColor(crop, rgb, cv::COLOR_BGR2RGB);

  Folder folder;
  char pattern[] = "/tmp/lv_qnn_bench_XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  folder.dir = pattern;
  const std::string standIn = LV_TESTLIB_DIR "/qnn/htp/libQnnHtp.so";
  for (const char* name : {"libQnnHtp.so", "libQnnSystem.so"}) {
    folder.made.push_back(folder.dir + "/" + name);
    if (symlink(standIn.c_str(), folder.made.back().c_str()) != 0) {
      state.SkipWithError("cannot link the QNN stand-in");
      return;
    }
  }
  const std::string model = folder.dir + "/face_mesh.qnn";
  folder.made.push_back(model);
  {
    const std::vector<uint8_t> container = Container(binary);
    std::FILE* file = std::fopen(model.c_str(), "wb");
    const bool written = file != nullptr &&
                         std::fwrite(container.data(), 1, container.size(), file) == container.size();
    if (file != nullptr && std::fclose(file) != 0) {
      state.SkipWithError("cannot write the container");
      return;
    }
    if (!written) {
      state.SkipWithError("cannot write the container");
      return;
    }
  }
  // The runtime opens "./libQnnHtp.so"; rpcmem memory comes from the test allocator.
  if (chdir(folder.dir.c_str()) != 0 ||
      dlopen(LV_TESTLIB_DIR "/libcdsprpc.so", RTLD_NOW | RTLD_GLOBAL) == nullptr ||
      dlopen(standIn.c_str(), RTLD_NOW | RTLD_GLOBAL) == nullptr) {
    state.SkipWithError("no QNN stand-in or rpcmem library in " LV_TESTLIB_DIR);
    return;
  }
  LVNet::EngineConfig config;
  config.backendType = 6;
  config.device = 5;
  LVNet::QnnSession3 session(config, nullptr);
  if (session.LoadAndInit(model.c_str(), true) != 0) {
    state.SkipWithError("the face mesh container does not load");
    return;
  }
  LVNet::Mat image(1, kSide, kSide, LVNet::MAT_RGB, LVNet::MEM_RPCMEM);
  if (image.empty() || image.byteSize() != static_cast<int64_t>(rgb.total() * 3)) {
    state.SkipWithError("no rpcmem image");
    return;
  }
  std::memcpy(image.data(), rgb.data, rgb.total() * 3);
  const float mean[3] = {0.0f, 0.0f, 0.0f};
  const float scale[3] = {1 / 255.0f, 1 / 255.0f, 1 / 255.0f};

  cv::dnn::Net net = cv::dnn::readNetFromONNX(
      std::vector<uchar>(graph.model, graph.model + graph.modelSize));
  std::vector<cv::String> names;
  for (const lv_qnn::BinaryTensor& t : graph.outputs) names.push_back(t.name);
  const int dims[4] = {1, kSide, kSide, 3};
  std::vector<cv::Mat> results;
  int32_t status = 0;
  LvBench::RunPair(
      state,
      [&] {
        status |= session.Infer(image, mean, scale, synchronous);
        status |= session.Wait();
        benchmark::DoNotOptimize(session.GetOutputDesc(coordinates.c_str()).data);
      },
      [&] {
        cv::Mat floats;
        rgb.convertTo(floats, CV_32F, 1.0 / 255.0);
        net.setInput(cv::Mat(4, dims, CV_32F, floats.data));
        net.forward(results, names);
        benchmark::DoNotOptimize(results[0].data);
      });
  if (status != 0) state.SkipWithError("a run failed");
}
BENCHMARK(BM_QnnSession3FaceMeshInferWait)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);

}  // namespace
