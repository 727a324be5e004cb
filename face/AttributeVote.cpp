#include "face/AttributeVote.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/LandmarkSelection.h"
#include "core/LvaiError.h"
#include "face/geometry/BoxTransforms.h"
#include "face/geometry/LandmarkConversion.h"
#include "face/geometry/SimilarityTransform.h"

namespace LVAI {

namespace {

// The gender network's canvas, whose top corners must lie inside the frame.
constexpr int32_t kGenderCanvas = 146;
constexpr float kPitchMin = -0.436f;
constexpr float kPitchMax = 0.611f;
constexpr float kYawLimit = 0.7f;
constexpr float kVisibleLevel = 0.5f;
constexpr int kMaxHiddenFacePoints = 29;
constexpr int kMaxHiddenMouthPoints = 16;
constexpr float kMinBoxFraction = 0.1f;
// Ages this close count as agreeing.
constexpr float kAgeAgreement = 5.0f;

bool voting(const OptionsInternal& options) {
  return options.trackingMode && options.attributeVoting;
}

// NaN compares false and so lies outside.
bool inside(float x, float y, float width, float height) {
  return x >= 0.0f && x <= width && y >= 0.0f && y <= height;
}

// The 15 key points of the reference face placed in the gender canvas with a thin margin at
// the sides and a tenth of the height above.
const PointMatrix& coverageKeyPoints() {
  static const PointMatrix points =
      fitShapeToCanvas(selectLandmarks(referenceFaceShape(), kLandmarkIndex15), kGenderCanvas,
                       kGenderCanvas, 0.001f, 0.1f, 0.001f, 0.0f);
  return points;
}

// The face's key points and the top corners of its gender crop all inside the frame.
bool keyPointsAndCropInside(const FaceInternal& face, float width, float height) {
  const PointMatrix keys = selectLandmarks(face.landmarks, kLandmarkIndex15);
  if (keys.rows() != static_cast<Eigen::Index>(kLandmarkIndex15.size())) return false;
  for (Eigen::Index i = 0; i < keys.rows(); ++i) {
    if (!inside(keys(i, 0), keys(i, 1), width, height)) return false;
  }
  bool ok = false;
  const SimilarityMatrix toCanvas =
      estimateSimilarityTransform(face.landmarks, coverageKeyPoints(), ok);
  if (!ok) return false;
  const SimilarityMatrix toFrame = invertAffine(toCanvas);
  const float corners[2][2] = {{0.0f, 0.0f}, {static_cast<float>(kGenderCanvas), 0.0f}};
  for (const auto& c : corners) {
    const float x = toFrame(0, 0) * c[0] + toFrame(0, 1) * c[1] + toFrame(0, 2);
    const float y = toFrame(1, 0) * c[0] + toFrame(1, 1) * c[1] + toFrame(1, 2);
    if (!inside(x, y, width, height)) return false;
  }
  return true;
}

bool angleWithin(float angle, float low, float high) {
  return std::isnan(angle) || (angle >= low && angle <= high);
}

bool enoughVisible(const FloatVector& visibility) {
  int hiddenFace = 0;
  for (const int32_t row : kAttributeVisibilityIndex) {
    if (!(visibility[row] >= kVisibleLevel)) ++hiddenFace;
  }
  if (hiddenFace > kMaxHiddenFacePoints) return false;
  int hiddenMouth = 0;
  for (const int32_t row : kAttributeMouthIndex) {
    if (visibility[row] < kVisibleLevel) ++hiddenMouth;
  }
  return hiddenMouth <= kMaxHiddenMouthPoints;
}

bool fullQualityCheck(const FaceInternal& face, float width, float height) {
  if (face.trackFrameCount <= 2) return false;
  if (!keyPointsAndCropInside(face, width, height)) return false;
  if (face.box[2] / width < kMinBoxFraction || face.box[3] / height < kMinBoxFraction) {
    return false;
  }
  if (!angleWithin(face.pitch, kPitchMin, kPitchMax)) return false;
  if (!angleWithin(face.yaw, -kYawLimit, kYawLimit)) return false;
  if (face.visibility.size() == kFacePointCount && !enoughVisible(face.visibility)) return false;
  return true;
}

}  // namespace

bool attributeGate(const Image& frame, FaceInternal& face, const OptionsInternal& options,
                   int32_t modelId) {
  if (face.landmarks.rows() == 0 || face.landmarks.cols() != 2) {
    logError("detect failed!");
    return false;
  }
  if (voting(options)) {
    if (face.attributeDone[modelId]) return false;
    // In 64 bits: a large interval must not wrap around.
    const int64_t due = static_cast<int64_t>(options.attributeInterval) *
                        static_cast<int64_t>(face.attributeVotes[modelId]);
    if (static_cast<int64_t>(face.trackFrameCount) < due) {
      face.attributeState = 0;
      return false;
    }
  }
  if (modelId == kGenderModelId) return genderQualityCheck(frame, face, options, modelId);
  return true;
}

bool genderQualityCheck(const Image& frame, FaceInternal& face, const OptionsInternal& options,
                        int32_t modelId) {
  const float width = static_cast<float>(frame.width);
  const float height = static_cast<float>(frame.height);
  bool good = true;
  if (options.trackingMode && options.attributeQualityCheck) {
    good = fullQualityCheck(face, width, height);
  }
  if (good && voting(options) && face.attributeVotes[modelId] >= 1) {
    good = keyPointsAndCropInside(face, width, height);
  }
  if (!good) face.attributeState = 0;
  return good;
}

void ageVote(FaceInternal& face, const OptionsInternal& options, int32_t modelId, float age) {
  if (std::isnan(age)) return;
  if (!voting(options)) {
    face.attributes[kAttributeAge] = age;
    face.attributeDone[modelId] = true;
    return;
  }
  const int32_t votes = ++face.attributeVotes[modelId];
  face.attributeHistory.push_front(AttributeMap{{kAttributeAge, age}});
  const int32_t needed = options.attributeVoteThreshold;
  if (votes >= needed) {
    std::vector<float> ages;
    for (const AttributeMap& entry : face.attributeHistory) {
      const auto found = entry.find(kAttributeAge);
      if (found != entry.end()) ages.push_back(found->second);
    }
    std::vector<int32_t> agree(ages.size(), 0);
    for (std::size_t i = 0; i < ages.size(); ++i) {
      for (std::size_t j = 0; j < ages.size(); ++j) {
        if (j != i && std::fabs(ages[i] - ages[j]) <= kAgeAgreement) ++agree[i];
      }
    }
    const int32_t most = *std::max_element(agree.begin(), agree.end());
    std::vector<float> kept;
    for (std::size_t i = 0; i < ages.size(); ++i) {
      if (agree[i] == most) kept.push_back(ages[i]);
    }
    // The upper middle for an even count.
    const auto middle = kept.begin() + static_cast<std::ptrdiff_t>(kept.size() / 2);
    std::nth_element(kept.begin(), middle, kept.end());
    if (most >= needed) {
      face.attributeDone[modelId] = true;
      face.attributes[kAttributeAge] = *middle;
      return;
    }
  }
  face.attributes.emplace(kAttributeAge, age);
  face.attributeState = 0;
}

void genderVote(FaceInternal& face, const OptionsInternal& options, int32_t modelId,
                float score4, float score3) {
  if (!voting(options)) {
    face.attributes[kAttributeGender4] = score4;
    face.attributes[kAttributeGender3] = score3;
    face.attributeDone[modelId] = true;
    return;
  }
  const int32_t votes = ++face.attributeVotes[modelId];
  face.attributeHistory.push_front(
      AttributeMap{{kAttributeGender4, score4}, {kAttributeGender3, score3}});
  const int32_t needed = options.attributeVoteThreshold;
  if (votes >= needed) {
    int32_t above = 0;
    int32_t notAbove = 0;
    for (const AttributeMap& entry : face.attributeHistory) {
      const auto s4 = entry.find(kAttributeGender4);
      if (s4 == entry.end()) continue;
      const auto s3 = entry.find(kAttributeGender3);
      const float other = s3 == entry.end() ? NAN : s3->second;
      if (s4->second > other) {
        ++above;
      } else if (s4->second <= other) {
        ++notAbove;
      }
    }
    if (above >= needed || notAbove >= needed) {
      face.attributeDone[modelId] = true;
      face.attributes[kAttributeGender4] = score4;
      face.attributes[kAttributeGender3] = score3;
      return;
    }
  }
  if (face.attributes.count(kAttributeGender4) == 0 ||
      face.attributes.count(kAttributeGender3) == 0) {
    face.attributes[kAttributeGender4] = score4;
    face.attributes[kAttributeGender3] = score3;
  }
  face.attributeState = 0;
}

}  // namespace LVAI
