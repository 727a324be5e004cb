// The face pipelines over the real networks of the model cache on a 1280 x 720 frame with one
// copy of the sample photo.
//
//   taskset -c 0-7 build/release/bench/lv_face_pipeline_bench
//
// FaceDetectionSync with the chained box detector (id 1: box network 1 and the key-point
// network) and the face alignment group (id 39 on alignment network 34): the whole frame
// each call, target 50 ms.
//
// FaceTrackerSync along the 300 frames of the synthetic sequence S1, set up as the face
// tracker does by default for the 142-point landmarks: the inner box detector (id 6 on box
// network 1) behind its wrapper on the caller's thread, the box stage (12), the alignment
// group (39) and the forehead points (68). One iteration is one frame in sequence order; the
// time is the tracking call alone, and the counters give the median and the 95th percentile
// of the frames (targets 33.3 ms and 50 ms). LV_MODEL_CACHE in the environment names another
// model cache than the configured one.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "FaceBenchSupport.h"
#include "face/pipelines/FaceDetectionSync.h"
#include "face/pipelines/FaceTrackerSync.h"
#include "make_sequence.h"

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

// The model cache's network `id`, from LV_MODEL_CACHE when it is set.
bool AddTrackerModel(LVAI::ModelRegistry& registry, int id) {
  const char* dir = std::getenv("LV_MODEL_CACHE");
  if (dir == nullptr || *dir == '\0') return lvbench::AddCacheModel(registry, id);
  const std::string path = std::string(dir) + "/resources/model/" + std::to_string(id);
  return registry.appendFilePath(id, path.c_str(), path.size()) == 0;
}

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const size_t index = std::min(values.size() - 1, size_t(fraction * double(values.size() - 1) + 0.5));
  return values[index];
}

void BM_FaceTrackerSync(benchmark::State& state) {
  std::unique_ptr<Lucernova::TestData::FaceSequence> sequence;
  try {
    sequence = std::make_unique<Lucernova::TestData::FaceSequence>(
        Lucernova::TestData::SequenceKind::S1, LV_SAMPLE_DIR);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  LVAI::ModelRegistry fd, fa;
  for (int id : {1}) {
    if (!AddTrackerModel(fd, id)) {
      state.SkipWithError(("no network " + std::to_string(id) + " in the model cache").c_str());
      return;
    }
  }
  for (int id : {17, 34, 68}) {
    if (!AddTrackerModel(fa, id)) {
      state.SkipWithError(("no network " + std::to_string(id) + " in the model cache").c_str());
      return;
    }
  }
  LVAI::FaceTrackerSync tracker;
  LVAI::OptionsInternal& options = tracker.GetOptions();
  options.alignmentEnabled = true;
  options.landmarkDetectorId = 34;
  options.faceModelType = 34;
  options.enableForehead = true;
  options.setCropMargins(0.214f, 0.214f, 0.214f, 0.214f);
  options.setModelOverride(1, LVAI::ModelOverride{true, 1, false});
  options.setIntervalSpeedUp(1.5f);
  options.setDetectionInterval(7);
  options.setMinFaceRatio(0.1f);
  options.setMaxFaceCount(10);
  options.setKillThreshold(0.5f);
  options.workerCount = 3;
  options.threadPowerSaveMode = 1;
  tracker.AddDetector(12, fa, true).AddDetector(39, fa, true).AddDetector(6, fd, true);
  tracker.AddDetector(68, fa, true);
  tracker.Prepare();

  std::vector<double> times;
  int frame = 0;
  int tracked = 0;
  LVAI::FaceFeaturesInternal features;
  for (auto _ : state) {
    const LVAI::Image image = lvbench::ToImage(sequence->Frame(frame % sequence->FrameCount()));
    const auto start = std::chrono::steady_clock::now();
    tracker.Detect(image, features);
    const auto stop = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(stop - start).count();
    state.SetIterationTime(seconds);
    times.push_back(1e3 * seconds);
    tracked += features.faces.size() == 1 ? 1 : 0;
    ++frame;
  }
  state.counters["median_ms"] = Percentile(times, 0.5);
  state.counters["p95_ms"] = Percentile(times, 0.95);
  state.counters["frames_with_one_face"] = tracked;
}
BENCHMARK(BM_FaceTrackerSync)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(Lucernova::TestData::FaceSequence::kFrames);

}  // namespace
