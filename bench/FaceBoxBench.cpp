// The face box detectors on the model cache's BlazeFace-backed networks: whole-frame detection
// of a 1280 x 720 frame holding four copies of a photo, by the X-large detector (model 2), the
// 3X-large one with its pyramid (model 4) and the accelerated one (model 10, on the NeuroPilot
// TFLite engine and the test runtime), target 25 ms a frame each; and the 64 x 64 re-detector
// on one face, target 5 ms.
//
//   LD_LIBRARY_PATH=build/<dir>/testlib taskset -c 0-7 build/<dir>/bench/lv_face_box_bench

#include <benchmark/benchmark.h>

#include <string>

#include "FaceBenchSupport.h"
#include "face/detectors/box/AcceleratedFaceBoxDetector.h"
#include "face/detectors/box/FaceBoxDetector.h"
#include "face/detectors/box/FaceBoxRedetector.h"
#include "face/options/OptionsInternal.h"

namespace {

using lvbench::AddCacheModel;
using lvbench::AddCacheModels;
using lvbench::ToImage;

constexpr int kTile = 320;

cv::Mat Frame() { return lvbench::PhotoFrame(kTile, 4, 0, kTile, 200); }

// A whole frame through one detector; the faces found are a counter.
template <typename Detector>
void DetectFrame(benchmark::State& state, int modelId, float minFaceRatio) {
  const cv::Mat frame = Frame();
  LVAI::ModelRegistry registry;
  LVAI::OptionsInternal options;
  options.minFaceRatio = minFaceRatio;
  Detector detector;
  if (frame.empty() || !AddCacheModel(registry, modelId) || detector.init(options, registry) != 0) {
    state.SkipWithError("no model in the cache, no sample photo or no engine");
    return;
  }
  const LVAI::Image image = ToImage(frame);
  LVAI::FaceFeaturesInternal features;
  detector.detect(image, features, options);
  if (features.faces.empty()) {
    state.SkipWithError("the detector found no face: is testlib on LD_LIBRARY_PATH?");
    return;
  }
  for (auto _ : state) {
    LVAI::FaceFeaturesInternal out;
    detector.detect(image, out, options);
    benchmark::DoNotOptimize(out.faces.data());
  }
  state.counters["faces"] = double(features.faces.size());
  state.counters["target_ms"] = 25.0;
}

void BM_FaceBoxXLModel2Frame720p(benchmark::State& state) {
  DetectFrame<LVAI::FaceBoxDetectorXL>(state, 2, 0.1f);
}
void BM_FaceBox3XLModel4Frame720p(benchmark::State& state) {
  DetectFrame<LVAI::FaceBoxDetector3XL>(state, 4, 0.1f);
}
void BM_AcceleratedFaceBoxModel10Frame720p(benchmark::State& state) {
  DetectFrame<LVAI::AcceleratedFaceBoxDetector>(state, 10, 0.1f);
}

void BM_FaceBoxRedetectOneFace720p(benchmark::State& state) {
  const cv::Mat frame = Frame();
  LVAI::ModelRegistry registry;
  LVAI::OptionsInternal options;
  LVAI::FaceBoxDetectorXL whole;
  LVAI::FaceBoxRedetector redetector;
  if (frame.empty() || !AddCacheModels(registry, {2, 1}) || whole.init(options, registry) != 0 ||
      redetector.init(options, registry) != 0) {
    state.SkipWithError("no model in the cache or no sample photo");
    return;
  }
  const LVAI::Image image = ToImage(frame);
  LVAI::FaceFeaturesInternal features;
  whole.detect(image, features, options);
  if (features.faces.empty()) {
    state.SkipWithError("no face to re-detect");
    return;
  }
  const LVAI::FaceInternal start = features.faces[0];
  LVAI::FaceInternal face = start;
  for (auto _ : state) {
    face = start;
    redetector.detectFace(image, face, options);
    benchmark::DoNotOptimize(&face);
  }
  state.counters["confidence"] = face.confidence;
  state.counters["target_ms"] = 5.0;
}

BENCHMARK(BM_FaceBoxXLModel2Frame720p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FaceBox3XLModel4Frame720p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AcceleratedFaceBoxModel10Frame720p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FaceBoxRedetectOneFace720p)->Unit(benchmark::kMillisecond);

}  // namespace
