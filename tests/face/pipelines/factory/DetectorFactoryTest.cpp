#include "face/pipelines/DetectorFactory.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "face/Face3DAlignmentor.h"
#include "face/detectors/alignment/CroppedFaceAlignmentor.h"
#include "face/detectors/alignment/FaceAlignmentor.h"
#include "face/detectors/alignment/FaceCropPreparer.h"
#include "face/detectors/attribute/AgeDetector.h"
#include "face/detectors/attribute/AgeDivideDetector.h"
#include "face/detectors/attribute/AlignedAttributeDetector.h"
#include "face/detectors/attribute/ExpressionDetector.h"
#include "face/detectors/attribute/FaceIdentityDetector.h"
#include "face/detectors/attribute/FrEncoder.h"
#include "face/detectors/attribute/GenderDetector.h"
#include "face/detectors/box/AcceleratedFaceBoxDetector.h"
#include "face/detectors/box/FaceBoxDetector.h"
#include "face/detectors/box/FaceBoxRedetector.h"
#include "face/detectors/landmark/AccelLandmarkDetector.h"
#include "face/detectors/landmark/CropLandmarkDetector.h"
#include "face/detectors/landmark/MaskedCropLandmarkDetector.h"
#include "face/detectors/npu/FaceAlignmentorsNPUThreadpool.h"
#include "face/detectors/parsing/FaceParsingDetector.h"
#include "face/detectors/parsing/FaceParsingV2Detector.h"
#include "face/detectors/refine/EyeAlignmentor.h"
#include "face/detectors/refine/FaceAlignmentGroup.h"
#include "face/detectors/refine/ForeheadAlignmentor.h"
#include "face/detectors/refine/MouthAlignmentor.h"
#include "face/detectors/refine/MouthNpuDetector.h"
#include "face/geometry/LandmarkConversion.h"
#include "face/pipelines/FaceTrackingAsync.h"
#include "face/pipelines/PiplineDetector.h"

namespace {

using LVAI::createDetector;
using LVAI::Detector;

// What the factory must make for one id: its exact class, its name text, and for the
// classifiers the model key it looks its network up under (-1: none checked).
struct FactoryRow {
  int id;
  std::type_index type;
  std::string name;
  int modelKey;
};

template <class T>
std::type_index Type() {
  return std::type_index(typeid(T));
}

// The model key a classifier holds, read through its own class.
int ModelKeyOf(const Detector& detector) {
  if (auto* d = dynamic_cast<const LVAI::AgeDetector*>(&detector)) return d->modelId();
  if (auto* d = dynamic_cast<const LVAI::AgeDetectorXLarge*>(&detector)) return d->modelId();
  if (auto* d = dynamic_cast<const LVAI::AgeDivideDetector*>(&detector)) return d->modelId();
  if (auto* d = dynamic_cast<const LVAI::GenderDetector*>(&detector)) return d->modelId();
  if (auto* d = dynamic_cast<const LVAI::GenderDetectorV2*>(&detector)) return d->modelId();
  if (auto* d = dynamic_cast<const LVAI::GenderDetectorLite*>(&detector)) return d->modelId();
  return -1;
}

const std::vector<FactoryRow>& Rows() {
  static const std::vector<FactoryRow> rows = {
      {1, Type<LVAI::FaceBoxKeyPointDetector>(), "PiplineDetector<Face Detector base yolo (OC), >",
       -1},
      {2, Type<LVAI::FaceBoxKeyPointDetectorXL>(),
       "PiplineDetector<Face X-Large Detector base yolo (OC), >", -1},
      {3, Type<LVAI::FaceBoxKeyPointDetector2XL>(),
       "PiplineDetector<Face 2X-Large Detector base yolo (OC), >", -1},
      {4, Type<LVAI::FaceBoxKeyPointDetector3XL>(),
       "PiplineDetector<Face 3X-Large Detector base yolo (OC V6), >", -1},
      {5, Type<LVAI::AcceleratedFaceBoxKeyPointDetector>(), "PiplineDetector<, >", -1},
      {6, Type<LVAI::FaceBoxDetector>(), "Face Detector base yolo (OC)", -1},
      {7, Type<LVAI::FaceBoxDetectorXL>(), "Face X-Large Detector base yolo (OC)", -1},
      {8, Type<LVAI::FaceBoxDetector2XL>(), "Face 2X-Large Detector base yolo (OC)", -1},
      {9, Type<LVAI::FaceBoxDetector3XL>(), "Face 3X-Large Detector base yolo (OC V6)", -1},
      {10, Type<LVAI::AcceleratedFaceBoxDetector>(), "", -1},
      {11, Type<LVAI::FaceBoxRedetector>(), "", -1},
      {12, Type<LVAI::CropLandmarkDetector>(), "", -1},
      {13, Type<LVAI::CropLandmarkDetector>(), "", -1},
      {14, Type<LVAI::MaskedCropLandmarkDetector>(), "", -1},
      {15, Type<LVAI::HeadBoxDetector>(), "human head detector ver 0.1", -1},
      {33, Type<LVAI::FaceAlignmentor>(), "", -1},
      {34, Type<LVAI::AccelLandmarkDetector>(), "", -1},
      {35, Type<LVAI::FaceAlignmentor>(), "", -1},
      {36, Type<LVAI::FaceAlignmentor>(), "", -1},
      {37, Type<LVAI::FaceCropPreparer>(), "", -1},
      {38, Type<LVAI::CroppedFaceAlignmentor>(), "", -1},
      {39, Type<LVAI::FaceAlignmentGroup>(), "", -1},
      {40, Type<LVAI::LandmarkAlignmentor>(), "", -1},
      {65, Type<LVAI::MouthAlignmentor>(), "", -1},
      {66, Type<LVAI::EyeAlignmentor>(), "", -1},
      {68, Type<LVAI::ForeheadAlignmentor>(), "", -1},
      {69, Type<LVAI::FaceParsingDetector>(), "", -1},
      {70, Type<LVAI::MouthNpuDetector>(), "", -1},
      {71, Type<LVAI::FaceParsingV2Detector>(), "fpv2", -1},
      {72, Type<LVAI::Face3DAlignmentor>(), "", -1},
      {97, Type<LVAI::AgeDetector>(), "AgeDetector", 97},
      {98, Type<LVAI::AgeDetectorXLarge>(), "AgeDetectorXLarge", 98},
      {99, Type<LVAI::AgeDivideDetector>(), "", 99},
      {100, Type<LVAI::GenderDetector>(), "GenderDetector", 101},
      {101, Type<LVAI::GenderDetectorV2>(), "GenderDetectorV2", 101},
      {102, Type<LVAI::GenderDetectorLite>(), "GenderDetectorLite", 101},
      {103, Type<LVAI::FaceTrackingAsync>(), "", -1},
      {104, Type<LVAI::ExpressionDetector>(), "ExpressionDetector", -1},
      {114, Type<LVAI::FaceIdentityDetector>(), "FaceIdentityDetector", -1},
      {115, Type<LVAI::FrEncoder>(), "FrEncoder", -1},
      {116, Type<LVAI::AlignedAttributeDetector>(), "", -1},
      {117, Type<LVAI::AlignedAttributeDetector>(), "", -1},
  };
  return rows;
}

TEST(DetectorFactoryTest, EveryIdOfTheTableBuildsItsClass) {
  ASSERT_FALSE(Rows().empty());
  for (const FactoryRow& row : Rows()) {
    SCOPED_TRACE("id " + std::to_string(row.id));
    std::unique_ptr<Detector> detector = createDetector(row.id, 0);
    ASSERT_NE(detector, nullptr);
    EXPECT_EQ(std::type_index(typeid(*detector)), row.type);
    EXPECT_EQ(detector->name(), row.name);
    if (row.modelKey >= 0) {
      EXPECT_EQ(ModelKeyOf(*detector), row.modelKey);
    }
  }
}

TEST(DetectorFactoryTest, IdsOutsideTheTableGiveNoDetector) {
  // Every gap of the table and both ends, the construction argument set or not.
  std::set<int> listed;
  for (const FactoryRow& row : Rows()) listed.insert(row.id);
  int checked = 0;
  for (int id = -2; id <= 130; ++id) {
    if (listed.count(id) != 0) continue;
    SCOPED_TRACE("id " + std::to_string(id));
    EXPECT_EQ(createDetector(id, 0), nullptr);
    EXPECT_EQ(createDetector(id, 7u), nullptr);
    ++checked;
  }
  EXPECT_GT(checked, 0);
  for (int id : {0, 16, 41, 67, 105, 118}) EXPECT_EQ(createDetector(id, 0), nullptr) << id;
}

TEST(DetectorFactoryTest, SharedClassesGiveDistinctObjects) {
  const std::unique_ptr<Detector> twelve = createDetector(12, 0);
  const std::unique_ptr<Detector> thirteen = createDetector(13, 0);
  ASSERT_NE(twelve, nullptr);
  ASSERT_NE(thirteen, nullptr);
  EXPECT_NE(twelve.get(), thirteen.get());
  EXPECT_EQ(typeid(*twelve), typeid(*thirteen));

  std::vector<std::unique_ptr<Detector>> landmarks;
  for (int id : {33, 35, 36}) landmarks.push_back(createDetector(id, 0));
  for (const auto& d : landmarks) ASSERT_NE(d, nullptr);
  EXPECT_EQ(typeid(*landmarks[0]), typeid(*landmarks[1]));
  EXPECT_EQ(typeid(*landmarks[0]), typeid(*landmarks[2]));
  EXPECT_NE(landmarks[0].get(), landmarks[1].get());
  // Each looks up the network of its own id.
  EXPECT_EQ(static_cast<LVAI::FaceAlignmentor&>(*landmarks[0]).modelId(), 33);
  EXPECT_EQ(static_cast<LVAI::FaceAlignmentor&>(*landmarks[1]).modelId(), 35);
  EXPECT_EQ(static_cast<LVAI::FaceAlignmentor&>(*landmarks[2]).modelId(), 36);
}

TEST(DetectorFactoryTest, ConstructorsOfTheAcceleratorDetectorsKeepTheirDefaults) {
  const std::unique_ptr<Detector> box = createDetector(10, 0);
  auto* accelerated = dynamic_cast<LVAI::AcceleratedFaceBoxDetector*>(box.get());
  ASSERT_NE(accelerated, nullptr);
  EXPECT_FALSE(accelerated->hasFrontObject());
  EXPECT_EQ(accelerated->concurrency(), 0u);

  const std::unique_ptr<Detector> aligner = createDetector(40, 0);
  auto* staged = dynamic_cast<LVAI::LandmarkAlignmentor*>(aligner.get());
  ASSERT_NE(staged, nullptr);
  EXPECT_EQ(staged->poolName(), "FaceAlignmentorsNPUThreadpool");
  EXPECT_EQ(staged->poolWorkerCount(), 0);
  EXPECT_EQ(staged->defaultAlignmentor(), nullptr);
  EXPECT_EQ(staged->landmarkNet(), nullptr);
  EXPECT_EQ(staged->face3DAlignmentor(), nullptr);
}

TEST(DetectorFactoryTest, AgeXLargeHoldsTheReferenceShapeOfItsCrop) {
  const std::unique_ptr<Detector> detector = createDetector(98, 0);
  auto* age = dynamic_cast<LVAI::AgeDetectorXLarge*>(detector.get());
  ASSERT_NE(age, nullptr);
  const LVAI::PointMatrix& shape = age->referenceShape();
  ASSERT_EQ(shape.rows(), 142);
  ASSERT_GE(shape.cols(), 2);
  // The first contour rows of the 130-point mean shape land where the 142-point remap puts
  // them: row i of the shape is row table[i] of the 130 points.
  const float first[5][2] = {{181.08096f, 310.93634f},
                             {179.14252f, 340.28043f},
                             {178.45486f, 369.6413f},
                             {180.02023f, 398.97372f},
                             {184.00165f, 428.07501f}};
  const std::vector<int32_t>& table = LVAI::GetLandmarkConversions().m_convFace.m_vecSourceIndex;
  ASSERT_EQ(table.size(), 142u);
  int found = 0;
  for (int i = 0; i < 142; ++i) {
    if (table[i] < 0 || table[i] > 4) continue;
    EXPECT_FLOAT_EQ(shape(i, 0), first[table[i]][0]) << i;
    EXPECT_FLOAT_EQ(shape(i, 1), first[table[i]][1]) << i;
    ++found;
  }
  EXPECT_EQ(found, 5);
  // Every point lies in the 768 x 768 canvas, so no row was left unwritten.
  for (int r = 0; r < shape.rows(); ++r) {
    EXPECT_TRUE(shape(r, 0) > 0.f && shape(r, 0) < 768.f) << r;
    EXPECT_TRUE(shape(r, 1) > 0.f && shape(r, 1) < 768.f) << r;
  }
  // The asynchronous tracker's own one holds the same shape, and so does a second one.
  const std::unique_ptr<Detector> tracker = createDetector(103, 0);
  auto* async = dynamic_cast<LVAI::FaceTrackingAsync*>(tracker.get());
  ASSERT_NE(async, nullptr);
  EXPECT_TRUE((async->ageDetectorXLarge().referenceShape().array() == shape.array()).all());
  const std::unique_ptr<Detector> again = createDetector(98, 0);
  EXPECT_TRUE(
      (static_cast<LVAI::AgeDetectorXLarge&>(*again).referenceShape().array() == shape.array())
          .all());
}

}  // namespace
