// The exported FaceTracker and FaceDetector on the model cache's networks, called as an
// application calls them.
//
//   LV_MODEL_CACHE=build/h1/model-cache taskset -c 0-7 build/release/bench/lv_face_tracker_bench
//
// FaceTracker::detect along the synthetic sequence S1 (1280 x 720, one moving face) in BGR,
// RGBA and NV21: the inner box detector, landmark type 17, the forehead, 8 alignment threads,
// a detection every 15 frames, the tracker's own thread, no parsing or attributes. After 30
// warm-up frames every frame's time is kept: targets median <= 33.3 ms (30 fps) and
// p95 <= 50 ms. S2 (two faces) for information.
// FaceDetector::detect (the capture renderer's schedule: inner box detector, landmark type 17,
// box adjust type 2, then the shipped renderer configuration's face section: the forehead,
// the eye and mouth refiners, four faces) on 1280 x 720 frames of 1 to 4 copies of the face photo: target 60 ms for one
// face and 15 ms more for each further face.
//
// In a build without compiled-in models the detector takes the resources' model files (the
// cache's); the tracker, which takes compiled-in models only, gets the cache's files in their
// place through its factory, so both measure the same networks.

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Lucernova/FaceDetector.h"
#include "Lucernova/FaceTracker.h"
#include "effect/params/RendererConfig.h"
#include "face/impl/FaceTrackerImpl.h"
#include "make_sequence.h"

namespace {

using Lucernova::TestData::FaceSequence;
using Lucernova::TestData::SequenceKind;

constexpr int kWarmUpFrames = 30;

std::string CacheDir() {
  const char* dir = std::getenv("LV_MODEL_CACHE");
  return dir != nullptr && *dir != '\0' ? dir : LV_MODEL_CACHE_DIR;
}

// The cache's network files read into memory once, by file number, as the compiled-in
// models would be.
Lucernova::CompiledModelSource CacheModels() {
  auto files = std::make_shared<std::map<std::string, std::vector<char>>>();
  const std::string cache = CacheDir();
  return [files, cache](const char* number) {
    LVAI::EmbeddedModel model;
    auto it = files->find(number);
    if (it == files->end()) {
      std::ifstream in(cache + "/resources/model/" + number, std::ios::binary);
      if (!in) return model;
      it = files->emplace(number, std::vector<char>(std::istreambuf_iterator<char>(in), {})).first;
    }
    model.fileNumber = it->first.c_str();
    model.data = reinterpret_cast<const uint8_t*>(it->second.data());
    model.size = it->second.size();
    return model;
  };
}

void UseCacheModels() {
  static const bool installed = [] {
    const Lucernova::CompiledModelSource models = CacheModels();
    Lucernova::SetFaceTrackerFactory([models] {
      return std::make_unique<Lucernova::FaceTrackerImpl>(LVAI::DetectorCreator(), models);
    });
    return true;
  }();
  (void)installed;
}

enum Layout { kBGR, kRGBA, kNV21 };

// A BGR frame in one of the layouts a camera gives, in memory of its own.
class CameraFrame {
 public:
  Lucernova::Image View(const cv::Mat& bgr, Layout layout) {
    const int w = bgr.cols, h = bgr.rows;
    if (layout == kBGR) {
      bgr.copyTo(m_pixels);
      return Lucernova::Image::create_bgr(w, h, m_pixels.data, 1, int(m_pixels.step));
    }
    if (layout == kRGBA) {
      cv::cvtColor(bgr, m_pixels, cv::COLOR_BGR2RGBA);
      return Lucernova::Image::create_rgba(w, h, m_pixels.data, 1, int(m_pixels.step));
    }
    cv::Mat i420;
    cv::cvtColor(bgr, i420, cv::COLOR_BGR2YUV_I420);
    m_pixels.create(h * 3 / 2, w, CV_8UC1);
    std::copy(i420.data, i420.data + size_t(w) * h, m_pixels.data);
    const uint8_t* u = i420.data + size_t(w) * h;
    const uint8_t* v = u + size_t(w / 2) * (h / 2);
    uint8_t* vu = m_pixels.data + size_t(w) * h;
    for (size_t k = 0; k < size_t(w / 2) * (h / 2); ++k) {
      vu[2 * k] = v[k];
      vu[2 * k + 1] = u[k];
    }
    return Lucernova::Image::create_nv21(w, h, m_pixels.data, vu, 1, w, w);
  }

 private:
  cv::Mat m_pixels;
};

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const size_t index = std::min(values.size() - 1, size_t(fraction * double(values.size() - 1) + 0.5));
  return values[index];
}

// Median and p95 of the kept times (ms) as counters beside their targets.
void ReportTimes(benchmark::State& state, const std::vector<double>& ms, double medianTarget,
                 double p95Target) {
  state.counters["median_ms"] = Percentile(ms, 0.5);
  state.counters["p95_ms"] = Percentile(ms, 0.95);
  state.counters["max_ms"] = Percentile(ms, 1.0);
  if (medianTarget > 0.0) state.counters["target_median_ms"] = medianTarget;
  if (p95Target > 0.0) state.counters["target_p95_ms"] = p95Target;
}

void TrackerSchedule(Lucernova::FaceScheduleConfig& config) {
  config.setResourcePath((CacheDir() + "/resources").c_str())
      .setEnableInnerFD(true)
      .setFaceLandmarkType(Lucernova::ALG_ACC_TYPE_17)
      .setEnableForehead(true)
      .setFAThreadNum(8)
      .setFDIntervalFrames(15)
      .setEnableStandaloneThread(true)
      .setEnableFaceParsing(false)
      .setEnableGender(false)
      .setEnableAge(false)
      .setEnableAgeDivide(false);
}

// One iteration per frame after the warm-up; the frames go round the sequence in order.
void TrackSequence(benchmark::State& state, SequenceKind kind, Layout layout) {
  UseCacheModels();
  std::unique_ptr<FaceSequence> sequence;
  try {
    sequence = std::make_unique<FaceSequence>(kind, LV_SAMPLE_DIR);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  Lucernova::FaceTracker tracker;
  TrackerSchedule(tracker.getScheduleConfig());
  if (!tracker.initialize()) {
    state.SkipWithError("the tracker does not initialise on the model cache");
    return;
  }
  CameraFrame camera;
  Lucernova::FaceFeatures faces;
  int index = 0;
  for (; index < kWarmUpFrames; ++index) {
    tracker.detect(camera.View(sequence->Frame(index), layout), faces);
  }
  std::vector<double> ms;
  int64_t facesFound = 0;
  for (auto _ : state) {
    const Lucernova::Image image = camera.View(sequence->Frame(index % sequence->FrameCount()), layout);
    ++index;
    const auto start = std::chrono::steady_clock::now();
    const int result = tracker.detect(image, faces);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    if (result != 0) {
      state.SkipWithError("detect failed");
      break;
    }
    ms.push_back(seconds * 1e3);
    facesFound += int64_t(faces.getFaceCount());
  }
  ReportTimes(state, ms, kind == SequenceKind::S1 ? 33.3 : 0.0, kind == SequenceKind::S1 ? 50.0 : 0.0);
  state.counters["faces_per_frame"] = ms.empty() ? 0.0 : double(facesFound) / double(ms.size());
}

void BM_TrackerS1_BGR(benchmark::State& state) { TrackSequence(state, SequenceKind::S1, kBGR); }
void BM_TrackerS1_RGBA(benchmark::State& state) { TrackSequence(state, SequenceKind::S1, kRGBA); }
void BM_TrackerS1_NV21(benchmark::State& state) { TrackSequence(state, SequenceKind::S1, kNV21); }
void BM_TrackerS2_BGR(benchmark::State& state) { TrackSequence(state, SequenceKind::S2, kBGR); }

// The rest of the sequence after the warm-up: every frame once.
constexpr int kTimedFrames = FaceSequence::kFrames - kWarmUpFrames;
BENCHMARK(BM_TrackerS1_BGR)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kTimedFrames);
BENCHMARK(BM_TrackerS1_RGBA)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kTimedFrames);
BENCHMARK(BM_TrackerS1_NV21)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kTimedFrames);
BENCHMARK(BM_TrackerS2_BGR)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kTimedFrames);

constexpr int kTile = 320;
constexpr int kFrameWidth = 1280;
constexpr int kFrameHeight = 720;

// A 1280 x 720 frame of `copies` copies of the face photo scaled to kTile, side by side and
// centred; empty without the photo.
cv::Mat TiledFaces(int copies) {
  cv::Mat frame(kFrameHeight, kFrameWidth, CV_8UC3, cv::Scalar(90, 110, 130));
  const cv::Mat photo = cv::imread(std::string(LV_SAMPLE_DIR) + "/grace_hopper_512x512.jpg");
  if (photo.empty()) return cv::Mat();
  cv::Mat scaled;
  cv::resize(photo, scaled, cv::Size(kTile, kTile), 0, 0, cv::INTER_AREA);
  const int x0 = (kFrameWidth - copies * kTile) / 2;
  for (int k = 0; k < copies; ++k)
    scaled.copyTo(frame(cv::Rect(x0 + k * kTile, (kFrameHeight - kTile) / 2, kTile, kTile)));
  return frame;
}

// How much of the capture schedule runs: the box detector alone, then the landmarks, then
// the forehead, then all of it (the eye and mouth refiners too).
enum Stages { kBoxOnly, kLandmarks, kForehead, kCapture };

// Each frame analysed from scratch by the detector with `stages` of the capture schedule.
void DetectTiledFaces(benchmark::State& state, int copies, Stages stages) {
  const cv::Mat frame = TiledFaces(copies);
  if (frame.empty()) {
    state.SkipWithError("no sample photo");
    return;
  }
  Lucernova::FaceDetector detector;
  Lucernova::FaceScheduleConfig& schedule = detector.getScheduleConfig();
  schedule.setResourcePath((CacheDir() + "/resources").c_str())
      .setEnableInnerFD(true)
      .setFaceLandmarkType(Lucernova::ALG_ACC_TYPE_17)
      .setFaceboxAdjustType(static_cast<Lucernova::FACEBOX_ADJUST_TYPE>(2));
  Lucernova::RendererConfig renderer;
  renderer.SetCaptureMode(true);
  renderer.SetConfigPath(std::string(LV_RESOURCES_DIR) + "/render/Effect/renderer_capture.json");
  if (!renderer.LoadConfig() || !renderer.ApplyInitializeFaceConfig(schedule)) {
    state.SkipWithError("no renderer configuration");
    return;
  }
  if (stages < kCapture) schedule.setEnableEyeRobost(false).setEnableMouthRobost(false);
  if (stages < kForehead) schedule.setEnableForehead(false);
  if (stages < kLandmarks) schedule.setFaceLandmarkType(Lucernova::ALG_ACC_TYPE_NONE);
  if (!detector.initialize()) {
    state.SkipWithError("the detector does not initialise on the model cache");
    return;
  }
  CameraFrame camera;
  const Lucernova::Image image = camera.View(frame, kBGR);
  Lucernova::FaceFeatures faces;
  if (detector.detect(image, faces) != 0 || int(faces.getFaceCount()) != copies) {
    state.SkipWithError("the faces are not all found");
    return;
  }
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    detector.detect(image, faces);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    ms.push_back(seconds * 1e3);
  }
  ReportTimes(state, ms, stages == kCapture ? 60.0 + 15.0 * (copies - 1) : 0.0, 0.0);
  state.counters["faces"] = double(faces.getFaceCount());
}

// Faces 1 to 4 as the argument, the whole capture schedule.
void BM_DetectorTiledFaces(benchmark::State& state) {
  DetectTiledFaces(state, int(state.range(0)), kCapture);
}
BENCHMARK(BM_DetectorTiledFaces)->DenseRange(1, 4)->Unit(benchmark::kMillisecond)->UseManualTime();

// Where the detector's time goes: faces (1 or 4) and the stages run (0 box detector only,
// 1 landmarks, 2 forehead, 3 the whole capture schedule), for information.
void BM_DetectorStages(benchmark::State& state) {
  DetectTiledFaces(state, int(state.range(0)), static_cast<Stages>(state.range(1)));
}
BENCHMARK(BM_DetectorStages)
    ->ArgsProduct({{1, 4}, {kBoxOnly, kLandmarks, kForehead}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace
