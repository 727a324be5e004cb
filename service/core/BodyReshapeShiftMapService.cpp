/*
 * Turns the detector's borrowed shift-map grids into copies the service owns, so the source arrays
 * need to live only for the duration of Update. Update appends to the list and never empties it,
 * so Clear must run between frames or maps of both pile up. Pointers to the infos die with Clear.
 */
#include "service/core/BodyReshapeShiftMapService.h"

#include <algorithm>
#include <cstddef>

#include "config/log/Log.h"
#include "service/core/RequireDataService.h"
#include "service/core/ServiceContext.h"

namespace ServiceEngine {

BodyReshapeInfo::~BodyReshapeInfo() = default;

void BodyReshapeShiftMapService::Clear() { m_vecReshapeInfos.clear(); }

bool BodyReshapeShiftMapService::Update(const std::vector<BodyReshapeFeatureInfo>& vFeatureInfo) {
  RequireDataService* require =
      m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetRequireDataService() : nullptr;
  // A missing context or require service counts as not required, hence success.
  if (require == nullptr || !require->IsRequire(kRequireBodyReshape)) return true;
  if (vFeatureInfo.empty()) {
    LV_LOGE(LV_TAG_SERVICE, "BodyReshapeShiftMapService::%s:: Input vFeatureInfo is empty()",
            __FUNCTION__);
    return false;
  }
  for (const BodyReshapeFeatureInfo& feature : vFeatureInfo) {
    if (!feature.m_bIsValid) continue;
    auto info = std::make_unique<BodyReshapeInfo>();
    info->m_pServiceContextRef = m_pServiceContextRef;
    std::copy(std::begin(feature.m_nHeader), std::end(feature.m_nHeader), info->m_nHeader);
    info->m_nValue0 = feature.m_nValue0;
    info->m_nValue1 = feature.m_nValue1;
    // Widened to 64 bits so the product of two 32-bit sides cannot overflow; a 3 x 2 grid gives 12
    // floats.
    const int64_t width = feature.GetGridWidth();
    const int64_t height = feature.GetGridHeight();
    // A negative side counts as an empty grid, as a zero one does.
    const int64_t floats = width > 0 && height > 0 ? width * height * 2 : 0;
    if (floats > 0 && feature.m_pGrid == nullptr) {
      LV_LOGE(LV_TAG_SERVICE, "BodyReshapeShiftMapService::%s:: grid of a %dx%d map is nullptr",
              __FUNCTION__, static_cast<int>(width), static_cast<int>(height));
    } else if (floats > 0) {
      info->m_vecGrid.assign(feature.m_pGrid, feature.m_pGrid + static_cast<std::size_t>(floats));
    }
    // Set even when the grid was empty or null, so readers must check m_vecGrid itself before
    // indexing.
    info->m_bIsFilled = true;
    m_vecReshapeInfos.push_back(std::move(info));
  }
  return true;
}

}  // namespace ServiceEngine
