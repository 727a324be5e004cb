#include "face/detectors/attribute/GenderDetector.h"

#include <algorithm>
#include <cmath>

#include "core/LandmarkSelection.h"
#include "face/geometry/LandmarkConversion.h"
#include "face/geometry/LandmarkGeometry.h"

namespace LVAI {

namespace {

constexpr ClassifierInput kGenderInput{146, RGB, 127.5f, 1.0f / 128.0f};
constexpr ClassifierInput kGenderV2Input{146, BGR, 0.0f, 1.0f / 255.0f};
constexpr ClassifierInput kGenderLiteInput{146, BGR, 0.0f, 1.0f / 255.0f};

// The head box's longer side in the V2 crop, and the crop's centre.
constexpr float kHeadSpan = 116.8f;
constexpr float kV2Centre = 73.0f;

// The first three points of the Lite shape, as the network was trained on them.
constexpr float kLiteAnchors[3][2] = {
    {25.1939f, 33.0331f}, {32.7606f, 24.8601f}, {42.8022f, 23.1218f}};

// Row k of the 130-point version is row kLite130Rows[k] of the Lite shape.
constexpr int32_t kLite130Rows[] = {
    109, 110, 111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125,
    126, 127, 128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 0,
    1,   2,   3,   4,   5,   6,   7,   8,   13,  12,  11,  10,  9,   17,  16,  15,  14,
    18,  19,  20,  21,  22,  23,  24,  25,  35,  26,  40,  39,  38,  37,  36,  43,  42,
    41,  53,  44,  54,  55,  56,  57,  59,  62,  63,  64,  65,  58,  72,  71,  70,  69,
    66,  73,  75,  77,  78,  79,  81,  83,  85,  87,  89,  91,  93,  95,  96,  98,  100,
    101, 102, 104, 106, 97,  99,  105, 103, 74,  76,  80,  82,  27,  31,  49,  45,  28,
    29,  30,  32,  33,  34,  48,  47,  46,  52,  51,  50};
static_assert(sizeof(kLite130Rows) / sizeof(kLite130Rows[0]) == 130, "one row per point");

// The reference face shape placed in the canvas by the similarity that best carries its first
// three points onto the anchors, which are then kept exactly.
PointMatrix BuildLiteShape() {
  const PointMatrix& reference = referenceFaceShape();
  PointMatrix anchors(3, 2);
  for (int r = 0; r < 3; ++r) anchors.row(r) << kLiteAnchors[r][0], kLiteAnchors[r][1];
  const PointMatrix first = reference.topRows(3);
  PointMatrix shape = TransformPoints(reference, estimateSimilarityTransform(first, anchors));
  shape.topRows(3) = anchors;
  return shape;
}

}  // namespace

GenderDetector::GenderDetector()
    : GenderClassifier<101>(101, 3070435246u, 781095897u, kGenderInput) {}

GenderDetector::~GenderDetector() = default;

bool GenderDetector::cropTransform(const FaceInternal& face, SimilarityMatrix& transform) const {
  bool ok = false;
  transform = estimateSimilarityTransform(face.landmarks, classifierKeyPointShape(), ok);
  return ok;
}

GenderDetectorV2::GenderDetectorV2()
    : GenderClassifier<101>(101, 3071265413u, 2294125226u, kGenderV2Input) {}

GenderDetectorV2::~GenderDetectorV2() = default;

bool GenderDetectorV2::cropTransform(const FaceInternal& face,
                                     SimilarityMatrix& transform) const {
  const Eigen::Index rows = std::min<Eigen::Index>(referenceFaceShape().rows(), face.landmarks.rows());
  if (rows < 1 || face.landmarks.cols() < 2) return false;
  // A roll that was never estimated is taken as upright.
  const float r = std::isnan(face.roll) ? 0.0f : face.roll;
  const Box4f box = headBoxFromLandmarks(face.landmarks, static_cast<std::size_t>(rows), r);
  const float s = kHeadSpan / std::max(box[2], box[3]);
  const float cx = box[0] + box[2] / 2.0f;
  const float cy = box[1] + box[3] / 2.0f;
  const float c = std::cos(r);
  const float n = std::sin(r);
  transform << s * c, s * n, kV2Centre - s * (c * cx + n * cy),
               -s * n, s * c, kV2Centre - s * (-n * cx + c * cy);
  return true;
}

GenderDetectorLite::GenderDetectorLite()
    : GenderClassifier<101>(101, 3070435246u, 3605219564u, kGenderLiteInput) {}

GenderDetectorLite::~GenderDetectorLite() = default;

const PointMatrix& GenderDetectorLite::liteShape() {
  static const PointMatrix shape = BuildLiteShape();
  return shape;
}

const PointMatrix& GenderDetectorLite::liteShape130() {
  static const PointMatrix shape = selectLandmarks(liteShape(), kLite130Rows, 130);
  return shape;
}

bool GenderDetectorLite::cropTransform(const FaceInternal& face,
                                       SimilarityMatrix& transform) const {
  const PointMatrix& shape = face.landmarks.rows() == 130 ? liteShape130() : liteShape();
  // Pairs the estimate cannot make are reported by it, and give no crop.
  bool ok = false;
  estimateSimilarityTransform(face.landmarks, shape, ok);
  if (!ok) return false;
  transform = centredSimilarity(face.landmarks, shape, 146, 146, true, false);
  return true;
}

}  // namespace LVAI
