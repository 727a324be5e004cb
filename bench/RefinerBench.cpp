// The face alignment group with the eye and forehead refiners on, over the real networks of
// the model cache (alignment 34, eyes 66, forehead 68): faces tracked from their own points on
// a 1280 x 720 frame of photo copies.
//
//   taskset -c 0-7 build/<dir>/bench/lv_refiner_bench
//
// One face (target: 15 ms a frame) and three faces (target: 25 ms a frame), each on one
// worker per face and on one worker per task of the frame (a face's eye and forehead tasks
// then run at the same time), over a pool.

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <string>

#include "face/detectors/refine/FaceAlignmentGroup.h"
#include "face/options/OptionsInternal.h"
#include "face/thread/ThreadPool.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kTile = 320;
// The face square of the 512 x 512 photo (dlib's box on it).
constexpr float kBox[4] = {161.0f, 113.0f, 215.0f, 215.0f};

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

struct Setup {
  LVAI::ModelRegistry registry;
  LVAI::OptionsInternal options;
  LVAI::FaceFeaturesInternal features;
};

bool Prepare(Setup& s, int faces, int workers, LVAI::ThreadPool* pool) {
  for (const int32_t id : {34, 66, 68}) {
    const std::string path = std::string(LV_MODEL_CACHE_DIR) + "/resources/model/" +
                             std::to_string(id);
    if (s.registry.appendFilePath(id, path.c_str(), path.size()) != 0) return false;
  }
  s.options.faceModelType = 34;
  s.options.enableEyeRefine = true;
  s.options.enableForehead = true;
  s.options.workerCount = workers;
  s.options.threadPool = pool;
  const float scale = float(kTile) / 512.0f;
  for (int k = 0; k < faces; ++k) {
    LVAI::FaceInternal face;
    face.faceBox() = {k * kTile + kBox[0] * scale, 200 + kBox[1] * scale, kBox[2] * scale,
                      kBox[3] * scale};
    face.rollRadian() = 0.0f;
    face.processFlags() = 1;
    s.features.faces.push_back(face);
  }
  return true;
}

void RunGroup(benchmark::State& state, int faces, int workers, double targetMs) {
  const cv::Mat frame = Frame();
  LVAI::ThreadPool pool;
  if (workers > 1) pool.resize(workers, "lv-refine");
  Setup s;
  LVAI::FaceAlignmentGroup group;
  if (frame.empty() || !Prepare(s, faces, workers, workers > 1 ? &pool : nullptr) ||
      group.init(s.options, s.registry) != 0 || group.maxWorkers() == 0) {
    state.SkipWithError("no models 34, 66 and 68 in the cache or no sample photo");
    return;
  }
  const LVAI::Image image = ToImage(frame);
  group.detect(image, s.features, s.options);  // from the boxes; then tracked from the points
  if (s.features.faces.size() != static_cast<std::size_t>(faces) ||
      s.features.faces[0].foreheadLandmarks().rows() == 0) {
    state.SkipWithError("the faces were not refined");
    return;
  }
  for (auto _ : state) {
    group.detect(image, s.features, s.options);
    benchmark::DoNotOptimize(s.features.faces.data());
  }
  state.counters["faces"] = double(s.features.faces.size());
  state.counters["workers"] = double(group.WorkerLoops(s.options, s.features.faces.size()));
  state.counters["target_ms"] = targetMs;
}

// Arguments: workers.
void BM_GroupEyesForeheadOneFace720p(benchmark::State& state) {
  RunGroup(state, 1, static_cast<int>(state.range(0)), 15.0);
}
void BM_GroupEyesForeheadThreeFaces720p(benchmark::State& state) {
  RunGroup(state, 3, static_cast<int>(state.range(0)), 25.0);
}

BENCHMARK(BM_GroupEyesForeheadOneFace720p)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_GroupEyesForeheadThreeFaces720p)->Arg(3)->Arg(6)->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
