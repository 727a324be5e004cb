// The 142-point face alignmentor on the real alignment network (model 34 of the model cache):
// faces tracked from their own points on a 1280 x 720 frame of four photo copies.
//
//   taskset -c 0-7 build/<dir>/bench/lv_face_alignment_bench
//
// One face in BGR and in NV21 (target: 6 ms a face), and all four faces with four worker
// instances over a pool of four threads (target: 10 ms for the four).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "FaceBenchSupport.h"
#include "face/detectors/alignment/FaceAlignmentor.h"
#include "face/options/OptionsInternal.h"
#include "face/thread/ThreadPool.h"

namespace {

using lvbench::AddCacheModel;
using lvbench::PhotoFace;
using lvbench::ToImage;

constexpr int kTile = 320;

cv::Mat Frame() { return lvbench::PhotoFrame(kTile, 4, 0, kTile, 200); }

struct Setup {
  LVAI::ModelRegistry registry;
  LVAI::OptionsInternal options;
  LVAI::FaceFeaturesInternal features;
  bool ok = false;
};

bool Prepare(Setup& s, int workers, LVAI::ThreadPool* pool) {
  if (!AddCacheModel(s.registry, 34)) return false;
  s.options.workerCount = workers;
  s.options.threadPool = pool;
  for (int k = 0; k < 4; ++k) {
    s.features.faces.push_back(PhotoFace(kTile, float(k * kTile), 200.0f));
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
