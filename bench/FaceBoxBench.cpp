// The face box detectors on the model cache's BlazeFace-backed networks: whole-frame detection
// of a 1280 x 720 frame holding four copies of a photo, by the X-large detector (model 2), the
// 3X-large one with its pyramid (model 4) and the accelerated one (model 10, on the NeuroPilot
// TFLite engine and the test runtime), target 25 ms a frame each; and the 64 x 64 re-detector
// on one face, target 5 ms.
//
//   LD_LIBRARY_PATH=build/<dir>/testlib taskset -c 0-7 build/<dir>/bench/lv_face_box_bench

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <string>

#include "face/detectors/box/AcceleratedFaceBoxDetector.h"
#include "face/detectors/box/FaceBoxDetector.h"
#include "face/detectors/box/FaceBoxRedetector.h"
#include "face/options/OptionsInternal.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kTile = 320;

cv::Mat Frame() {
  cv::Mat frame(kHeight, kWidth, CV_8UC3, cv::Scalar(90, 110, 130));
  const cv::Mat photo = cv::imread(std::string(LV_SAMPLE_DIR) + "/grace_hopper_512x512.jpg");
  if (photo.empty()) return cv::Mat();
  cv::Mat tile;
  cv::resize(photo, tile, cv::Size(kTile, kTile), 0, 0, cv::INTER_AREA);
  for (int k = 0; k < 4; ++k) tile.copyTo(frame(cv::Rect(k * kTile, 200, kTile, kTile)));
  return frame;
}

LVAI::Image ToImage(const cv::Mat& bgr) {
  LVAI::Image image(bgr.cols, bgr.rows, LVAI::BGR, 1);
  for (int y = 0; y < bgr.rows; ++y)
    std::memcpy(image.plane0 + int64_t(y) * image.stride0, bgr.ptr(y), size_t(bgr.cols) * 3);
  return image;
}

bool AddModel(LVAI::ModelRegistry& registry, int id) {
  const std::string path = std::string(LV_MODEL_CACHE_DIR) + "/resources/model/" + std::to_string(id);
  return registry.appendFilePath(id, path.c_str(), path.size()) == 0;
}

// A whole frame through one detector; the faces found are a counter.
template <typename Detector>
void DetectFrame(benchmark::State& state, int modelId, float minFaceRatio) {
  const cv::Mat frame = Frame();
  LVAI::ModelRegistry registry;
  LVAI::OptionsInternal options;
  options.minFaceRatio = minFaceRatio;
  Detector detector;
  if (frame.empty() || !AddModel(registry, modelId) || detector.init(options, registry) != 0) {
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
  if (frame.empty() || !AddModel(registry, 2) || !AddModel(registry, 1) || whole.init(options, registry) != 0 ||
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
