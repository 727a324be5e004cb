#include "face/detectors/quality/QualityGate.h"

#include <cmath>

#include "core/LvaiError.h"

namespace LVAI {

namespace {

std::vector<int32_t> Run(int32_t first, int32_t last) {
  std::vector<int32_t> run;
  for (int32_t k = first; k <= last; ++k) run.push_back(k);
  return run;
}

std::vector<int32_t> Join(std::initializer_list<std::vector<int32_t>> parts) {
  std::vector<int32_t> joined;
  for (const std::vector<int32_t>& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

// Walks the profiles in order: the first refusal decides (0 for profile 0, 1 for profile 1).
template <typename Refuses>
int32_t FirstRefusal(const std::vector<QualityProfile>& profiles, Refuses refuses) {
  for (std::size_t i = 0; i < profiles.size(); ++i) {
    if (!refuses(profiles[i])) continue;
    if (i == 0) return 0;
    if (i == 1) return 1;
    logError("%s:%d error pipline", "FirstRefusal", __LINE__);
  }
  return 2;
}

// The stored score under `key`, inserted as 0 when the face has none.
float StoredScore(FaceInternal& face, uint32_t key) {
  return face.attributes.emplace(key, 0.0f).first->second;
}

}  // namespace

const std::vector<QualityProfile>& qualityProfiles() {
  static const std::vector<QualityProfile> profiles = [] {
    const QualityProfile profile{5, -30.0f, 30.0f, -20.0f, 20.0f, 20.0f, 80.0f,
                                 80.0f, 85.0f, 0.5f, 0.8f, 0.5f};
    return std::vector<QualityProfile>{profile, profile};
  }();
  return profiles;
}

const std::vector<std::vector<int32_t>>& qualityRegions() {
  static const std::vector<std::vector<int32_t>> regions = {
      Join({Run(33, 41), Run(51, 60), {75, 114, 115}}),  // one eye and brow
      Join({Run(42, 50), Run(61, 70), {85, 116, 117}}),  // the other eye and brow
      Run(0, 10),                                        // contour, one side
      Run(22, 32),                                       // contour, other side
      Run(86, 113),                                      // mouth
      Join({{73, 74}, Run(76, 84)}),                     // nose
      Run(11, 21),                                       // chin
  };
  return regions;
}

int32_t poseCheck(const FaceInternal& face, const std::vector<QualityProfile>& profiles) {
  const float pitch = face.pitchRadian();
  const float yaw = face.yawRadian();
  if (std::isnan(pitch) || std::isnan(yaw)) return 2;
  return FirstRefusal(profiles, [&](const QualityProfile& p) {
    return yaw < p.yawMin || yaw > p.yawMax || pitch < p.pitchMin || pitch > p.pitchMax;
  });
}

int32_t scoreCheck(float s80, float s81, float s82, const std::vector<QualityProfile>& profiles) {
  if (std::isnan(s80) || std::isnan(s81) || std::isnan(s82)) return 2;
  return FirstRefusal(profiles, [&](const QualityProfile& p) {
    return s81 < p.score81Min || s80 > p.score80Max || s80 < p.score80Min || s82 < p.score82Min;
  });
}

int32_t occlusionCheck(const FaceInternal& face, const std::vector<QualityProfile>& profiles) {
  const FloatVector& visibility = face.landmarkVisibility();
  if (visibility.size() < 130 || profiles.empty()) return 2;
  const std::vector<std::vector<int32_t>>& regions = qualityRegions();
  return FirstRefusal(profiles, [&](const QualityProfile& p) {
    std::vector<bool> occluded(regions.size(), false);
    int32_t k = 0;
    for (std::size_t r = 0; r < regions.size(); ++r) {
      int32_t hidden = 0;
      for (const int32_t point : regions[r]) {
        if (visibility[point] < p.visibilityThreshold) ++hidden;
      }
      occluded[r] = static_cast<float>(hidden) >
                    p.regionOccludedShare * static_cast<float>(regions[r].size());
      if (occluded[r]) ++k;
    }
    return (occluded[4] && occluded[6]) || (occluded[0] && occluded[1]) ||
           p.occludedRegionLimit < static_cast<float>(k) / 7.0f;
  });
}

QualityGate::~QualityGate() = default;

int32_t BasicQualityGate::Evaluate(const Image&, FaceInternal& face,
                                   const OptionsInternal& options) {
  return options.strictQualityGate && face.trackCount() != 1 ? 0 : 2;
}

int NetQualityGate::Init(const OptionsInternal& options, const ModelRegistry& models) {
  const int status = m_detector.init(options, models);
  m_bIsInit = status == 0;
  return status;
}

int32_t NetQualityGate::Evaluate(const Image& image, FaceInternal& face,
                                 const OptionsInternal& options) {
  const std::vector<QualityProfile>& profiles = qualityProfiles();
  if (!options.strictQualityGate) return poseCheck(face, profiles) == 2 ? 2 : 1;
  if (face.trackCount() >= profiles[0].maxTrackCount) {
    const bool both = poseCheck(face, profiles) == 2 && occlusionCheck(face, profiles) == 2;
    return both ? 2 : 1;
  }
  if (m_bIsInit) m_detector.detectFace(image, face, OptionsInternal::StageCopy(options));
  const int32_t pose = poseCheck(face, profiles);
  const float s80 = StoredScore(face, FaceQualityDetector::kScore80);
  const float s81 = StoredScore(face, FaceQualityDetector::kScore81);
  const float s82 = StoredScore(face, FaceQualityDetector::kScore82);
  const int32_t score = scoreCheck(s80, s81, s82, profiles);
  const int32_t occlusion = occlusionCheck(face, profiles);
  if (pose == 0 || score == 0 || occlusion == 0) return 0;
  return pose == 2 && score == 2 && occlusion == 2 ? 2 : 1;
}

std::unique_ptr<QualityGate> CreateQualityGate(int32_t type) {
  if (type == 0) return std::make_unique<BasicQualityGate>();
  if (type == 1) return std::make_unique<NetQualityGate>();
  logError("%s:%d error pipline", "CreateQualityGate", __LINE__);
  return nullptr;
}

}  // namespace LVAI
