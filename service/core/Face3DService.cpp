#include "service/core/Face3DService.h"

#include <utility>

#include "service/core/RequireDataService.h"
#include "service/core/ServiceContext.h"
#include "service/face/DL3DFaceInfo.h"
#include "service/face/ModelFace3D.h"
#include "service/face/Normal3DFaceInfo.h"
#include "service/face/PanoLightPseudo3DInfoManager.h"

namespace ServiceEngine {

namespace {

constexpr int kRequirePseudo3DMesh = 4;

template <class T>
T* Find(const std::map<int32_t, std::shared_ptr<T>>& entries, int32_t key) {
  const auto it = entries.find(key);
  return it == entries.end() ? nullptr : it->second.get();
}

template <class T>
void Put(std::map<int32_t, std::shared_ptr<T>>& entries, int32_t key, std::shared_ptr<T> value) {
  if (value == nullptr) {
    entries.erase(key);
  } else {
    entries[key] = std::move(value);
  }
}

}  // namespace

Face3DService::Face3DService() : m_pModelFace3D(std::make_shared<ModelFace3D>()) {}

Face3DService::~Face3DService() {
  m_pPanoLightPseudo3DInfoManager.reset();
  m_mapFace3DInfo.clear();
  m_mapFace3DElementBuffer.clear();
  m_pFace3DSharedVertexBuffer.reset();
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

DL3DFaceInfo* Face3DService::GetFace3DInfo(int32_t faceId) const {
  return Find(m_mapFace3DInfo, faceId);
}

GLElementBuffer* Face3DService::GetFace3DModelElementBuffer(int32_t modelId) const {
  return Find(m_mapFace3DElementBuffer, modelId);
}

GLVertexBufferObject* Face3DService::GetFace3DSharedVertexBuffer() const {
  return m_pFace3DSharedVertexBuffer.get();
}

void Face3DService::SetFace3DInfoForTesting(int32_t faceId, std::shared_ptr<DL3DFaceInfo> info) {
  Put(m_mapFace3DInfo, faceId, std::move(info));
}

void Face3DService::SetFace3DModelElementBufferForTesting(
    int32_t modelId, std::shared_ptr<GLElementBuffer> buffer) {
  Put(m_mapFace3DElementBuffer, modelId, std::move(buffer));
}

void Face3DService::SetFace3DSharedVertexBufferForTesting(
    std::shared_ptr<GLVertexBufferObject> buffer) {
  m_pFace3DSharedVertexBuffer = std::move(buffer);
}

}  // namespace ServiceEngine
