#pragma once
// Builds each face's pseudo-3D relighting mesh from its 2D landmarks: 283 vertices whose x
// and y follow the face and whose z is a fixed depth layer, drawn with texture coordinates
// and triangles shared by every face. Owned by the 3D face service.
//
//   manager.SetServiceContext(context);  manager.Initialize();    // once
//   manager.ResetFrameData();  manager.Update();                   // per frame

#include <cstdint>
#include <map>
#include <memory>

#include "core/Vector2.h"
#include "service/face/Normal3DFaceInfo.h"

namespace ServiceEngine {

class Face2DInfo;
class GLElementBuffer;
class GLVertexBufferObject;
class ServiceContext;

class PanoLightPseudo3DInfoManager {
 public:
  static constexpr int32_t kVertexCount = 283;
  static constexpr int32_t kTexturedCount = 259;
  static constexpr int32_t kTriangleCount = 487;
  static constexpr int32_t kIndexCount = 3 * kTriangleCount;
  static constexpr int32_t kLandmarkCount = 194;

  PanoLightPseudo3DInfoManager();
  virtual ~PanoLightPseudo3DInfoManager();
  PanoLightPseudo3DInfoManager(const PanoLightPseudo3DInfoManager&) = delete;
  PanoLightPseudo3DInfoManager& operator=(const PanoLightPseudo3DInfoManager&) = delete;

  void SetServiceContext(ServiceContext* context) { m_pServiceContextRef = context; }
  // Once: the remap, the tables and the two shared buffers. False, logged, without a context
  // or when GL gives no buffer.
  bool Initialize();
  // Builds the mesh of every face of the 2D face service that has valid landmarks and was
  // not built this frame, then erases the infos of faces no longer present.
  void Update();
  // Marks every info not updated and clears the any-face-updated flag.
  void ResetFrameData();

  // Null for an id without an info.
  Normal3DFaceInfo* GetInfo(int32_t faceId) const;
  GLVertexBufferObject* GetTexCoordVbo() const { return m_pTexCoordVbo.get(); }
  GLElementBuffer* GetElementBuffer() const { return m_pElementBuffer.get(); }
  // The builder point mesh vertex i is taken from.
  int32_t RemapVertex(int32_t meshVertex) const;

  Normal3DFaceInfo::Options m_stInfoOptions;
  std::map<int32_t, std::shared_ptr<Normal3DFaceInfo>> m_mapInfos;
  bool m_bAnyFaceUpdated = false;
  int32_t m_nVertexCount = kVertexCount;
  LVCore::Vector2 m_aFixedLandmarks[kLandmarkCount];
  LVCore::Vector2 m_aBuilderPoints[kVertexCount];
  float m_aTexCoords[2 * kVertexCount] = {};
  float m_aNdcPositions[3 * kVertexCount] = {};
  int32_t m_nTriangleCount = kTriangleCount;
  int32_t m_nIndexCount = kIndexCount;
  uint16_t m_aIndices[kIndexCount] = {};
  float m_fExpansion = 3.0f;
  float m_fPoseAngle = 0.0f;
  std::shared_ptr<GLElementBuffer> m_pElementBuffer;
  std::shared_ptr<GLVertexBufferObject> m_pTexCoordVbo;
  float m_aFaceBox[4] = {};  // min x, min y, side, side
  // Set when the lip arc of each fix was too long to be checked, in the fix table's order.
  bool m_aOpenFlags[8] = {true, true, true, true, true, true, true, true};
  std::map<int32_t, int32_t> m_mapRemap;  // mesh vertex -> builder point
  bool m_bIsInit = false;
  ServiceContext* m_pServiceContextRef = nullptr;

 private:
  // One face: false when the processing size is not positive.
  bool BuildFace(const Face2DInfo& face, Normal3DFaceInfo& info);
  void FixLandmarks(const LVCore::Vector2* landmarks);
  void BuildPoints();
};

}  // namespace ServiceEngine
