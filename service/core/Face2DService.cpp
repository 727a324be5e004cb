#include "service/core/Face2DService.h"

#include "config/log/Log.h"
#include "service/core/GlobalStateService.h"
#include "service/core/RequireDataService.h"
#include "service/core/ServiceContext.h"

namespace ServiceEngine {

namespace {

constexpr int kRequireLipMask = 5;

bool IsRequired(ServiceContext* context, int kind) {
  RequireDataService* require = context != nullptr ? context->GetRequireDataService() : nullptr;
  return require != nullptr && require->IsRequire(kind);
}

}  // namespace

void Face2DService::Initialize() {
  if (m_pServiceContextRef == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "Face2DService::%s::m_pServiceContextRef is nullptr", __FUNCTION__);
    return;
  }
  m_bCaptureMode = m_pServiceContextRef->GetGlobalStateService()->m_bCaptureMode;
  m_bIsInit = true;
  ResetFrameData();
}

void Face2DService::ResetFrameData() {
  if (m_pServiceContextRef != nullptr) {
    const int32_t stash = m_pServiceContextRef->GetGlobalStateService()->m_nMaxStashFaceCount;
    m_nStashSlotCount = stash > 0 ? static_cast<std::size_t>(stash) : 0;
  }
  m_nFaceCount = 0;
  m_nDetectWidth = m_nDetectHeight = 0;
  m_nImageWidth = m_nImageHeight = 0;
  m_pFaceItems = nullptr;
}

bool Face2DService::Update(const std::vector<FaceDataItem>& items, int32_t faceCount,
                           int32_t detectWidth, int32_t detectHeight, int32_t imageWidth,
                           int32_t imageHeight) {
  if (m_pServiceContextRef == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "Face2DService::%s::m_pServiceContextRef is nullptr", __FUNCTION__);
    return false;
  }
  if (!m_pServiceContextRef->GetRequireDataService()->m_bRequireFaceData) return true;
  if (detectWidth <= 0 || detectHeight <= 0 || imageWidth <= 0 || imageHeight <= 0) {
    LV_LOGE(LV_TAG_SERVICE, "Face2DService:: DetectSize = [%d, %d], ImageSize = [%d, %d]",
            detectWidth, detectHeight, imageWidth, imageHeight);
    return false;
  }
  m_pFaceItems = &items;
  m_nFaceCount = faceCount;
  m_nDetectWidth = detectWidth;
  m_nDetectHeight = detectHeight;
  m_nImageWidth = imageWidth;
  m_nImageHeight = imageHeight;
  ++m_nUpdateCount;
  return true;
}

void Face2DService::PrepareOptionalData() {
  ++m_nPrepareCount;
  if (IsRequired(m_pServiceContextRef, kRequireLipMask)) m_bLipMaskPrepared = true;
}

void Face2DService::ExportMaterial(const std::string& directory) {
  if (IsRequired(m_pServiceContextRef, kRequireLipMask)) m_strLastExportDirectory = directory;
}

}  // namespace ServiceEngine
