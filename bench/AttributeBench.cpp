// The attribute classifiers and the identity detector on the cache's FaceRes networks (models
// 97 to 102 and 113) and the attribute gate and votes, on the Grace Hopper photo with the alignmentor's 142 points
// (model 34, from dlib's box).
//
//   taskset -c 0-7 build/<dir>/bench/lv_attribute_bench
//
// One face through each classifier and the identity detector (target: 25 ms each), and the gate and the age and gender
// votes on 10 tracked faces with voting and the quality check on (target: 0.1 ms for the ten).

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "face/AttributeVote.h"
#include "face/detectors/alignment/FaceAlignmentor.h"
#include "face/detectors/attribute/AgeDetector.h"
#include "face/detectors/attribute/AgeDivideDetector.h"
#include "face/detectors/attribute/FaceIdentityDetector.h"
#include "face/detectors/attribute/GenderDetector.h"
#include "face/geometry/LandmarkConversion.h"
#include "face/options/OptionsInternal.h"

namespace {

// dlib's box of the face on the 512 x 512 photo.
constexpr float kBox[4] = {161.0f, 113.0f, 215.0f, 215.0f};

struct Photo {
  LVAI::Image image;
  LVAI::FaceInternal face;  // box and 142 landmarks
};

std::string ModelPath(int file) {
  return std::string(LV_MODEL_CACHE_DIR) + "/resources/model/" + std::to_string(file);
}

// The photo and its face, aligned once; null when the photo or model 34 is missing.
const Photo* GetPhoto() {
  static const std::unique_ptr<Photo> photo = [] {
    const cv::Mat bgr = cv::imread(std::string(LV_SAMPLE_DIR) + "/grace_hopper_512x512.jpg");
    if (bgr.empty()) return std::unique_ptr<Photo>();
    auto p = std::make_unique<Photo>();
    p->image = LVAI::Image(bgr.cols, bgr.rows, LVAI::BGR, 1);
    for (int y = 0; y < bgr.rows; ++y)
      std::memcpy(p->image.plane0 + int64_t(y) * p->image.stride0, bgr.ptr(y), size_t(bgr.cols) * 3);
    LVAI::ModelRegistry registry;
    const std::string path = ModelPath(34);
    LVAI::OptionsInternal options;
    options.lowPrecision = false;
    LVAI::FaceAlignmentor alignmentor(34);
    if (registry.appendFilePath(34, path.c_str(), path.size()) != 0 ||
        alignmentor.init(options, registry) != 0 || alignmentor.concurrency() == 0)
      return std::unique_ptr<Photo>();
    p->face.faceBox() = {kBox[0], kBox[1], kBox[2], kBox[3]};
    p->face.processFlags() = 1;
    alignmentor.detectFace(p->image, p->face, options);
    alignmentor.detectFace(p->image, p->face, options);
    if (p->face.landmarks.rows() != 142) return std::unique_ptr<Photo>();
    return p;
  }();
  return photo.get();
}

// One classifier on one cache file under the model id it opens, one face per iteration; the
// argument is the network's thread count.
template <class D>
void Classify(benchmark::State& state, int32_t modelId, int file, uint32_t key) {
  const Photo* photo = GetPhoto();
  LVAI::ModelRegistry registry;
  const std::string path = ModelPath(file);
  LVAI::OptionsInternal options;
  options.numThreads = int32_t(state.range(0));
  D detector;
  if (photo == nullptr || registry.appendFilePath(modelId, path.c_str(), path.size()) != 0 ||
      detector.init(options, registry) != 0) {
    state.SkipWithError("the photo, model 34 or the classifier's model is missing from the cache");
    return;
  }
  LVAI::FaceInternal face = photo->face;
  detector.detectFace(photo->image, face, options);
  if (face.attributes.count(key) == 0) {
    state.SkipWithError("the classifier stored nothing");
    return;
  }
  for (auto _ : state) {
    detector.detectFace(photo->image, face, options);
    benchmark::DoNotOptimize(face.attributes);
  }
}

void BM_AgeDetector(benchmark::State& state) { Classify<LVAI::AgeDetector>(state, 97, 97, 0); }
void BM_AgeDetectorXLarge(benchmark::State& state) {
  Classify<LVAI::AgeDetectorXLarge>(state, 98, 98, 0);
}
void BM_AgeDivideDetector(benchmark::State& state) {
  Classify<LVAI::AgeDivideDetector>(state, 99, 99, 1);
}
void BM_GenderDetector(benchmark::State& state) {
  Classify<LVAI::GenderDetector>(state, 101, 100, 3);
}
void BM_GenderDetectorV2(benchmark::State& state) {
  Classify<LVAI::GenderDetectorV2>(state, 101, 101, 3);
}
void BM_GenderDetectorLite(benchmark::State& state) {
  Classify<LVAI::GenderDetectorLite>(state, 101, 102, 3);
}

BENCHMARK(BM_AgeDetector)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AgeDetectorXLarge)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AgeDivideDetector)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GenderDetector)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GenderDetectorV2)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GenderDetectorLite)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

// The identity detector on the face's 130-point rows (those the 130 -> 142 conversion copies).
void BM_FaceIdentityDetector(benchmark::State& state) {
  const Photo* photo = GetPhoto();
  LVAI::ModelRegistry registry;
  const std::string path = ModelPath(113);
  LVAI::OptionsInternal options;
  LVAI::FaceIdentityDetector detector;
  if (photo == nullptr || registry.appendFilePath(113, path.c_str(), path.size()) != 0 ||
      detector.init(options, registry) != 0) {
    state.SkipWithError("the photo, model 34 or model 113 is missing from the cache");
    return;
  }
  LVAI::FaceInternal face;
  const std::vector<int32_t>& source = LVAI::GetLandmarkConversions().m_convFace.m_vecSourceIndex;
  face.landmarks = LVAI::PointMatrix::Zero(130, 2);
  for (size_t row = 0; row < source.size(); ++row)
    if (source[row] >= 0 && source[row] < 130)
      face.landmarks.row(source[row]) = photo->face.landmarks.row(Eigen::Index(row));
  face.identity = std::make_shared<LVAI::IdentityRecord>();
  detector.detectFace(photo->image, face, options);
  if (face.identity->embeddingValid != 1) {
    state.SkipWithError("the identity detector stored no embedding");
    return;
  }
  for (auto _ : state) {
    detector.detectFace(photo->image, face, options);
    benchmark::DoNotOptimize(face.identity->embedding.data());
  }
}

BENCHMARK(BM_FaceIdentityDetector)->Unit(benchmark::kMillisecond);

// Ten tracked faces, each on its first classification of a new track: the gate and the age
// vote for model 97, then the gate with the full gender quality check and the gender vote.
void BM_GateAndVoteTenFaces(benchmark::State& state) {
  const Photo* photo = GetPhoto();
  if (photo == nullptr) {
    state.SkipWithError("the photo or model 34 is missing from the cache");
    return;
  }
  LVAI::OptionsInternal options;
  options.trackingMode = true;
  options.attributeVoting = true;
  options.attributeQualityCheck = true;
  std::vector<LVAI::FaceInternal> faces(10, photo->face);
  for (LVAI::FaceInternal& f : faces) f.trackFrameCount = 10;
  int64_t admitted = 0;
  for (auto _ : state) {
    for (LVAI::FaceInternal& f : faces) {
      f.attributeVotes.clear();
      f.attributeDone.clear();
      f.attributeHistory.clear();
      if (LVAI::attributeGate(photo->image, f, options, 97)) {
        LVAI::ageVote(f, options, 97, 58.0f);
        ++admitted;
      }
      if (LVAI::attributeGate(photo->image, f, options, LVAI::kGenderModelId)) {
        LVAI::genderVote(f, options, LVAI::kGenderModelId, 0.2f, 0.8f);
        ++admitted;
      }
    }
    benchmark::ClobberMemory();
  }
  if (admitted != 20 * int64_t(state.iterations()))
    state.SkipWithError("the gate refused a face that should pass");
}

BENCHMARK(BM_GateAndVoteTenFaces)->Unit(benchmark::kMicrosecond);

}  // namespace
