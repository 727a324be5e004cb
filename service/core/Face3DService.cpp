#include "service/core/Face3DService.h"

#include "service/core/RequireDataService.h"
#include "service/core/ServiceContext.h"
#include "service/face/ModelFace3D.h"
#include "service/face/Normal3DFaceInfo.h"
#include "service/face/PanoLightPseudo3DInfoManager.h"

namespace ServiceEngine {

namespace {

constexpr int kRequirePseudo3DMesh = 4;

}  // namespace

Face3DService::Face3DService() : m_pModelFace3D(std::make_shared<ModelFace3D>()) {}

Face3DService::~Face3DService() {
  m_pPanoLightPseudo3DInfoManager.reset();
  m_pFace3DInfoManager.reset();
  m_pModelFace3D.reset();
}

void Face3DService::ResetFrameData() {
  if (m_pPanoLightPseudo3DInfoManager) m_pPanoLightPseudo3DInfoManager->ResetFrameData();
}

int Face3DService::Update(const std::vector<FaceDataItem>& /*items*/, int32_t /*faceCount*/) {
  // The meshes follow the 2D face data the engine filled just before.
  RequireDataService* require =
      m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetRequireDataService() : nullptr;
  if (require == nullptr) return 1;
  if (require->IsRequire(kRequirePseudo3DMesh)) {
    if (!m_pPanoLightPseudo3DInfoManager) {
      m_pPanoLightPseudo3DInfoManager = std::make_shared<PanoLightPseudo3DInfoManager>();
      m_pPanoLightPseudo3DInfoManager->SetServiceContext(m_pServiceContextRef);
      m_pPanoLightPseudo3DInfoManager->Initialize();
    }
    m_pPanoLightPseudo3DInfoManager->Update();
  }
  // Kind 3 (the per-face 3D infos) has no manager to update.
  return 1;
}

void Face3DService::ExportResource(const std::string& /*materialDir*/) {}

Normal3DFaceInfo* Face3DService::GetPanoLightPseudo3DInfo(int32_t faceId) const {
  return m_pPanoLightPseudo3DInfoManager ? m_pPanoLightPseudo3DInfoManager->GetInfo(faceId)
                                         : nullptr;
}

GLVertexBufferObject* Face3DService::GetPanoLightPseudo3DTexCoordVbo() const {
  return m_pPanoLightPseudo3DInfoManager ? m_pPanoLightPseudo3DInfoManager->GetTexCoordVbo()
                                         : nullptr;
}

GLElementBuffer* Face3DService::GetPanoLightPseudo3DElementBuffer() const {
  return m_pPanoLightPseudo3DInfoManager ? m_pPanoLightPseudo3DInfoManager->GetElementBuffer()
                                         : nullptr;
}

Face3DInfo* Face3DService::GetFace3DInfo(int32_t /*faceId*/) const { return nullptr; }

GLElementBuffer* Face3DService::GetFace3DModelElementBuffer(int32_t /*modelId*/) const {
  return nullptr;
}

GLVertexBufferObject* Face3DService::GetFace3DSharedVertexBuffer() const { return nullptr; }

}  // namespace ServiceEngine
