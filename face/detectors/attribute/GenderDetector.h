#pragma once
// The gender classifiers on model 101: a network gives the scores (female, male), stored under
// keys 4 and 3 by the gender vote. The three differ in how they crop and feed the face.

#include <string>

#include "face/detectors/attribute/AttributeClassifiers.h"

namespace LVAI {

// A 146 x 146 RGB crop, (x - 127.5) / 128, of the face's 15 key points fitted to the reference
// shape's.
class GenderDetector : public GenderClassifier<101> {
 public:
  GenderDetector();
  ~GenderDetector() override;

  std::string name() const override { return "GenderDetector"; }
  bool cropTransform(const FaceInternal& face, SimilarityMatrix& transform) const override;
};

// A 146 x 146 BGR crop (samples / 255) of the head box, turned upright by the face's roll and
// scaled so that its longer side spans 116.8 pixels about the centre (73, 73); an unestimated
// (NaN) roll counts as 0.
class GenderDetectorV2 : public GenderClassifier<101> {
 public:
  GenderDetectorV2();
  ~GenderDetectorV2() override;

  std::string name() const override { return "GenderDetectorV2"; }
  bool cropTransform(const FaceInternal& face, SimilarityMatrix& transform) const override;
};

// A 146 x 146 BGR crop (samples / 255) of the face fitted to the Lite shape and centred
// horizontally; faces of 130 points are fitted to its 130-point version.
class GenderDetectorLite : public GenderClassifier<101> {
 public:
  GenderDetectorLite();
  ~GenderDetectorLite() override;

  std::string name() const override { return "GenderDetectorLite"; }
  bool cropTransform(const FaceInternal& face, SimilarityMatrix& transform) const override;

  // 142 x 2 in the 146 x 146 canvas, and its rows in the 130-point layout.
  static const PointMatrix& liteShape();
  static const PointMatrix& liteShape130();
};

}  // namespace LVAI
