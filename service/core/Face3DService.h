#pragma once
// The 3D face data of the frame: the built-in 3D face model, the pseudo-3D relighting meshes
// (made on the first frame a cell requires them) and the slot of the per-face 3D records of
// the 3D facial refine cell, which nothing in the engine fills: its getters give null unless
// a test put data there.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "service/core/FaceDataObj.h"
#include "service/core/ServiceContextProtocol.h"

namespace ServiceEngine {

struct DL3DFaceInfo;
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

  // The 3D facial refine cell's data: a face's record, a mesh type's triangles and the mean
  // shape; null when missing.
  DL3DFaceInfo* GetFace3DInfo(int32_t faceId) const;
  GLElementBuffer* GetFace3DModelElementBuffer(int32_t modelId) const;
  GLVertexBufferObject* GetFace3DSharedVertexBuffer() const;

  // For tests only: the engine has no source of this data. A null pointer empties the entry.
  void SetFace3DInfoForTesting(int32_t faceId, std::shared_ptr<DL3DFaceInfo> info);
  void SetFace3DModelElementBufferForTesting(int32_t modelId,
                                             std::shared_ptr<GLElementBuffer> buffer);
  void SetFace3DSharedVertexBufferForTesting(std::shared_ptr<GLVertexBufferObject> buffer);

 private:
  std::shared_ptr<ModelFace3D> m_pModelFace3D;
  std::shared_ptr<PanoLightPseudo3DInfoManager> m_pPanoLightPseudo3DInfoManager;
  std::map<int32_t, std::shared_ptr<DL3DFaceInfo>> m_mapFace3DInfo;
  std::map<int32_t, std::shared_ptr<GLElementBuffer>> m_mapFace3DElementBuffer;
  std::shared_ptr<GLVertexBufferObject> m_pFace3DSharedVertexBuffer;
};

}  // namespace ServiceEngine
