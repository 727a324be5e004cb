/*
 * Scores each face with a two-output network and writes both values straight into its attributes.
 * A face passes the landmark checks, the fit to the key-point shape and the run on the first
 * session in turn, and a failure at any step leaves its attributes and done flag untouched.
 */
#include "face/detectors/attribute/AgeDivideDetector.h"

#include "core/LvaiError.h"

namespace LVAI {

namespace {

constexpr ClassifierInput kAgeDivideInput{146, BGR, 127.5f, 1.0f / 128.0f};
constexpr uint32_t kInputId = 3070435246u;
constexpr uint32_t kOutputId = 489308406u;

}  // namespace

AgeDivideDetector::AgeDivideDetector() = default;

AgeDivideDetector::~AgeDivideDetector() = default;

const ClassifierInput& AgeDivideDetector::input() const { return kAgeDivideInput; }

void AgeDivideDetector::detect(const Image& image, FaceFeaturesInternal& features,
                               const OptionsInternal& options) {
  for (FaceInternal& face : features.faces) detectFace(image, face, options);
}

bool AgeDivideDetector::cropTransform(const FaceInternal& face,
                                      SimilarityMatrix& transform) const {
  bool ok = false;
  transform = estimateSimilarityTransform(face.landmarks, classifierKeyPointShape(), ok);
  return ok;
}

void AgeDivideDetector::detectFace(const Image& image, FaceInternal& face,
                                   const OptionsInternal&) {
  if (face.landmarks.rows() == 0 || face.landmarks.cols() != 2) {
    logError("detect failed!");
    return;
  }
  // The landmark test above comes first, so a face without points is logged even when there is no
  // network.
  if (!m_pNet || image.empty() || !landmarksUsable(face)) return;
  SimilarityMatrix transform;
  if (!cropTransform(face, transform)) return;
  Tensor output;
  if (!classifyOnFirstSession(*m_pNet, kInputId, kOutputId, image, transform, kAgeDivideInput,
                              output) ||
      !outputHolds(output, 2)) {
    return;
  }
  face.attributes[kAttributeAgeDivide1] = output.data[0];
  face.attributes[kAttributeAgeDivide2] = output.data[1];
  // Set only after both scores are stored, so a face that failed is not marked as done.
  face.attributeDone[m_nModelId] = true;
}

}  // namespace LVAI
