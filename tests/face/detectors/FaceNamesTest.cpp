// The face records, the reference shape, the detector base and the face geometry used under
// every other name their callers give them.
#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

#include "core/FaceFeaturesInternal.h"
#include "core/FaceTransforms.h"
#include "core/LandmarkSelection.h"
#include "face/detectors/Detector.h"
#include "face/detectors/FaceLoop.h"
#include "face/detectors/NetDetector.h"
#include "face/geometry/BoxTransforms.h"
#include "face/geometry/LandmarkConversion.h"
#include "face/geometry/LandmarkGeometry.h"
#include "face/geometry/Occluders.h"
#include "face/geometry/SimilarityTransform.h"
#include "face/net/ModelRegistry.h"
#include "face/options/OptionsInternal.h"
#include "face/thread/ThreadPool.h"

namespace {

static_assert(std::is_same<LVAI::FaceInfo, LVAI::FaceInternal>::value, "");
static_assert(std::is_same<LVAI::NetOverride, LVAI::ModelOverride>::value, "");
static_assert(std::is_same<LVAI::DataBuffer, LVAI::ModelEntry>::value, "");
static_assert(std::is_abstract<LVAI::NetDetector<98>>::value, "");
static_assert(std::is_abstract<LVAI::NetDetector<116>>::value, "");
static_assert(LVAI::NetDetector<116>::kModelId == 116, "");

template <int32_t M>
class Concrete : public LVAI::NetDetector<M> {
 public:
  void detect(const LVAI::Image&, LVAI::FaceFeaturesInternal&,
              const LVAI::OptionsInternal&) override {}
  void detectFace(const LVAI::Image&, LVAI::FaceInternal&, const LVAI::OptionsInternal&) override {
  }
  std::string name() const override { return "concrete"; }
};

LVAI::PointMatrix Points(int rows, float shift) {
  LVAI::PointMatrix p(rows, 2);
  for (int r = 0; r < rows; ++r) p.row(r) << r * 1.5f + shift, (r % 7) * 2.0f - shift;
  return p;
}

TEST(FaceNames, RecordAndShapeNames) {
  LVAI::FaceInfo face;
  face.faceBox() = {1, 2, 3, 4};
  face.squareBox() = {5, 6, 7, 8};
  face.rollRadian() = 0.5f;
  face.pitchRadian() = 0.25f;
  face.yawRadian() = 0.125f;
  face.faceId() = 9;
  face.processFlags() = 3;
  face.attributeStatus()[83] = true;
  face.qualityLevel() = 2;
  face.landmarkAccuracyType() = 33;
  face.foreheadLandmarks() = Points(3, 0);
  face.pendingLandmarks() = Points(2, 0);
  face.mouthRefinePoints() = Points(4, 0);
  face.eyeRefinePoints0() = Points(5, 0);
  face.eyeRefinePoints1() = Points(6, 0);
  face.alignedCropAffine() = {1, 0, 0, 0, 1, 0};
  face.keptCropInverse() = {2, 0, 0, 0, 2, 0};
  face.mouthMaskAffine() = {3, 0, 0, 0, 3, 0};
  EXPECT_EQ(face.box, (LVAI::Box4f{1, 2, 3, 4}));
  EXPECT_EQ(face.keyPointBox, (LVAI::Box4f{5, 6, 7, 8}));
  EXPECT_EQ(face.roll, 0.5f);
  EXPECT_EQ(face.id, 9);
  EXPECT_EQ(face.stageFlags, 3);
  EXPECT_TRUE(face.attributeDone.at(83));
  EXPECT_EQ(face.attributeState, 2);
  EXPECT_EQ(face.pointSets[LVAI::kForeheadPointSet].rows(), 3);
  EXPECT_EQ(face.alternateLandmarks.rows(), 2);
  EXPECT_EQ(face.mouthPoints.rows(), 4);
  EXPECT_EQ(face.eyePoints[1].rows(), 6);
  EXPECT_EQ(face.cropTransform[0], 2.0f);
  EXPECT_EQ(&face.landmarkVisibility(), &face.visibility);
  EXPECT_EQ(&face.alignedCrop(), &face.alignedImage);
  EXPECT_EQ(&face.keptCrop(), &face.cropImage);
  EXPECT_EQ(&face.landmarkOutput(), &face.stateTensors[0]);
  EXPECT_EQ(&face.featureMap(), &face.stateTensors[1]);
  EXPECT_EQ(&LVAI::meanFaceTemplate142(), &LVAI::GetReferenceFaceShape());
  EXPECT_EQ(&LVAI::MeanFace142(), &LVAI::GetReferenceFaceShape());
  EXPECT_EQ(&LVAI::referenceFaceShape(), &LVAI::GetReferenceFaceShape());
  EXPECT_EQ(LVAI::referenceFaceShape().rows(), 142);
}

TEST(FaceNames, LoopAndDetectorNames) {
  std::vector<int> seen(4, 0);
  LVAI::ThreadPool::RunParallel(nullptr, [&](int32_t i) { seen[static_cast<size_t>(i)] += 1; }, 4);
  EXPECT_EQ(seen, (std::vector<int>{1, 1, 1, 1}));
  LVAI::FaceFeaturesInternal none;
  LVAI::RemoveDuplicateFaces(none, 0.5f);
  EXPECT_TRUE(none.faces.empty());

  LVAI::OptionsInternal options;
  options.numThreads = 3;
  LVAI::NetOverride entry;
  entry.numThreads = 4;
  options.setModelOverride(116, entry);
  EXPECT_EQ(LVAI::threadCount(options), 3);
  EXPECT_EQ(LVAI::threadCount(LVAI::netOverrides(options).at(116)), 4);
  Concrete<116> detector;
  Concrete<98> other;
  LVAI::Detector& base = detector;
  EXPECT_EQ(base.workerCount(), base.concurrency());
  base.waitWorker(0);
  EXPECT_EQ(base.name(), "concrete");
  EXPECT_EQ(other.netConfig().resizeMode, 6);
  EXPECT_EQ(LVAI::formatMessage("%d", 5), "5");
}

TEST(FaceNames, GeometryNames) {
  const LVAI::PointMatrix source = Points(15, 0.0f);
  const LVAI::PointMatrix destination = Points(15, 3.0f) * 2.0f;
  EXPECT_EQ(LVAI::EstimateSimilarity(source, destination),
            LVAI::estimateSimilarityTransform(source, destination));
  EXPECT_EQ(LVAI::PointsToCrop(source, 64, 48, 0.1f, 0.2f, 0.3f, 0.4f),
            LVAI::fitShapeToCanvas(source, 64, 48, 0.1f, 0.2f, 0.3f, 0.4f));
  EXPECT_EQ(LVAI::fitPointsInBox(source, int64_t{64}, int64_t{48}, 0.1f, 0.1f, 0.1f, 0.1f),
            LVAI::fitShapeToCanvas(source, 64, 48, 0.1f, 0.1f, 0.1f, 0.1f));
  EXPECT_EQ(LVAI::PointsBoundingBox(source), LVAI::pointsBoundingBox(source));
  EXPECT_EQ(LVAI::centredSimilarity(source, destination, 64, 64, true, false),
            LVAI::AlignAndCentre(source, destination, 64, 64, true, false));
  const LVAI::SimilarityMatrix m = LVAI::EstimateSimilarity(source, destination);
  EXPECT_EQ(LVAI::transformPoints(source, m), LVAI::TransformPoints(source, m));
  const LVAI::Affine6f crop = LVAI::boxCropTransform(64, 64, 10, 10, 30, 20, 0.3f, 0.1f, 0.1f, 0.1f, 0.1f);
  EXPECT_EQ(LVAI::invertAffine2x3(crop), LVAI::invertAffine(crop));
  EXPECT_EQ(LVAI::InvertAffine(crop), LVAI::invertAffine(crop));
  EXPECT_EQ(LVAI::InvertAffine(m), LVAI::invertAffine(m));
  EXPECT_EQ(LVAI::BoxToCropAffine(64, 64, 10, 10, 30, 20, 0.3f, 0.1f, 0.1f, 0.1f, 0.1f),
            LVAI::cropAffineFromBox(64, 64, 10, 10, 30, 20, 0.3f, 0.1f, 0.1f, 0.1f, 0.1f));
  EXPECT_EQ(LVAI::RectCenterSize({1, 2, 5, 7}), LVAI::cornersToRect({1, 2, 5, 7}));
  LVAI::FaceFeaturesInternal features;
  features.faces.resize(1);
  EXPECT_TRUE(LVAI::BuildOccluderPolygons(features, 0, m, 64).empty());
}

}  // namespace
