#include "service/core/BodyReshapeShiftMapService.h"

#include "config/log/Log.h"
#include "service/core/RequireDataService.h"
#include "service/core/ServiceContext.h"

namespace ServiceEngine {

void BodyReshapeShiftMapService::ResetFrameData() { m_nReshapeInfoCount = 0; }

bool BodyReshapeShiftMapService::Update(const std::vector<BodyReshapeFeatureInfo>& featureInfo) {
  RequireDataService* require =
      m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetRequireDataService() : nullptr;
  if (require == nullptr || !require->IsRequire(kRequireBodyReshape)) return true;
  ++m_nUpdateCount;
  if (featureInfo.empty()) {
    LV_LOGE(LV_TAG_SERVICE, "BodyReshapeShiftMapService::%s:: Input vFeatureInfo is empty()",
            __FUNCTION__);
    return false;
  }
  for (const BodyReshapeFeatureInfo& info : featureInfo) {
    if (info.m_bIsValid) ++m_nReshapeInfoCount;
  }
  return true;
}

}  // namespace ServiceEngine
