#include "service/core/SkeletonService.h"

#include <algorithm>
#include <cstdint>

#include "config/log/Log.h"
#include "service/core/GlobalStateService.h"
#include "service/core/RequireDataService.h"
#include "service/core/ServiceContext.h"

namespace ServiceEngine {

void SkeletonService::Initialize() {
  if (m_pServiceContextRef == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "SkeletonService::%s::m_pServiceContextRef is nullptr", __FUNCTION__);
    return;
  }
  m_nMaxSkeletonCount = m_pServiceContextRef->GetGlobalStateService()->m_nMaxSkeletonCount;
}

void SkeletonService::ResetFrameData() { m_nSkeletonCount = 0; }

bool SkeletonService::Update(const std::vector<SkeletonDataItem>& items, int32_t count,
                             int32_t detectWidth, int32_t detectHeight) {
  if (m_pServiceContextRef == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "SkeletonService::%s::m_pServiceContextRef is nullptr", __FUNCTION__);
    return false;
  }
  if (!m_pServiceContextRef->GetRequireDataService()->m_bRequireSkeleton) return true;
  if (detectWidth < 1 || detectHeight < 1) {
    LV_LOGE(LV_TAG_SERVICE, "SkeletonService::%s:: DetectSize = [%d, %d]", __FUNCTION__,
            detectWidth, detectHeight);
    return false;
  }
  ++m_nUpdateCount;
  // Never more skeletons than the limit or the records given.
  const int32_t given = static_cast<int32_t>(std::min<std::size_t>(items.size(), INT32_MAX));
  m_nSkeletonCount = std::max(0, std::min({count, m_nMaxSkeletonCount, given}));
  m_nDetectWidth = detectWidth;
  m_nDetectHeight = detectHeight;
  return true;
}

void SkeletonService::UpdateTexture() {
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
