/*
 * Turns the landmark visibility of one face into a weight per face part. Initialize reads the
 * global state to decide which parts get a smoothing filter and sets the weights to 1.0. Update
 * counts occluded landmarks for each part that has a filter, feeds the count to that filter and
 * stores the weight it returns, which GetWeight then reads. The counters keep nothing between
 * calls, so what carries over from frame to frame sits in the filters and the weight vector.
 * Update has no effect until Initialize has succeeded and m_nFaceId matches the input.
 */
#include "service/face/FaceFeatureShelterSmooth.h"

#include <array>

#include "config/log/Log.h"
#include "service/core/GlobalStateService.h"
#include "service/core/ServiceContext.h"

namespace ServiceEngine {

namespace {

struct WeightedLandmark {
  int32_t nIndex;
  int32_t nTimes;  // how much one occluded landmark adds to the count
};

// An eye contour, and the points of it that count twice.
struct EyeLandmarks {
  int32_t nFirst;
  int32_t nLast;
  // None of these lies inside nFirst to nLast, so an occluded one adds 2 in all, not 1 from the
  // range and 2 more.
  std::array<int32_t, 4> arrDoubled;
};
constexpr EyeLandmarks kLeftEyeLandmarks = {18, 25, {26, 27, 31, 35}};
constexpr EyeLandmarks kRightEyeLandmarks = {36, 43, {44, 45, 49, 53}};
// Fully occluded, the nose counts 1 + 3 + 1 + 1 + 1 = 7; point 57 alone already gives 3.
constexpr std::array<WeightedLandmark, 5> kNoseLandmarks = {
    {{56, 1}, {57, 3}, {58, 1}, {65, 1}, {72, 1}}};
// Mouth points whose occlusion alone hides the lip.
constexpr std::array<int32_t, 6> kSpecialLipKeyLandmarks = {87, 89, 91, 103, 104, 105};
// Replaces the mouth count rather than adding to it, so the result stays 8 however many other
// mouth points are occluded too.
constexpr int32_t kSpecialLipKeyCount = 8;

// The null and upper-bound tests must come before the read. A negative index is not caught, so
// callers pass only indices from 0 up. The comparison is strict: a visibility equal to the
// threshold counts as visible.
bool IsOccluded(const float* visibility, int32_t count, int32_t index, float threshold) {
  return visibility != nullptr && index < count && visibility[index] < threshold;
}

// Both ends are included, so first 0 and last 8 cover nine landmarks.
int32_t CountRange(const float* visibility, int32_t count, int32_t first, int32_t last,
                   float threshold) {
  int32_t occluded = 0;
  for (int32_t i = first; i <= last; ++i) {
    if (IsOccluded(visibility, count, i, threshold)) ++occluded;
  }
  return occluded;
}

}  // namespace

const std::map<int32_t, std::string>& GetShelterPartLabels() {
  // Built on the first call and kept until the program ends, so callers may hold on to the
  // reference. The map sorts by index, whatever the order of the entries here.
  static const std::map<int32_t, std::string> labels = {
      {kShelterSpecialLip, "嘴巴(特殊)"},  {kShelterLeftEyeBrow, "左眉毛"},
      {kShelterRightEyeBrow, "右眉毛"},    {kShelterLeftEye, "左眼"},
      {kShelterRightEye, "右眼"},          {kShelterLeftPupil, "左眼瞳"},
      {kShelterRightPupil, "右眼瞳"},      {kShelterLargeAngle, "人脸大角度"},
      {kShelterLeftSideEye, "大侧脸左眼"}, {kShelterRightSideEye, "大侧脸右眼"},
      {kShelterNormalLip, "嘴巴"},         {kShelterNose, "鼻子"},
      {kShelterPointOut, "人脸点出画"},
  };
  return labels;
}

const std::vector<int32_t>& GetShelterPartIndices() {
  static const std::vector<int32_t> indices = [] {
    std::vector<int32_t> all;
    // Relies on the part values running from 0 to 12 without a gap; a new part needs
    // kShelterPartCount raised with it.
    for (int32_t i = 0; i < kShelterPartCount; ++i) all.push_back(i);
    return all;
  }();
  return indices;
}

namespace ShelterCounter {

int32_t CountEyeBrow(const float* visibility, int32_t count, bool isLeft, float threshold) {
  return isLeft ? CountRange(visibility, count, 0, 8, threshold)
                : CountRange(visibility, count, 9, 17, threshold);
}

int32_t CountEye(const float* visibility, int32_t count, bool isLeft, float threshold) {
  const EyeLandmarks& eye = isLeft ? kLeftEyeLandmarks : kRightEyeLandmarks;
  int32_t occluded = CountRange(visibility, count, eye.nFirst, eye.nLast, threshold);
  // With all eight contour points and all four of these occluded the count reaches 8 + 4 * 2 = 16,
  // the scale on which an eye's point threshold is to be read.
  for (int32_t index : eye.arrDoubled) {
    if (IsOccluded(visibility, count, index, threshold)) occluded += 2;
  }
  return occluded;
}

int32_t CountNose(const float* visibility, int32_t count, float threshold) {
  int32_t occluded = 0;
  for (const WeightedLandmark& landmark : kNoseLandmarks) {
    if (IsOccluded(visibility, count, landmark.nIndex, threshold)) occluded += landmark.nTimes;
  }
  return occluded;
}

int32_t CountLip(const float* visibility, int32_t count, float threshold) {
  return CountRange(visibility, count, 73, 93, threshold);
}

int32_t CountSpecialLip(const float* visibility, int32_t count, float threshold) {
  // The key points are tested before the range because one hit settles the result. Points 103 to
  // 105 lie outside 73-93, so CountLip alone would not notice them.
  for (int32_t index : kSpecialLipKeyLandmarks) {
    if (IsOccluded(visibility, count, index, threshold)) return kSpecialLipKeyCount;
  }
  return CountLip(visibility, count, threshold);
}

}  // namespace ShelterCounter

// The two early failures return before anything is reset, so filters, weights and m_bIsInit from
// an earlier successful call stay in use.
bool FaceFeatureShelterSmooth::Initialize() {
  if (m_pServiceContextRef == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "FaceFeatureShelterSmooth::%s::m_pServiceContextRef is nullptr",
            __FUNCTION__);
    return false;
  }
  const GlobalStateService* state = m_pServiceContextRef->GetGlobalStateService();
  if (state == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "FaceFeatureShelterSmooth::%s::GlobalStateService is nullptr",
            __FUNCTION__);
    return false;
  }

  // Still captures decide each part by the current frame alone.
  const bool immediate = state->m_bCaptureMode;
  // The thresholds are set before the filter's own Initialize runs. If that fails the pointer
  // becomes null, which Update treats just like a part that is switched off.
  const auto make = [immediate](int32_t part, const GlobalStateService::ShelterParam& param,
                                float avgVisThreshold) {
    auto filter = std::make_shared<BasicPartShelterSmooth>(immediate, part, param.nFrameCount);
    filter->m_nPointThreshold = param.nPointThreshold;
    filter->m_fAvgVisThreshold = avgVisThreshold;
    if (!filter->Initialize()) filter.reset();
    return filter;
  };

  // Old filters are dropped before the options are looked at; otherwise a part disabled since the
  // last call would keep its filter and go on changing its weight.
  m_bIsInit = false;
  m_pSpecialLipSmooth.reset();
  m_pNormalLipSmooth.reset();
  m_pLeftEyeSmooth.reset();
  m_pRightEyeSmooth.reset();
  m_pLeftSideEyeSmooth.reset();
  m_pRightSideEyeSmooth.reset();
  m_pNoseSmooth.reset();
  m_pPointOutSmooth.reset();

  if (state->m_bSpecialLipPart) {
    // Only the eye and side-eye parts take an average-visibility threshold from their settings;
    // the lips, the nose and the point-out part pass 0.
    m_pSpecialLipSmooth = make(kShelterSpecialLip, state->m_stSpecialLipParam, 0.0f);
  }
  if (state->m_bNormalLipPart) {
    m_pNormalLipSmooth = make(kShelterNormalLip, state->m_stNormalLipParam, 0.0f);
  }
  if (state->m_bEyePart) {
    // Both eyes share one set of parameters but get a filter each, so one can fade while the other
    // stays visible.
    const GlobalStateService::ShelterParam& param = state->m_stEyeParam;
    m_pLeftEyeSmooth = make(kShelterLeftEye, param, param.fAvgVisThreshold);
    m_pRightEyeSmooth = make(kShelterRightEye, param, param.fAvgVisThreshold);
  }
  if (state->m_bSideEyePart) {
    const GlobalStateService::ShelterParam& param = state->m_stSideEyeParam;
    m_pLeftSideEyeSmooth = make(kShelterLeftSideEye, param, param.fAvgVisThreshold);
    m_pRightSideEyeSmooth = make(kShelterRightSideEye, param, param.fAvgVisThreshold);
  }
  if (state->m_bNosePart) {
    m_pNoseSmooth = make(kShelterNose, state->m_stNoseParam, 0.0f);
  }
  if (state->m_bPointOutPart) {
    m_pPointOutSmooth = make(kShelterPointOut, state->m_stPointOutParam, 0.0f);
  }

  // Update indexes this vector by part without a bounds check, so it must hold kShelterPartCount
  // values before m_bIsInit turns true.
  m_vecWeights.assign(static_cast<std::size_t>(kShelterPartCount), 1.0f);
  m_bIsInit = true;
  return true;
}

void FaceFeatureShelterSmooth::Update(const FrameInput& input) {
  if (!m_bIsInit || input.nFaceId != m_nFaceId || m_pServiceContextRef == nullptr) return;
  // The visibility thresholds are read from the state on each call, whereas the point thresholds
  // and frame counts were handed to the filters in Initialize.
  const GlobalStateService* state = m_pServiceContextRef->GetGlobalStateService();
  if (state == nullptr) return;

  const float* visibility = input.pVisibility;
  const int32_t count = input.nVisibilityCount;
  std::vector<float>& weights = m_vecWeights;
  // A part without a filter keeps its weight.
  const auto smooth = [&weights](const std::shared_ptr<BasicPartShelterSmooth>& filter,
                                 int32_t part, auto occludedCount) {
    if (filter == nullptr) return;
    // The count comes in as a callable, so no landmarks are scanned for a part without a filter.
    filter->Update(occludedCount());
    weights[static_cast<std::size_t>(part)] = filter->GetWeight();
  };

  smooth(m_pSpecialLipSmooth, kShelterSpecialLip, [&] {
    return ShelterCounter::CountSpecialLip(visibility, count,
                                           state->m_stSpecialLipParam.fVisThreshold);
  });
  smooth(m_pNormalLipSmooth, kShelterNormalLip, [&] {
    return ShelterCounter::CountLip(visibility, count, state->m_stNormalLipParam.fVisThreshold);
  });
  const float eyeThreshold = state->m_stEyeParam.fVisThreshold;
  smooth(m_pLeftEyeSmooth, kShelterLeftEye,
         [&] { return ShelterCounter::CountEye(visibility, count, true, eyeThreshold); });
  smooth(m_pRightEyeSmooth, kShelterRightEye,
         [&] { return ShelterCounter::CountEye(visibility, count, false, eyeThreshold); });
  const float sideEyeThreshold = state->m_stSideEyeParam.fVisThreshold;
  smooth(m_pLeftSideEyeSmooth, kShelterLeftSideEye,
         [&] { return ShelterCounter::CountEye(visibility, count, true, sideEyeThreshold); });
  smooth(m_pRightSideEyeSmooth, kShelterRightSideEye,
         [&] { return ShelterCounter::CountEye(visibility, count, false, sideEyeThreshold); });

  // Must come after the eye filters have run, as it uses their weights of this frame. An eye
  // weight of 0.5 with an openness of 0.8 gives the pupil 0.4; with no eye filter the eye weight
  // stays 1.0 and the pupil follows the openness alone.
  weights[kShelterLeftPupil] = weights[kShelterLeftEye] * input.fLeftEyeOpenness;
  weights[kShelterRightPupil] = weights[kShelterRightEye] * input.fRightEyeOpenness;
  // Taken over directly from the input, without smoothing over frames.
  weights[kShelterLargeAngle] = input.fLargeAngleFactor;

  smooth(m_pNoseSmooth, kShelterNose, [&] {
    return ShelterCounter::CountNose(visibility, count, state->m_stNoseParam.fVisThreshold);
  });
  // This filter is fed the number of landmarks outside the image, so visibility plays no part in
  // it.
  smooth(m_pPointOutSmooth, kShelterPointOut, [&] { return input.nLandmarksOutside; });

  // The eyebrows follow the eyes.
  weights[kShelterLeftEyeBrow] = weights[kShelterLeftEye];
  weights[kShelterRightEyeBrow] = weights[kShelterRightEye];
}

float FaceFeatureShelterSmooth::GetWeight(int32_t index) const {
  // The vector is empty before the first successful Initialize, so every index then reads as 1.0,
  // full strength.
  if (index < 0 || static_cast<std::size_t>(index) >= m_vecWeights.size()) return 1.0f;
  return m_vecWeights[static_cast<std::size_t>(index)];
}

}  // namespace ServiceEngine
