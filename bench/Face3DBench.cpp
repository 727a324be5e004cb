// The 3D face alignmentor on the cache's 3D network (model 74, the face mesh fitted by the
// mesh-fit glue, S = 192) and face model (75): faces from their boxes on a 1280 x 720 frame
// of three photo copies.
//
//   taskset -c 0-7 build/<dir>/bench/lv_face3d_bench
//
// One face in BGR and in NV21 with one session (target: 8 ms), and the three faces with three
// sessions over a pool of three threads (target: 12 ms for the three).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "FaceBenchSupport.h"
#include "face/Face3DAlignmentor.h"
#include "face/options/OptionsInternal.h"
#include "face/thread/ThreadPool.h"

namespace {

using lvbench::AddCacheModel;
using lvbench::PlacePhotoBox;
using lvbench::ToImage;

constexpr int kTile = 400;
constexpr int kFaces = 3;

cv::Mat Frame() { return lvbench::PhotoFrame(kTile, kFaces, 20, kTile + 20, 160); }

struct Setup {
  LVAI::ModelRegistry registry;
  LVAI::OptionsInternal options;
  LVAI::FaceFeaturesInternal features;
  LVAI::Face3DAlignmentor alignmentor;
};

// Models 74 and 75 with `sessions` sessions, and the frame's faces with their 3D records.
std::unique_ptr<Setup> Prepare(int sessions, LVAI::ThreadPool* pool) {
  auto s = std::make_unique<Setup>();
  for (int id : {74, 75})
    if (!AddCacheModel(s->registry, id)) return nullptr;
  s->options.alignmentSessions = sessions;
  s->options.threadPool = pool;
  if (s->alignmentor.init(s->options, s->registry) != 0 || s->alignmentor.sessionCount() != size_t(sessions) ||
      s->alignmentor.inputSize() != 192)
    return nullptr;
  for (int k = 0; k < kFaces; ++k) {
    LVAI::FaceInternal face;
    PlacePhotoBox(face, kTile, float(20 + k * (kTile + 20)), 160.0f);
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
