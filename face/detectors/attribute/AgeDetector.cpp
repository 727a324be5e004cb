/*
 * Supplies two age classifiers with their input formats, tensor ids and the transform that places
 * a face in the crop; the shared classifier base calls cropTransform and does the rest. The larger
 * one fits in a 768-pixel canvas and then shrinks and zooms the result.
 */
#include "face/detectors/attribute/AgeDetector.h"

#include "face/detectors/attribute/AlignedAttributeDetector.h"

namespace LVAI {

namespace {

constexpr ClassifierInput kAgeInput{146, BGR, 0.0f, 1.0f / 255.0f};
constexpr ClassifierInput kAgeXLargeInput{256, BGR, 0.0f, 1.0f / 255.0f};
constexpr float kXLargeZoom = 1.15f;
constexpr float kXLargeCentre = 128.0f;

// The aligned attribute detector's 130-point template on the 142-point layout.
const PointMatrix& XLargeShape() {
  // Built once, on first use; later detectors copy the stored shape.
  static const PointMatrix shape = AlignedAttributeDetector().mappedTemplate();
  return shape;
}

}  // namespace

AgeDetector::AgeDetector() : AgeClassifier<97>(97, 3070435246u, 781174338u, kAgeInput) {}

AgeDetector::~AgeDetector() = default;

bool AgeDetector::cropTransform(const FaceInternal& face, SimilarityMatrix& transform) const {
  bool ok = false;
  transform = estimateSimilarityTransform(face.landmarks, classifierCanvasShape(), ok);
  return ok;
}

AgeDetectorXLarge::AgeDetectorXLarge()
    : AgeClassifier<98>(98, 3071265413u, 2294125226u, kAgeXLargeInput),
      m_referenceShape(XLargeShape()) {}

AgeDetectorXLarge::~AgeDetectorXLarge() = default;

bool AgeDetectorXLarge::cropTransform(const FaceInternal& face,
                                      SimilarityMatrix& transform) const {
  bool ok = false;
  SimilarityMatrix m = estimateSimilarityTransform(face.landmarks, m_referenceShape, ok);
  if (!ok) return false;
  m /= 3.0f;
  for (int r = 0; r < 2; ++r) {
    m(r, 0) *= kXLargeZoom;
    m(r, 1) *= kXLargeZoom;
    // The centre stays put: canvas x 384 becomes 128 after the division by 3 and remains 128,
    // while 228 moves to 1.15 * 100 + 128 = 243.
    m(r, 2) = kXLargeZoom * (m(r, 2) - kXLargeCentre) + kXLargeCentre;
  }
  transform = m;
  return true;
}

}  // namespace LVAI
