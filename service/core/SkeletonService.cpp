#include "service/core/SkeletonService.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "config/log/Log.h"
#include "service/core/GlobalStateService.h"
#include "service/core/RequireDataService.h"
#include "service/core/ServiceContext.h"

namespace ServiceEngine {

namespace {

// The 38-point set within the 65-point one.
constexpr std::array<int, SkeletonInfo::kShortSecondCount> kShortFromFullIndex = {
    4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
    44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62};

// Smallest main set whose size measure can be taken: it reads points 5, 6, 11 and 12.
constexpr int32_t kSizePointCount = 13;

struct Scale {
  bool bIsSameSize = true;
  float fX = 1.0f;
  float fY = 1.0f;

  LVCore::Vector2 Apply(const LVCore::Vector2& p) const {
    return bIsSameSize ? p : LVCore::Vector2(p.x * fX, p.y * fY);
  }
};

// Copies `count` points, scaled, and their scores (1.0 for null scores).
void CopyPoints(const LVCore::Vector2* points, const float* scores, std::size_t count,
                const Scale& scale, LVCore::Vector2* outPoints, float* outScores) {
  for (std::size_t i = 0; i < count; ++i) {
    outPoints[i] = scale.Apply(points[i]);
    outScores[i] = scores != nullptr ? scores[i] : 1.0f;
  }
}

float Distance(const LVCore::Vector2& a, const LVCore::Vector2& b) {
  return std::hypot(a.x - b.x, a.y - b.y);
}

LVCore::Vector2 Midpoint(const LVCore::Vector2& a, const LVCore::Vector2& b) {
  return LVCore::Vector2((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f);
}

}  // namespace

bool SkeletonInfo::Update(const SkeletonDataItem& record) {
  if (m_pServiceContextRef == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "SkeletonInfo::%s::m_pServiceContextRef is nullptr", __FUNCTION__);
    return false;
  }
  Scale scale;
  if (const SkeletonService* service = m_pServiceContextRef->GetSkeletonService()) {
    scale.bIsSameSize = service->m_bIsSameSize;
    scale.fX = service->m_fScaleX;
    scale.fY = service->m_fScaleY;
  }

  if (record.m_bIsValid) {
    // A negative count is an empty set.
    int32_t count = std::max(record.m_nPointCount, 0);
    if (count > 0 && record.m_pPoints == nullptr) {
      LV_LOGE(LV_TAG_SERVICE, "SkeletonInfo::%s::points of %d are nullptr", __FUNCTION__, count);
      count = 0;
    }
    m_nPointCount = count;
    m_vecPoints.resize(static_cast<std::size_t>(count));
    m_vecScores.resize(static_cast<std::size_t>(count));
    CopyPoints(record.m_pPoints, record.m_pScores, m_vecPoints.size(), scale, m_vecPoints.data(),
               m_vecScores.data());
    m_bIsValid = true;
    float sum = 0.0f;
    float minimum = count > 0 ? m_vecScores[0] : 0.0f;
    for (const float score : m_vecScores) {
      sum += score;
      minimum = std::min(minimum, score);
    }
    m_fMeanScore = count > 0 ? sum / static_cast<float>(count) : 0.0f;
    m_fMinScore = minimum;
  }

  if (record.m_bHasSecondSet && record.m_pSecondPoints != nullptr) {
    if (record.m_nSecondCount == static_cast<uint32_t>(kFullSecondCount)) {
      CopyPoints(record.m_pSecondPoints, record.m_pSecondScores, kFullSecondCount, scale,
                 m_arrPoints65.data(), m_arrScores65.data());
      m_bIsValid65 = true;
      for (std::size_t i = 0; i < kShortFromFullIndex.size(); ++i) {
        m_arrPoints38[i] = m_arrPoints65[static_cast<std::size_t>(kShortFromFullIndex[i])];
        m_arrScores38[i] = m_arrScores65[static_cast<std::size_t>(kShortFromFullIndex[i])];
      }
      m_bIsValid38 = true;
    } else if (record.m_nSecondCount >= static_cast<uint32_t>(kShortSecondCount)) {
      CopyPoints(record.m_pSecondPoints, record.m_pSecondScores, kShortSecondCount, scale,
                 m_arrPoints38.data(), m_arrScores38.data());
      m_bIsValid38 = true;
    }
    // A shorter set holds too few points for the 38-point layout and is not copied.
  }
  return true;
}

float SkeletonInfo::GetSize() const {
  if (!m_bIsValid || m_nPointCount < kSizePointCount ||
      m_vecPoints.size() < static_cast<std::size_t>(kSizePointCount)) {
    return 0.0f;
  }
  const std::vector<LVCore::Vector2>& p = m_vecPoints;
  return Distance(Midpoint(p[5], p[6]), Midpoint(p[11], p[12])) * Distance(p[11], p[12]);
}

void SkeletonService::Initialize() {
  if (m_pServiceContextRef == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "SkeletonService::%s::m_pServiceContextRef is nullptr", __FUNCTION__);
    return;
  }
  m_nMaxSkeletonCount = m_pServiceContextRef->GetGlobalStateService()->m_nMaxSkeletonCount;
  m_vecSkeletonInfos.clear();
  for (int32_t i = 0; i < m_nMaxSkeletonCount; ++i) {
    auto info = std::make_unique<SkeletonInfo>();
    info->SetServiceContext(m_pServiceContextRef);
    m_vecSkeletonInfos.push_back(std::move(info));
  }
}

void SkeletonService::Reset() {
  m_nSkeletonCount = 0;
  for (const std::unique_ptr<SkeletonInfo>& info : m_vecSkeletonInfos) {
    info->m_bIsValid = false;
    info->m_bIsValid65 = false;
    info->m_bIsValid38 = false;
  }
}

bool SkeletonService::Update(const std::vector<SkeletonDataItem>& records, int32_t count,
                             int32_t detectWidth, int32_t detectHeight) {
  if (m_pServiceContextRef == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "SkeletonService::%s::m_pServiceContextRef is nullptr", __FUNCTION__);
    return false;
  }
  if (!m_pServiceContextRef->GetRequireDataService()->m_bRequireSkeleton) return true;
  const GlobalStateService* state = m_pServiceContextRef->GetGlobalStateService();
  const int32_t imageWidth = state->m_nProcWidth;
  const int32_t imageHeight = state->m_nProcHeight;
  if (detectHeight < 1 || imageHeight < 1 || imageWidth < 1 || detectWidth < 1) {
    LV_LOGE(LV_TAG_SERVICE, "SkeletonService:: DetectSize = [%d, %d], ImageSize = [%d, %d]",
            detectWidth, detectHeight, imageWidth, imageHeight);
    return false;
  }
  if (records.empty() || count <= 0) return true;
  if (count > m_nMaxSkeletonCount) {
    LV_LOGE(LV_TAG_SERVICE, "SkeletonService::SetSkeletonCount: exceed max skeleton count");
    count = m_nMaxSkeletonCount;
  }
  // Never read past the records given nor write past the infos made.
  count = std::min<int64_t>({count, static_cast<int64_t>(records.size()),
                             static_cast<int64_t>(m_vecSkeletonInfos.size())});
  m_nSkeletonCount = std::max(count, 0);
  m_nDetectWidth = detectWidth;
  m_nDetectHeight = detectHeight;
  m_bIsSameSize = detectWidth == imageWidth && detectHeight == imageHeight;
  if (!m_bIsSameSize) {
    m_fScaleX = static_cast<float>(imageWidth) / static_cast<float>(detectWidth);
    m_fScaleY = static_cast<float>(imageHeight) / static_cast<float>(detectHeight);
  }
  for (int32_t i = 0; i < m_nSkeletonCount; ++i) {
    m_vecSkeletonInfos[static_cast<std::size_t>(i)]->Update(records[static_cast<std::size_t>(i)]);
  }
  m_nMaxSkeletonIndex = GetMaxSkeletonIndex();
  return true;
}

int32_t SkeletonService::GetMaxSkeletonIndex() const {
  if (m_nSkeletonCount <= 0) {
    LV_LOGE(LV_TAG_SERVICE, "SkeletonService::%s::m_nSkeletonCount <= 0", __FUNCTION__);
    return -1;
  }
  if (m_nSkeletonCount == 1) return 0;
  int32_t best = 0;
  float bestSize = m_vecSkeletonInfos[0]->GetSize();
  for (int32_t i = 1; i < m_nSkeletonCount; ++i) {
    const float size = m_vecSkeletonInfos[static_cast<std::size_t>(i)]->GetSize();
    if (size > bestSize) {
      best = i;
      bestSize = size;
    }
  }
  return best;
}

void SkeletonService::NotifyListeners() {
  std::vector<const void*> keys;
  for (const auto& entry : m_mapListeners) keys.push_back(entry.first);
  for (const void* key : keys) {
    const auto it = m_mapListeners.find(key);
    if (it == m_mapListeners.end() || !it->second) continue;
    const Listener callback = it->second;
    callback();
  }
}

void SkeletonService::AddListener(const void* key, Listener listener) {
  m_mapListeners[key] = std::move(listener);
}

void SkeletonService::RemoveListener(const void* key) { m_mapListeners.erase(key); }

}  // namespace ServiceEngine
