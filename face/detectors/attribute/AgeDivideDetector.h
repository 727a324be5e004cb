#pragma once
// The age-division classifier of model 99: P(age < 18) and P(age >= 18) of each face, stored
// under keys 1 and 2 as they come, without a vote.

#include <cstdint>
#include <string>

#include "face/detectors/attribute/AttributeClassifiers.h"

namespace LVAI {

// A 146 x 146 BGR crop, (x - 127.5) / 128, of the face's 15 key points fitted to the reference
// shape's, on one instance.
class AgeDivideDetector : public ModelClassifierBase<99> {
 public:
  AgeDivideDetector();
  ~AgeDivideDetector() override;

  void detect(const Image& image, FaceFeaturesInternal& features,
              const OptionsInternal& options) override;
  // "detect failed!" for a face without a two-column landmark matrix; otherwise the two
  // scores replace keys 1 and 2 and the face's result for model 99 is final.
  void detectFace(const Image& image, FaceInternal& face, const OptionsInternal& options) override;
  std::string name() const override { return std::string(); }

  int32_t modelId() const { return m_nModelId; }
  const ClassifierInput& input() const;
  bool cropTransform(const FaceInternal& face, SimilarityMatrix& transform) const;

 private:
  int32_t m_nModelId = 99;
};

}  // namespace LVAI
