#include "service/core/Face3DService.h"

#include "service/core/RequireDataService.h"
#include "service/core/ServiceContext.h"

namespace ServiceEngine {

namespace {

constexpr int kRequire3DFace = 3;
constexpr int kRequirePseudo3DRelight = 4;

}  // namespace

void Face3DService::ResetFrameData() {
  m_nFaceCount = 0;
  m_pFaceItems = nullptr;
}

bool Face3DService::Update(const std::vector<FaceDataItem>& items, int32_t faceCount) {
  m_pFaceItems = &items;
  m_nFaceCount = faceCount;
  ++m_nUpdateCount;
  RequireDataService* require =
      m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetRequireDataService() : nullptr;
  if (require == nullptr) return true;
  if (require->IsRequire(kRequirePseudo3DRelight)) {
    m_bRelightDataCreated = true;
    ++m_nRelightUpdateCount;
  }
  if (require->IsRequire(kRequire3DFace)) ++m_n3DFaceUpdateCount;
  return true;
}

}  // namespace ServiceEngine
