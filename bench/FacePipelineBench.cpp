// The face pipelines over the real networks of the model cache on a 1280 x 720 frame with one
// copy of the sample photo.
//
//   taskset -c 0-7 build/release/bench/lv_face_pipeline_bench
//
// FaceDetectionSync with the chained box detector (id 1: box network 1 and the key-point
// network) and the face alignment group (id 39 on alignment network 34): the whole frame
// each call, target 50 ms.

#include <benchmark/benchmark.h>

#include <string>

#include "FaceBenchSupport.h"
#include "face/pipelines/FaceDetectionSync.h"

namespace {

constexpr int kTile = 320;

void BM_FaceDetectionSync(benchmark::State& state) {
  const cv::Mat frame = lvbench::PhotoFrame(kTile, 1, (lvbench::kFrameWidth - kTile) / 2, 0, 200);
  if (frame.empty()) {
    state.SkipWithError("no sample photo");
    return;
  }
  LVAI::ModelRegistry registry;
  for (int id : {1, 17, 18, 33, 34, 35}) {
    if (!lvbench::AddCacheModel(registry, id)) {
      state.SkipWithError(("no network " + std::to_string(id) + " in the model cache").c_str());
      return;
    }
  }
  LVAI::FaceDetectionSyncHandle handle;
  handle.initDetector(1, registry, true).initDetector(39, registry, true);
  LVAI::OptionsInternal& options = handle.options();
  options.lowPrecision = false;
  options.faceModelType = 34;
  options.landmarkDetectorId = 34;
  options.alignIterations = 2;
  handle.prepare();
  const LVAI::Image image = lvbench::ToImage(frame);

  LVAI::FaceFeaturesInternal features;
  if (handle.detect(image, features) != 0 || features.faces.size() != 1) {
    state.SkipWithError("the face is not found");
    return;
  }
  for (auto _ : state) {
    LVAI::FaceFeaturesInternal found;
    handle.detect(image, found);
    benchmark::DoNotOptimize(found.faces.data());
  }
}
BENCHMARK(BM_FaceDetectionSync)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
