// The 142-point face alignmentor on the real alignment network (model 34 of the model cache):
// faces tracked from their own points on a 1280 x 720 frame of four photo copies.
//
//   taskset -c 0-7 build/<dir>/bench/lv_face_alignment_bench
//
// One face in BGR and in NV21 (target: 6 ms a face), and all four faces with four worker
// instances over a pool of four threads (target: 10 ms for the four).

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstring>
#include <string>

#include "face/detectors/alignment/FaceAlignmentor.h"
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

LVAI::Image ToImage(const cv::Mat& bgr, int format) {
  LVAI::Image image(bgr.cols, bgr.rows, format, 1);
  if (format == LVAI::BGR) {
    for (int y = 0; y < bgr.rows; ++y)
      std::memcpy(image.plane0 + int64_t(y) * image.stride0, bgr.ptr(y), size_t(bgr.cols) * 3);
    return image;
  }
  cv::Mat yuv;
  cv::cvtColor(bgr, yuv, cv::COLOR_BGR2YUV_I420);
  const int w = bgr.cols, h = bgr.rows;
  for (int y = 0; y < h; ++y)
    std::memcpy(image.plane0 + int64_t(y) * image.stride0, yuv.ptr(y), size_t(w));
  const uint8_t* u = yuv.ptr(h);
  const uint8_t* v = u + (w / 2) * (h / 2);
  for (int y = 0; y < h / 2; ++y)
    for (int x = 0; x < w / 2; ++x) {
      uint8_t* p = image.plane1 + int64_t(y) * image.stride1 + 2 * x;
      p[0] = v[y * (w / 2) + x];
      p[1] = u[y * (w / 2) + x];
    }
  return image;
}

struct Setup {
  LVAI::ModelRegistry registry;
  LVAI::OptionsInternal options;
  LVAI::FaceFeaturesInternal features;
  bool ok = false;
};

bool Prepare(Setup& s, int workers, LVAI::ThreadPool* pool) {
  const std::string path = std::string(LV_MODEL_CACHE_DIR) + "/resources/model/34";
  if (s.registry.appendFilePath(34, path.c_str(), path.size()) != 0) return false;
  s.options.workerCount = workers;
  s.options.threadPool = pool;
  const float scale = float(kTile) / 512.0f;
  for (int k = 0; k < 4; ++k) {
    LVAI::FaceInternal face;
    face.faceBox() = {k * kTile + kBox[0] * scale, 200 + kBox[1] * scale, kBox[2] * scale,
                      kBox[3] * scale};
    face.rollRadian() = 0.0f;
    face.processFlags() = 1;
    s.features.faces.push_back(face);
  }
  return true;
}

void AlignOne(benchmark::State& state, int format) {
  const cv::Mat frame = Frame();
  Setup s;
  LVAI::FaceAlignmentor detector(34);
  if (frame.empty() || !Prepare(s, 1, nullptr) || detector.init(s.options, s.registry) != 0 ||
      detector.concurrency() == 0) {
    state.SkipWithError("no model 34 in the cache or no sample photo");
    return;
  }
  const LVAI::Image image = ToImage(frame, format);
  LVAI::FaceInternal face = s.features.faces[0];
  detector.detectFace(image, face, s.options);  // from the box; then tracked from its points
  for (auto _ : state) {
    detector.detectFace(image, face, s.options);
    benchmark::DoNotOptimize(face.landmarks.data());
  }
  state.counters["target_ms"] = 6.0;
}

void BM_AlignOneFaceBgr720p(benchmark::State& state) { AlignOne(state, LVAI::BGR); }
void BM_AlignOneFaceNv21720p(benchmark::State& state) { AlignOne(state, LVAI::NV21); }

void BM_AlignFourFacesFourWorkers720p(benchmark::State& state) {
  const cv::Mat frame = Frame();
  LVAI::ThreadPool pool;
  pool.resize(4, "lv-align");
  Setup s;
  LVAI::FaceAlignmentor detector(34);
  if (frame.empty() || !Prepare(s, 4, &pool) || detector.init(s.options, s.registry) != 0 ||
      detector.concurrency() == 0) {
    state.SkipWithError("no model 34 in the cache or no sample photo");
    return;
  }
  const LVAI::Image image = ToImage(frame, LVAI::BGR);
  detector.detect(image, s.features, s.options);
  for (auto _ : state) {
    detector.detect(image, s.features, s.options);
    benchmark::DoNotOptimize(s.features.faces.data());
  }
  state.counters["faces"] = double(s.features.faces.size());
  state.counters["target_ms"] = 10.0;
}

BENCHMARK(BM_AlignOneFaceBgr720p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlignOneFaceNv21720p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlignFourFacesFourWorkers720p)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
