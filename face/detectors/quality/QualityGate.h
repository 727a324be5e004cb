#pragma once
// The face quality gate: whether a face is good enough for the attribute detectors (1) and
// also for identity enrolment (2), or for neither (0), from its head pose, its landmark
// visibility and, on young tracks, the quality network's scores.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/FaceFeaturesInternal.h"
#include "core/LvaiImage.h"
#include "face/detectors/quality/FaceQualityDetector.h"
#include "face/net/ModelRegistry.h"
#include "face/options/OptionsInternal.h"

namespace LVAI {

struct QualityProfile {
  int32_t maxTrackCount;      // younger tracks get the network check
  float yawMin;
  float yawMax;
  float pitchMin;
  float pitchMax;
  float score80Min;
  float score80Max;
  float score82Min;
  float score81Min;
  float occludedRegionLimit;  // largest share of the seven regions that may be occluded
  float regionOccludedShare;  // share of a region's points that must be hidden
  float visibilityThreshold;  // a point below this is hidden
};

// The two profiles, built once on first use and never changed. A check passes profile 0 for
// a result of at least 1 and both profiles for 2.
const std::vector<QualityProfile>& qualityProfiles();

// The landmark numbers of the seven regions the occlusion check counts.
const std::vector<std::vector<int32_t>>& qualityRegions();

// 2 for a NaN pitch or yaw; else 0 when profile 0 refuses the pose, 1 when profile 1 does.
int32_t poseCheck(const FaceInternal& face, const std::vector<QualityProfile>& profiles);
// The same for the quality scores; 2 when any of them is NaN.
int32_t scoreCheck(float s80, float s81, float s82, const std::vector<QualityProfile>& profiles);
// The same for the occluded regions; 2 for fewer than 130 visibility values.
int32_t occlusionCheck(const FaceInternal& face, const std::vector<QualityProfile>& profiles);

class QualityGate {
 public:
  virtual ~QualityGate();
  // 0, 1 or 2; may store the quality scores in the face's attributes.
  virtual int32_t Evaluate(const Image& image, FaceInternal& face,
                           const OptionsInternal& options) = 0;
};

class BasicQualityGate : public QualityGate {
 public:
  // With strictQualityGate only a face on its first track frame passes (2); otherwise all do.
  int32_t Evaluate(const Image& image, FaceInternal& face, const OptionsInternal& options) override;
};

class NetQualityGate : public QualityGate {
 public:
  // Initialises the quality network; its owner calls this when it is set up. Until then the
  // network step is skipped and the score check reads the scores the face already holds.
  int Init(const OptionsInternal& options, const ModelRegistry& models);

  // The pose check alone without strictQualityGate (2, else 1); with it the pose and
  // occlusion checks on a track of at least maxTrackCount frames (2 when both pass, else 1),
  // and on a younger track also the quality network's scores, where any check's 0 gives 0.
  // Runs the network on one face at a time: one gate serves one thread.
  int32_t Evaluate(const Image& image, FaceInternal& face, const OptionsInternal& options) override;

  const FaceQualityDetector& detector() const { return m_detector; }

 private:
  FaceQualityDetector m_detector;
  bool m_bIsInit = false;
};

// Type 0 a BasicQualityGate, 1 a NetQualityGate; any other logs "error pipline" and gives null.
std::unique_ptr<QualityGate> CreateQualityGate(int32_t type);

}  // namespace LVAI
