#pragma once
// Occlusion weights of one tracked face: for each of 13 face parts a strength in [0, 1] that
// fades out while the part is covered or off the frame and back in when it shows again.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "service/core/ServiceContextProtocol.h"
#include "service/face/BasicPartShelterSmooth.h"

namespace ServiceEngine {

// The face parts, by the index the weights are read with.
enum ShelterPart : int32_t {
  kShelterSpecialLip = 0,
  kShelterLeftEyeBrow = 1,
  kShelterRightEyeBrow = 2,
  kShelterLeftEye = 3,
  kShelterRightEye = 4,
  kShelterLeftPupil = 5,
  kShelterRightPupil = 6,
  kShelterLargeAngle = 7,
  kShelterLeftSideEye = 8,
  kShelterRightSideEye = 9,
  kShelterNormalLip = 10,
  kShelterNose = 11,
  kShelterPointOut = 12,
};
constexpr int32_t kShelterPartCount = 13;

// Part index -> the label the tuning controls show for it.
const std::map<int32_t, std::string>& GetShelterPartLabels();
// The 13 part indices in ascending order.
const std::vector<int32_t>& GetShelterPartIndices();

// Occluded-landmark counts over the landmark visibility (1.0 = visible): a landmark is
// occluded when its visibility is below `threshold`. Landmarks at or past `count` (or all,
// for null values) count as visible.
namespace ShelterCounter {
// Brows 0-8 (left) or 9-17 (right).
int32_t CountEyeBrow(const float* visibility, int32_t count, bool isLeft, float threshold);
// Eye contours 18-25 (left) or 36-43 (right), plus 26, 27, 31, 35 (left) or 44, 45, 49, 53
// (right), each of which counts twice.
int32_t CountEye(const float* visibility, int32_t count, bool isLeft, float threshold);
// 56, 57 (three times), 58, 65 and 72.
int32_t CountNose(const float* visibility, int32_t count, float threshold);
// The mouth, 73-93.
int32_t CountLip(const float* visibility, int32_t count, float threshold);
// The mouth count, but 8 as soon as any of 87, 89, 91, 103, 104 or 105 is occluded.
int32_t CountSpecialLip(const float* visibility, int32_t count, float threshold);
}  // namespace ShelterCounter

class FaceFeatureShelterSmooth : public ServiceContextProtocol {
 public:
  // One frame of the tracked face, as its 2D info gives it.
  struct FrameInput {
    int32_t nFaceId = -1;
    const float* pVisibility = nullptr;  // not owned; per landmark
    int32_t nVisibilityCount = 0;
    int32_t nLandmarksOutside = 0;  // landmarks outside the image
    float fLeftEyeOpenness = 1.0f;  // [0, 1]
    float fRightEyeOpenness = 1.0f;
    float fLargeAngleFactor = 1.0f;  // the face's boundary measure
  };

  FaceFeatureShelterSmooth() = default;

  // Builds a filter for each enabled part of the global "ShelterOptions"; a filter whose
  // initialisation fails is left out and its part keeps weight 1.0. All weights become 1.0.
  bool Initialize();
  // Does nothing unless initialised and `input` is of the tracked face.
  void Update(const FrameInput& input);
  // 1.0 for an index outside 0-12.
  float GetWeight(int32_t index) const;

  std::shared_ptr<BasicPartShelterSmooth> m_pSpecialLipSmooth;
  std::shared_ptr<BasicPartShelterSmooth> m_pNormalLipSmooth;
  std::shared_ptr<BasicPartShelterSmooth> m_pLeftEyeSmooth;
  std::shared_ptr<BasicPartShelterSmooth> m_pRightEyeSmooth;
  std::shared_ptr<BasicPartShelterSmooth> m_pLeftSideEyeSmooth;
  std::shared_ptr<BasicPartShelterSmooth> m_pRightSideEyeSmooth;
  std::shared_ptr<BasicPartShelterSmooth> m_pNoseSmooth;
  std::shared_ptr<BasicPartShelterSmooth> m_pPointOutSmooth;
  int32_t m_nFaceId = -1;  // set by the owner after Initialize
  bool m_bIsInit = false;
  std::vector<float> m_vecWeights;  // kShelterPartCount values once initialised
};

}  // namespace ServiceEngine
