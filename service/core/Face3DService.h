#pragma once
// The 3D face data of the frame: the built-in 3D face model, the pseudo-3D relighting meshes
// (made on the first frame a cell requires them) and the slot of the per-face 3D infos of the
// 3D facial refine cell, which nothing fills, so its getters give null.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "service/core/FaceDataObj.h"
#include "service/core/ServiceContextProtocol.h"

namespace ServiceEngine {

class Face3DInfo;
class Face3DInfoManager;
class GLElementBuffer;
class GLVertexBufferObject;
class ModelFace3D;
class Normal3DFaceInfo;
class PanoLightPseudo3DInfoManager;

class Face3DService : public ServiceContextProtocol {
 public:
  Face3DService();
  ~Face3DService() override;

  // Marks every pseudo-3D face info not updated.
  void ResetFrameData();
  // Builds the pseudo-3D meshes (kind 4) from the 2D face data when a cell requires them,
  // making the manager on first need. Always 1.
  int Update(const std::vector<FaceDataItem>& items, int32_t faceCount);
  // The service has no files of its own.
  void ExportResource(const std::string& materialDir);

  ModelFace3D* GetModelFace3D() const { return m_pModelFace3D.get(); }
  // Each null while the manager is absent, and the info also for an id without a mesh.
  Normal3DFaceInfo* GetPanoLightPseudo3DInfo(int32_t faceId) const;
  GLVertexBufferObject* GetPanoLightPseudo3DTexCoordVbo() const;
  GLElementBuffer* GetPanoLightPseudo3DElementBuffer() const;
  PanoLightPseudo3DInfoManager* GetPanoLightPseudo3DInfoManager() const {
    return m_pPanoLightPseudo3DInfoManager.get();
  }

  // The 3D facial refine cell's data, never built: always null.
  Face3DInfo* GetFace3DInfo(int32_t faceId) const;
  GLElementBuffer* GetFace3DModelElementBuffer(int32_t modelId) const;
  GLVertexBufferObject* GetFace3DSharedVertexBuffer() const;

 private:
  std::shared_ptr<ModelFace3D> m_pModelFace3D;
  std::shared_ptr<PanoLightPseudo3DInfoManager> m_pPanoLightPseudo3DInfoManager;
  std::shared_ptr<Face3DInfoManager> m_pFace3DInfoManager;  // always empty
};

}  // namespace ServiceEngine
