#pragma once
// The face quality network (model 115): three quality scores of a 120 x 120 crop of the face,
// stored in the face's attributes 80, 81 and 82.

#include <cstdint>
#include <string>

#include "face/detectors/NetDetector.h"

namespace LVAI {

class FaceQualityDetector : public NetDetector<115> {
 public:
  FaceQualityDetector();
  ~FaceQualityDetector() override;

  // Network tensors, by the decimal text of their unsigned ids.
  static constexpr uint32_t kInputId = 3597708705u;
  static constexpr uint32_t kOutputId = 211247000u;
  static constexpr int32_t kCropSide = 120;
  static constexpr uint32_t kScore80 = 80;
  static constexpr uint32_t kScore81 = 81;
  static constexpr uint32_t kScore82 = 82;

  // detectFace on every face in order.
  void detect(const Image& image, FaceFeaturesInternal& features,
              const OptionsInternal& options) override;
  // Fits the face's 15 key points to the reference points, runs the BGR crop (samples 0..255)
  // and stores output values 1, 0 and 2 under keys 80, 81 and 82. A face whose landmarks the
  // fit cannot use, a network that is missing or takes another input, and an output of fewer
  // than three values leave the face as it was.
  void detectFace(const Image& image, FaceInternal& face, const OptionsInternal& options) override;
  std::string name() const override { return std::string(); }

  // The mean face's 15 key points fitted into the crop with margins of 0.25 on every side.
  static const PointMatrix& referencePoints();
};

}  // namespace LVAI
