#include "service/core/UVMapService.h"

#include "config/log/Log.h"
#include "service/core/GlobalStateService.h"
#include "service/core/ServiceContext.h"

namespace ServiceEngine {

void UVMapService::Initialize() {
  if (m_bIsInit) return;
  if (m_pServiceContextRef == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "UVMapService::%s::m_pServiceContextRef is nullptr", __FUNCTION__);
    return;
  }
  const GlobalStateService* global = m_pServiceContextRef->GetGlobalStateService();
  m_nSizeFactor = global->m_nSizeFactor;
  m_nPreviewSampleType = global->m_nPreviewSampleType;
  m_nCaptureSampleType = global->m_nCaptureSampleType;
  m_bIsInit = true;
}

void UVMapService::SetProcImageSize(int32_t width, int32_t height) {
  if (!m_bEnable) return;
  m_nProcWidth = width;
  m_nProcHeight = height;
}

bool UVMapService::GetFaceLiftMapping(float* /*xMap*/, float* /*yMap*/, int32_t /*width*/,
                                      int32_t /*height*/, int32_t /*mapKind*/, bool /*flag*/) {
  // The warp itself comes with the face subsystem; until then no map is made.
  ++m_nFaceLiftMappingCount;
  return false;
}

}  // namespace ServiceEngine
