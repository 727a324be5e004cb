#include "face/detectors/quality/FaceQualityDetector.h"

#include "core/LandmarkSelection.h"
#include "core/LvaiError.h"
#include "face/detectors/attribute/AttributeClassifiers.h"
#include "face/geometry/LandmarkConversion.h"
#include "face/geometry/SimilarityTransform.h"

namespace LVAI {

namespace {

// The crop's samples go to the network as they are.
constexpr ClassifierInput kQualityInput{FaceQualityDetector::kCropSide, BGR, 0.0f, 1.0f};

}  // namespace

FaceQualityDetector::FaceQualityDetector() = default;

FaceQualityDetector::~FaceQualityDetector() = default;

const PointMatrix& FaceQualityDetector::referencePoints() {
  static const PointMatrix points =
      PointsToCrop(selectLandmarks(MeanFace142(), kLandmarkIndex15), kCropSide, kCropSide, 0.25f,
                   0.25f, 0.25f, 0.25f);
  return points;
}

void FaceQualityDetector::detect(const Image& image, FaceFeaturesInternal& features,
                                 const OptionsInternal& options) {
  for (FaceInternal& face : features.faces) detectFace(image, face, options);
}

void FaceQualityDetector::detectFace(const Image& image, FaceInternal& face,
                                     const OptionsInternal&) {
  const PointMatrix& landmarks = face.landmarks;
  if (landmarks.rows() == 0 || landmarks.cols() != 2) {
    logError("%s:%d detect failed!", "detectFace", __LINE__);
    return;
  }
  // Only the landmark layouts that hold the 15 key points can be fitted.
  bool ok = false;
  const SimilarityMatrix transform = estimateSimilarityTransform(landmarks, referencePoints(), ok);
  if (!ok) {
    logError("%s:%d detect failed!", "detectFace", __LINE__);
    return;
  }
  if (!m_pNet || image.empty()) return;
  Tensor output;
  if (!classifyOnFirstSession(*m_pNet, kInputId, kOutputId, image, transform, kQualityInput,
                              output)) {
    return;
  }
  // A run that gave fewer than the three scores stores none of them.
  if (!outputHolds(output, 3)) {
    logError("%s:%d output %u holds %d values, not 3", "detectFace", __LINE__, kOutputId,
             output.data == nullptr ? 0 : output.count);
    return;
  }
  face.attributes[kScore80] = output.data[1];
  face.attributes[kScore81] = output.data[0];
  face.attributes[kScore82] = output.data[2];
}

}  // namespace LVAI
