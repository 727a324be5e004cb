#pragma once
// The expression classifier of model 114: the face turned upright by its roll into a
// 256 x 256 image, a square about the mouth cut out of it and scaled to the network's
// 128 x 128 RGB input; the score goes to attribute key 5. It neither gates nor votes.

#include <array>
#include <cstdint>
#include <string>

#include "face/detectors/box/ModelClassifierBase.h"
#include "face/geometry/SimilarityTransform.h"

namespace LVAI {

class ExpressionDetector : public ModelClassifierBase<114> {
 public:
  static constexpr int32_t kStraightSide = 256;
  static constexpr int32_t kInputSide = 128;
  static constexpr uint32_t kInputId = 781141184;
  static constexpr uint32_t kOutputId = 780929437;
  // Landmark rows 73 .. 94 are the mouth; faces with fewer rows are left as they are.
  static constexpr int32_t kFirstMouthRow = 73;
  static constexpr int32_t kMouthRows = 22;

  // x, y, width, height in the straightened image.
  using Square = std::array<int32_t, 4>;

  ~ExpressionDetector() override;

  // detectFace on every face in order.
  void detect(const Image& image, FaceFeaturesInternal& features,
              const OptionsInternal& options) override;
  // Replaces key 5 of the face with the network's score. A face without the mouth rows, with
  // landmarks that are not numbers, an empty mouth square or a transform that is not finite,
  // and a run that gives no score, leave the face as it was.
  void detectFace(const Image& image, FaceInternal& face, const OptionsInternal& options) override;
  std::string name() const override { return "ExpressionDetector"; }

  // Frame to straightened image: the face's head box (of its first 142 landmarks, or its box
  // when it has none) turned upright by the roll, its longer side 204.8 pixels, its centre
  // at (128, 128). An unestimated (NaN) roll counts as 0.
  static SimilarityMatrix straighteningTransform(const FaceInternal& face);
  // The frame through the transform into a 256 x 256 image: RGBA for RGBA frames, RGB for
  // every other format. Empty when the frame cannot be warped.
  static Image straighten(const Image& frame, const SimilarityMatrix& transform);
  // The square 1.5 times the larger side of the mouth rows' box about its centre, its origin
  // truncated and both held to the straightened image; all zeros without the mouth rows or
  // for coordinates that are not finite.
  static Square mouthSquare(const PointMatrix& straightenedLandmarks);
};

}  // namespace LVAI
