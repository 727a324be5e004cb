#pragma once
// The body skeletons of the frame, rescaled from the detector's image to the processing
// image, and which of them is the largest.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "core/Vector2.h"
#include "service/core/ServiceContextProtocol.h"

namespace ServiceEngine {

// One skeleton as the detector delivers it, in detector pixels; nothing is owned.
struct SkeletonDataItem {
  bool m_bIsValid = false;  // the main point set is present
  int32_t m_nPointCount = 0;
  const LVCore::Vector2* m_pPoints = nullptr;
  const float* m_pScores = nullptr;  // null: every score is 1.0
  bool m_bHasSecondSet = false;
  uint32_t m_nSecondCount = 0;  // 65 for the full set, otherwise a 38-point set
  const LVCore::Vector2* m_pSecondPoints = nullptr;
  const float* m_pSecondScores = nullptr;  // null: every score is 1.0
};

// The frame's skeleton data, in detector pixels.
struct SkeletonDataObj {
  int32_t m_nDetectWidth = 0;
  int32_t m_nDetectHeight = 0;
  int32_t m_nSkeletonCount = 0;
  std::vector<SkeletonDataItem> m_vecSkeletonItems;
};

// One skeleton of the frame, in processing-image pixels.
class SkeletonInfo : public ServiceContextProtocol {
 public:
  static constexpr int kFullSecondCount = 65;
  static constexpr int kShortSecondCount = 38;

  // Fills the info from `record` with the scale of the context's skeleton service; false,
  // with a log line, without a context.
  bool Update(const SkeletonDataItem& record);
  // |mid(5, 6) - mid(11, 12)| x |p11 - p12| of the main points; 0 when the main set is not
  // valid or has fewer than 13 points.
  float GetSize() const;

  std::vector<LVCore::Vector2> m_vecPoints;
  std::vector<float> m_vecScores;
  int32_t m_nPointCount = 0;
  bool m_bIsValid = false;
  float m_fMeanScore = 0.0f;
  float m_fMinScore = 0.0f;

  std::array<LVCore::Vector2, kFullSecondCount> m_arrPoints65{};
  std::array<float, kFullSecondCount> m_arrScores65{};
  bool m_bIsValid65 = false;
  std::array<LVCore::Vector2, kShortSecondCount> m_arrPoints38{};
  std::array<float, kShortSecondCount> m_arrScores38{};
  bool m_bIsValid38 = false;
};

class SkeletonService : public ServiceContextProtocol {
 public:
  using Listener = std::function<void()>;

  // Takes MaxSkeletonCount from the global state and makes that many infos, replacing the
  // old ones.
  void Initialize();
  // Drops the frame's skeletons: count 0, every info's flags cleared.
  void Reset();
  // True at once when skeleton data is not required; false, with a log line, when a
  // detector or processing size is not positive; true without a change for no records.
  bool Update(const std::vector<SkeletonDataItem>& records, int32_t count, int32_t detectWidth,
              int32_t detectHeight);
  // Index of the largest skeleton, the first of equal ones; -1, with a log line, for none.
  int32_t GetMaxSkeletonIndex() const;
  // Calls every registered callback in key order.
  void NotifyListeners();
  void AddListener(const void* key, Listener listener);
  void RemoveListener(const void* key);

  int32_t m_nMaxSkeletonCount = 1;
  std::vector<std::unique_ptr<SkeletonInfo>> m_vecSkeletonInfos;
  int32_t m_nSkeletonCount = 0;
  int32_t m_nMaxSkeletonIndex = -1;
  int32_t m_nDetectWidth = 0;
  int32_t m_nDetectHeight = 0;
  bool m_bIsSameSize = false;
  float m_fScaleX = 1.0f;  // processing width / detector width
  float m_fScaleY = 1.0f;  // processing height / detector height

 private:
  std::map<const void*, Listener> m_mapListeners;
};

}  // namespace ServiceEngine
