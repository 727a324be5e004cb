#pragma once
// One face's pseudo-3D mesh for the relighting cells: positions (x, y in normalised device
// coordinates, z a depth layer) in a vertex buffer re-specified each frame, texture
// coordinates and triangle indices either owned or shared with the manager, and the mesh's
// boxes in pixels and in [0, 1].
//
//   Normal3DFaceInfo info(options, resources);
//   info.SetVertexCount(n);  fill info.m_pPositions;  info.UploadPositions();
//   info.SetTexCoordData(shared);  info.SetTriangleCount(m);  info.SetMeshGridIndexData(shared);

#include <cstdint>
#include <memory>
#include <vector>

#include "service/gl/GLVertexBufferObject.h"

namespace ServiceEngine {

class GLResourceService;

class Normal3DFaceInfo {
 public:
  struct Options {
    bool m_bOwnPosition = true;
    bool m_bOwnTexCoord = false;
    bool m_bOwnExtra = false;  // three floats a vertex, allocated but never filled
    bool m_bOwnIndex = false;
    bool m_bKeepVbo = true;
  };

  // Without a resource service the position buffer is made outside the pools.
  Normal3DFaceInfo(const Options& options, GLResourceService* resources);
  virtual ~Normal3DFaceInfo();
  Normal3DFaceInfo(const Normal3DFaceInfo&) = delete;
  Normal3DFaceInfo& operator=(const Normal3DFaceInfo&) = delete;

  // 1; an unchanged count does nothing. Otherwise reallocates the owned arrays and, when a
  // buffer is kept, replaces it by a new one of 12n bytes. 0, with a log line, for n < 0.
  int SetVertexCount(int32_t n);
  // 1 without a kept buffer; 0 when there are no positions; else the whole buffer is
  // re-specified from the positions.
  int UploadPositions();
  // Copies 2n floats when owned, else keeps the pointer. 0, logged, for null.
  int SetTexCoordData(const float* pTexCoord);
  // Like SetVertexCount for the owned index array (3m indices).
  int SetTriangleCount(int32_t m);
  // Copies 3m indices when owned, else keeps the pointer. 0, logged, for null.
  int SetMeshGridIndexData(const uint16_t* pMeshGrid);

  void SetPixelBox(float minX, float maxX, float minY, float maxY);
  void SetNormalizedBox(float minU, float maxU, float minV, float maxV);
  // min u, min v, max u, max v.
  void GetNormalizedBox(float box[4]) const;
  void ResetUpdated() { m_bUpdated = false; }

  GLVertexBufferObject* GetPositionVbo() const { return m_pPositionVboRaw; }

  Options m_stOptions;
  float* m_pPositions = nullptr;  // 3 floats a vertex
  std::shared_ptr<GLVertexBufferObject> m_pPositionVbo;
  GLVertexBufferObject* m_pPositionVboRaw = nullptr;
  const float* m_pTexCoord = nullptr;  // 2 floats a vertex
  float* m_pExtra = nullptr;           // 3 floats a vertex
  int32_t m_nVertexCount = 0;
  const uint16_t* m_pIndices = nullptr;  // 3 a triangle
  int32_t m_nTriangleCount = 0;
  float m_aPixelBox[4] = {1.0f, 0.0f, 1.0f, 0.0f};       // min x, max x, min y, max y
  float m_aNormalizedBox[4] = {1.0f, 0.0f, 1.0f, 0.0f};  // min u, max u, min v, max v
  bool m_bUpdated = false;

 private:
  GLResourceService* m_pResources = nullptr;
  std::vector<float> m_vecPositions;
  std::vector<float> m_vecTexCoord;
  std::vector<float> m_vecExtra;
  std::vector<uint16_t> m_vecIndices;
};

}  // namespace ServiceEngine
