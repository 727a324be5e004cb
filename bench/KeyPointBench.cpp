// The landmark detectors on one face of a 1280 x 720 frame of four photo copies, on the model
// cache's networks: the 17 key points of the crop detector (model 18, and model 17 alone),
// target 6 ms a face; and the 130 points of the accelerator detector (model 38, on the
// NeuroPilot TFLite engine and the test runtime) followed by the refiner (model 39), target
// 12 ms a face for the two. Each face is tracked: it starts from the box its first pass gave.
//
//   LD_LIBRARY_PATH=build/<dir>/testlib taskset -c 0-7 build/<dir>/bench/lv_key_point_bench

#include <benchmark/benchmark.h>

#include <string>

#include "FaceBenchSupport.h"
#include "face/detectors/landmark/AccelLandmarkDetector.h"
#include "face/detectors/landmark/CropLandmarkDetector.h"
#include "face/detectors/landmark/LandmarkRefineDetector.h"
#include "face/options/OptionsInternal.h"

namespace {

using lvbench::AddCacheModel;
using lvbench::AddCacheModels;
using lvbench::PhotoFace;
using lvbench::ToImage;

constexpr int kTile = 320;

cv::Mat Frame() { return lvbench::PhotoFrame(kTile, 4, 0, kTile, 200); }

// The first face of the frame, from its box.
LVAI::FaceInternal FirstFace() { return PhotoFace(kTile, 0.0f, 200.0f); }

void KeyPoints17(benchmark::State& state, int modelId) {
  const cv::Mat frame = Frame();
  LVAI::ModelRegistry registry;
  LVAI::OptionsInternal options;
  options.lowPrecision = false;
  // Model 17 takes the options' margins: the 3/34 its network was made for.
  options.cropMargins = {3.0f / 34.0f, 3.0f / 34.0f, 3.0f / 34.0f, 3.0f / 34.0f};
  LVAI::CropLandmarkDetector detector;
  if (frame.empty() || !AddCacheModel(registry, modelId) || detector.init(options, registry) != 0 ||
      detector.concurrency() == 0 || detector.modelId() != modelId) {
    state.SkipWithError("no crop key-point model in the cache or no sample photo");
    return;
  }
  const LVAI::Image image = ToImage(frame);
  LVAI::FaceInternal face = FirstFace();
  detector.detectFace(image, face, options);
  if (face.landmarks.rows() != 17) {
    state.SkipWithError("the detector gave no 17 points");
    return;
  }
  for (auto _ : state) {
    // A face holding its points is left as it is: the tracker hands on the box and roll.
    face.landmarks.resize(0, 2);
    detector.detectFace(image, face, options);
    benchmark::DoNotOptimize(face.landmarks.data());
  }
  state.counters["target_ms"] = 6.0;
}

void BM_KeyPoints17Model18OneFace720p(benchmark::State& state) { KeyPoints17(state, 18); }
void BM_KeyPoints17Model17OneFace720p(benchmark::State& state) { KeyPoints17(state, 17); }

void BM_Landmarks130Models38And39OneFace720p(benchmark::State& state) {
  const cv::Mat frame = Frame();
  LVAI::ModelRegistry registry;
  LVAI::OptionsInternal options;
  options.lowPrecision = false;
  options.acceleratorWorkerCount = 1;
  LVAI::AccelLandmarkDetector accel;
  LVAI::LandmarkRefineDetector refine;
  if (frame.empty() || !AddCacheModels(registry, {38, 39}) ||
      accel.init(options, registry) != 0 || refine.init(options, registry) != 0 ||
      refine.concurrency() == 0) {
    state.SkipWithError("no model 38 or 39 in the cache or no sample photo");
    return;
  }
  if (accel.engine(0) == nullptr) {
    state.SkipWithError("no engine for model 38: is testlib on LD_LIBRARY_PATH?");
    return;
  }
  const LVAI::Image image = ToImage(frame);
  LVAI::FaceInternal face = FirstFace();
  auto run = [&] {
    accel.prepareFace(image, face, options, 0);
    accel.detectFaceOnWorker(image, face, options, 0);
    accel.finishFace(image, face, options, 0);
    refine.detectFace(image, face, options);
  };
  run();
  if (face.landmarks.rows() != 130) {
    state.SkipWithError("the detectors gave no 130 points");
    return;
  }
  for (auto _ : state) {
    run();
    benchmark::DoNotOptimize(face.landmarks.data());
  }
  state.counters["target_ms"] = 12.0;
}

BENCHMARK(BM_KeyPoints17Model18OneFace720p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyPoints17Model17OneFace720p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Landmarks130Models38And39OneFace720p)->Unit(benchmark::kMillisecond);

}  // namespace
