#include "service/face/BasicPartShelterSmooth.h"

#include <algorithm>

#include "config/log/Log.h"

namespace ServiceEngine {

namespace {

// Levels gained or lost per frame, and the level above which one more gain saturates.
constexpr int32_t kLevelStep = 3;
constexpr int32_t kMaxLevel = 10;
constexpr int32_t kSaturateAbove = 7;

}  // namespace

BasicPartShelterSmooth::BasicPartShelterSmooth(bool immediate, int32_t partIndex,
                                               int32_t frameCount)
    : m_nFrameCount(frameCount), m_bImmediate(immediate), m_nPartIndex(partIndex) {}

bool BasicPartShelterSmooth::Initialize() {
  m_nWriteIndex = 0;
  m_nLevel = 0;
  m_fWeight = 0.0f;
  m_bFirstFrame = true;
  m_vecHistory.clear();
  if (m_bImmediate) return true;
  if (m_nFrameCount < 1) {
    LV_LOGE(LV_TAG_SERVICE, "BasicPartShelterSmooth::%s::return false with catch count %d",
            __FUNCTION__, m_nFrameCount);
    return false;
  }
  m_vecHistory.assign(static_cast<std::size_t>(m_nFrameCount), 0);
  return true;
}

void BasicPartShelterSmooth::Update(int32_t occludedCount) {
  if (m_nLevel < 0) return;
  const bool occluded = occludedCount >= m_nPointThreshold;
  if (m_bImmediate) {
    m_fWeight = occluded ? 0.0f : 1.0f;
    return;
  }
  // Not initialised, or its initialisation failed.
  if (m_vecHistory.empty()) return;

  if (m_bFirstFrame) {
    // A part that starts occluded is hidden at once.
    if (occluded) {
      m_nLevel = kMaxLevel;
      std::fill(m_vecHistory.begin(), m_vecHistory.end(), occludedCount);
    }
    m_nWriteIndex = 0;
    m_bFirstFrame = false;
  }

  // From the level before this frame's change: the weight lags one frame.
  m_fWeight = std::clamp(1.0f - 0.1f * static_cast<float>(m_nLevel), 0.0f, 1.0f);

  const bool windowOccluded =
      occluded && std::all_of(m_vecHistory.begin(), m_vecHistory.end(),
                              [this](int32_t count) { return count >= m_nPointThreshold; });
  if (windowOccluded) {
    m_nLevel = m_nLevel > kSaturateAbove ? kMaxLevel : m_nLevel + kLevelStep;
  } else if (m_nLevel >= 1 && m_nLevel <= kMaxLevel) {
    m_nLevel = std::max(m_nLevel - kLevelStep, 0);
  }

  m_vecHistory[static_cast<std::size_t>(m_nWriteIndex)] = occludedCount;
  m_nWriteIndex = (m_nWriteIndex + 1) % static_cast<int32_t>(m_vecHistory.size());
}

}  // namespace ServiceEngine
