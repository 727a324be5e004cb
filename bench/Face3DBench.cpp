// The 3D face alignmentor on the cache's 3D network (model 74, the face mesh fitted by the
// mesh-fit glue, S = 192) and face model (75): faces from their boxes on a 1280 x 720 frame
// of three photo copies.
//
//   taskset -c 0-7 build/<dir>/bench/lv_face3d_bench
//
// One face in BGR and in NV21 with one session (target: 8 ms), and the three faces with three
// sessions over a pool of three threads (target: 12 ms for the three).

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <memory>
#include <string>

#include "face/Face3DAlignmentor.h"
#include "face/options/OptionsInternal.h"
#include "face/thread/ThreadPool.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kTile = 400;
constexpr int kFaces = 3;
// dlib's box of the face on the 512 x 512 photo.
constexpr float kBox[4] = {161.0f, 113.0f, 215.0f, 215.0f};

cv::Mat Frame() {
  cv::Mat frame(kHeight, kWidth, CV_8UC3, cv::Scalar(90, 110, 130));
  const cv::Mat photo = cv::imread(std::string(LV_SAMPLE_DIR) + "/grace_hopper_512x512.jpg");
  if (photo.empty()) return cv::Mat();
  cv::Mat tile;
  cv::resize(photo, tile, cv::Size(kTile, kTile), 0, 0, cv::INTER_AREA);
  for (int k = 0; k < kFaces; ++k) tile.copyTo(frame(cv::Rect(20 + k * (kTile + 20), 160, kTile, kTile)));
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
  for (int y = 0; y < h; ++y) std::memcpy(image.plane0 + int64_t(y) * image.stride0, yuv.ptr(y), size_t(w));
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
  LVAI::Face3DAlignmentor alignmentor;
};

// Models 74 and 75 with `sessions` sessions, and the frame's faces with their 3D records.
std::unique_ptr<Setup> Prepare(int sessions, LVAI::ThreadPool* pool) {
  auto s = std::make_unique<Setup>();
  for (int id : {74, 75}) {
    const std::string path = std::string(LV_MODEL_CACHE_DIR) + "/resources/model/" + std::to_string(id);
    if (s->registry.appendFilePath(id, path.c_str(), path.size()) != 0) return nullptr;
  }
  s->options.alignmentSessions = sessions;
  s->options.threadPool = pool;
  if (s->alignmentor.init(s->options, s->registry) != 0 || s->alignmentor.sessionCount() != size_t(sessions) ||
      s->alignmentor.inputSize() != 192)
    return nullptr;
  const float scale = float(kTile) / 512.0f;
  for (int k = 0; k < kFaces; ++k) {
    LVAI::FaceInternal face;
    face.faceBox() = {20 + k * (kTile + 20) + kBox[0] * scale, 160 + kBox[1] * scale, kBox[2] * scale,
                      kBox[3] * scale};
    face.rollRadian() = 0.0f;
    face.face3D = std::make_shared<LVAI::Face3DRecord>();
    s->features.faces.push_back(face);
  }
  return s;
}

void DetectOne(benchmark::State& state, int format) {
  const cv::Mat frame = Frame();
  std::unique_ptr<Setup> s = frame.empty() ? nullptr : Prepare(1, nullptr);
  if (!s) {
    state.SkipWithError("no models 74 and 75 in the cache or no sample photo");
    return;
  }
  const LVAI::Image image = ToImage(frame, format);
  s->features.faces.resize(1);
  s->alignmentor.detect(image, s->features, s->options);
  for (auto _ : state) {
    s->alignmentor.detect(image, s->features, s->options);
    benchmark::DoNotOptimize(s->features.faces[0].face3D->matrix.data());
  }
  state.counters["target_ms"] = 8.0;
}

void BM_Face3DOneFaceBgr720p(benchmark::State& state) { DetectOne(state, LVAI::BGR); }
void BM_Face3DOneFaceNv21720p(benchmark::State& state) { DetectOne(state, LVAI::NV21); }

void BM_Face3DThreeFacesThreeSessions720p(benchmark::State& state) {
  const cv::Mat frame = Frame();
  LVAI::ThreadPool pool;
  pool.resize(kFaces, "lv-face3d");
  std::unique_ptr<Setup> s = frame.empty() ? nullptr : Prepare(kFaces, &pool);
  if (!s) {
    state.SkipWithError("no models 74 and 75 in the cache or no sample photo");
    return;
  }
  const LVAI::Image image = ToImage(frame, LVAI::BGR);
  s->alignmentor.detect(image, s->features, s->options);
  for (auto _ : state) {
    s->alignmentor.detect(image, s->features, s->options);
    benchmark::DoNotOptimize(s->features.faces.data());
  }
  state.counters["faces"] = double(s->features.faces.size());
  state.counters["target_ms"] = 12.0;
}

BENCHMARK(BM_Face3DOneFaceBgr720p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Face3DOneFaceNv21720p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Face3DThreeFacesThreeSessions720p)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
