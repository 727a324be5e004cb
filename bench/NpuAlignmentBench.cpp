// The accelerator alignment aggregator over the model cache's networks: the 130 points of
// network 38 (the NeuroPilot TFLite engine on the test runtime) with its follow-up 39, the
// accelerator forehead 72 and face parsing 73, on faces tracked from their own points on a
// 1280 x 720 frame of photo copies; beside it the CPU alignment group doing the same work
// (alignment 34, forehead 68, parsing 69), and the CPU face parser (69) alone on one face.
//
//   LD_LIBRARY_PATH=build/<dir>/testlib taskset -c 0-7 build/<dir>/bench/lv_npu_alignment_bench
//
// Targets: the aggregator 25 ms a frame with one face and 45 ms with three; the CPU face
// parser 20 ms a face.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <string>

#include "FaceBenchSupport.h"
#include "face/detectors/alignment/FaceAlignmentor.h"
#include "face/detectors/npu/FaceAlignmentorsNPUThreadpool.h"
#include "face/detectors/parsing/FaceParsingDetector.h"
#include "face/detectors/parsing/FaceParsingV2Detector.h"
#include "face/detectors/refine/FaceAlignmentGroup.h"
#include "face/options/OptionsInternal.h"
#include "face/thread/ThreadPool.h"

namespace {

using lvbench::AddCacheModels;
using lvbench::PhotoFace;
using lvbench::ToImage;

constexpr int kTile = 320;
constexpr int kTop = 200;

cv::Mat Frame() { return lvbench::PhotoFrame(kTile, 4, 0, kTile, kTop); }

// The faces of the first `count` photo copies, from their boxes.
LVAI::FaceFeaturesInternal Faces(int count) {
  LVAI::FaceFeaturesInternal features;
  for (int k = 0; k < count; ++k) {
    LVAI::FaceInternal face = PhotoFace(kTile, float(k * kTile), float(kTop));
    face.confidence = 0.9f;
    features.faces.push_back(face);
  }
  return features;
}

// Every face of the frame holds its landmarks and forehead points.
bool Refined(const LVAI::FaceFeaturesInternal& features, std::size_t count) {
  if (features.faces.size() != count) return false;
  for (const LVAI::FaceInternal& face : features.faces)
    if (face.landmarks.rows() == 0 || face.foreheadLandmarks().rows() == 0) return false;
  return true;
}

// The faces of the frame that hold parsing maps.
double Parsed(const LVAI::FaceFeaturesInternal& features) {
  double parsed = 0.0;
  for (const LVAI::FaceInternal& face : features.faces)
    if (face.faceParsing && !face.faceParsing->images.empty()) parsed += 1.0;
  return parsed;
}

// Arguments: faces, worker loops (one pool thread each beyond the caller's), and whether the
// faces are parsed (1) or only get their forehead points (0, to show the parser's share).
void BM_AggregatorForeheadParsing720p(benchmark::State& state) {
  const int faces = static_cast<int>(state.range(0));
  const int workers = static_cast<int>(state.range(1));
  const bool parsing = state.range(2) != 0;
  const cv::Mat frame = Frame();
  LVAI::ThreadPool pool;
  if (workers > 1) pool.resize(workers, "lv-npu-bench");
  LVAI::ModelRegistry registry;
  LVAI::OptionsInternal options;
  options.lowPrecision = false;
  options.faceModelType = LVAI::FaceAlignmentorsNPUThreadpool::kLandmarkModel;
  options.enableForehead = true;
  options.enableFaceParsing = parsing;
  options.enableVisibility = true;
  options.workerCount = workers;
  options.acceleratorWorkerCount = 1;
  options.threadPool = workers > 1 ? &pool : nullptr;
  LVAI::FaceAlignmentorsNPUThreadpool aggregator;
  if (frame.empty() || !AddCacheModels(registry, {38, 39, 72, 73}) ||
      aggregator.init(options, registry) != 0 ||
      aggregator.threeStageCount() != (parsing ? 2 : 1)) {
    state.SkipWithError("no models 38, 39, 72 and 73 in the cache, or no sample photo");
    return;
  }
  const LVAI::Image image = ToImage(frame);
  LVAI::FaceFeaturesInternal features = Faces(faces);
  // From the boxes; then tracked from the points.
  aggregator.detect(image, features, options);
  aggregator.detect(image, features, options);
  if (!Refined(features, static_cast<std::size_t>(faces)) ||
      features.faces[0].landmarks.rows() != 130) {
    state.SkipWithError("the faces were not refined: is testlib on LD_LIBRARY_PATH?");
    return;
  }
  for (auto _ : state) {
    aggregator.detect(image, features, options);
    benchmark::DoNotOptimize(features.faces.data());
  }
  state.counters["faces"] = double(features.faces.size());
  state.counters["parsed"] = Parsed(features);
  state.counters["pool"] = double(aggregator.poolWorkerCount());
  state.counters["target_ms"] = faces == 1 ? 25.0 : 45.0;
}

// The same work on the CPU: the alignment group with alignment 34, forehead 68, parsing 69.
void BM_CpuGroupForeheadParsing720p(benchmark::State& state) {
  const int faces = static_cast<int>(state.range(0));
  const int workers = static_cast<int>(state.range(1));
  const cv::Mat frame = Frame();
  LVAI::ThreadPool pool;
  if (workers > 1) pool.resize(workers, "lv-cpu-bench");
  LVAI::ModelRegistry registry;
  LVAI::OptionsInternal options;
  options.lowPrecision = false;
  options.faceModelType = 34;
  options.enableForehead = true;
  options.enableFaceParsing = true;
  options.workerCount = workers;
  options.threadPool = workers > 1 ? &pool : nullptr;
  LVAI::FaceAlignmentGroup group;
  if (frame.empty() || !AddCacheModels(registry, {34, 68, 69}) || group.init(options, registry) != 0 ||
      group.maxWorkers() == 0) {
    state.SkipWithError("no models 34, 68 and 69 in the cache, or no sample photo");
    return;
  }
  const LVAI::Image image = ToImage(frame);
  LVAI::FaceFeaturesInternal features = Faces(faces);
  group.detect(image, features, options);
  if (!Refined(features, static_cast<std::size_t>(faces))) {
    state.SkipWithError("the faces were not refined");
    return;
  }
  for (auto _ : state) {
    group.detect(image, features, options);
    benchmark::DoNotOptimize(features.faces.data());
  }
  state.counters["faces"] = double(features.faces.size());
  state.counters["parsed"] = Parsed(features);
  state.counters["workers"] = double(group.WorkerLoops(options, features.faces.size()));
}

// The CPU face parser on one face aligned by network 34.
void BM_FaceParsingCpuOneFace720p(benchmark::State& state) {
  const cv::Mat frame = Frame();
  LVAI::ModelRegistry registry;
  LVAI::OptionsInternal options;
  options.lowPrecision = false;
  LVAI::FaceAlignmentor alignment(34);
  LVAI::FaceParsingDetector parser;
  if (frame.empty() || !AddCacheModels(registry, {34, 69}) || alignment.init(options, registry) != 0 ||
      parser.init(options, registry) != 0 || parser.concurrency() == 0) {
    state.SkipWithError("no models 34 and 69 in the cache, or no sample photo");
    return;
  }
  const LVAI::Image image = ToImage(frame);
  LVAI::FaceInternal face = Faces(1).faces[0];
  alignment.detectFace(image, face, options);
  alignment.detectFace(image, face, options);
  parser.detectFace(image, face, options);
  if (face.landmarks.rows() != 142 || !face.faceParsing || face.faceParsing->images.size() != 7) {
    state.SkipWithError("the face was not aligned and parsed");
    return;
  }
  for (auto _ : state) {
    parser.detectFace(image, face, options);
    benchmark::DoNotOptimize(face.faceParsing.get());
  }
  state.counters["target_ms"] = 20.0;
}

// The accelerator face parser (73 on the test runtime) on one face aligned by network 34, its
// three phases one after another: the counters give each phase's share of a run in ms.
void BM_FaceParsingAcceleratorPhasesOneFace720p(benchmark::State& state) {
  const cv::Mat frame = Frame();
  LVAI::ModelRegistry registry;
  LVAI::OptionsInternal options;
  options.lowPrecision = false;
  options.acceleratorWorkerCount = 1;
  LVAI::FaceAlignmentor alignment(34);
  LVAI::FaceParsingV2Detector parser;
  if (frame.empty() || !AddCacheModels(registry, {34, 73}) || alignment.init(options, registry) != 0 ||
      parser.init(options, registry) != 0 || parser.engine(0) == nullptr) {
    state.SkipWithError("no models 34 and 73 in the cache, no sample photo, or no engine");
    return;
  }
  const LVAI::Image image = ToImage(frame);
  LVAI::FaceInternal face = Faces(1).faces[0];
  alignment.detectFace(image, face, options);
  alignment.detectFace(image, face, options);
  parser.EnsureCount(1);
  parser.Get(0);
  const auto run = [&](double* phases) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point t0 = Clock::now();
    parser.prepareFace(image, face, options, 0);
    const Clock::time_point t1 = Clock::now();
    parser.detectFaceOnWorker(image, face, options, 0);
    const Clock::time_point t2 = Clock::now();
    parser.finishFace(image, face, options, 0);
    const Clock::time_point t3 = Clock::now();
    phases[0] += std::chrono::duration<double, std::milli>(t1 - t0).count();
    phases[1] += std::chrono::duration<double, std::milli>(t2 - t1).count();
    phases[2] += std::chrono::duration<double, std::milli>(t3 - t2).count();
  };
  double phases[3] = {0.0, 0.0, 0.0};
  run(phases);
  if (face.landmarks.rows() != 142 || !face.faceParsing || face.faceParsing->images.size() != 7) {
    state.SkipWithError("the face was not aligned and parsed: is testlib on LD_LIBRARY_PATH?");
    return;
  }
  phases[0] = phases[1] = phases[2] = 0.0;
  for (auto _ : state) {
    run(phases);
    benchmark::DoNotOptimize(face.faceParsing.get());
  }
  const double n = double(state.iterations());
  state.counters["crop_ms"] = phases[0] / n;
  state.counters["network_ms"] = phases[1] / n;
  state.counters["maps_ms"] = phases[2] / n;
}

BENCHMARK(BM_AggregatorForeheadParsing720p)
    ->Args({1, 1, 1})
    ->Args({1, 4, 1})
    ->Args({3, 3, 1})
    ->Args({3, 6, 1})
    ->Args({1, 1, 0})
    ->Args({3, 3, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_CpuGroupForeheadParsing720p)
    ->Args({1, 1})
    ->Args({1, 4})
    ->Args({3, 3})
    ->Args({3, 6})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_FaceParsingCpuOneFace720p)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FaceParsingAcceleratorPhasesOneFace720p)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
