#pragma once
// The age classifiers: a face's age in whole years, 0 to 80, from a network on a crop aligned
// to a reference shape, handed to the age vote.

#include <string>

#include "face/detectors/attribute/AttributeClassifiers.h"

namespace LVAI {

// Model 97 on a 146 x 146 BGR crop (samples / 255) that holds the whole reference face shape
// within margins of 0.4 (sides), 0.55 (top) and 0.25 (bottom).
class AgeDetector : public AgeClassifier<97> {
 public:
  AgeDetector();
  ~AgeDetector() override;

  std::string name() const override { return "AgeDetector"; }
  bool cropTransform(const FaceInternal& face, SimilarityMatrix& transform) const override;
};

// Model 98 on a 256 x 256 BGR crop (samples / 255): the face fitted to its own 142-point shape
// in a 768 x 768 canvas, brought to the crop by a third and zoomed by 1.15 about its centre.
class AgeDetectorXLarge : public AgeClassifier<98> {
 public:
  AgeDetectorXLarge();
  ~AgeDetectorXLarge() override;

  std::string name() const override { return "AgeDetectorXLarge"; }
  bool cropTransform(const FaceInternal& face, SimilarityMatrix& transform) const override;

  // 142 x 2 in the 768 x 768 canvas; the 12 points the 130-point table lacks are
  // interpolated between their neighbours.
  const PointMatrix& referenceShape() const { return m_referenceShape; }

 private:
  PointMatrix m_referenceShape;
};

}  // namespace LVAI
