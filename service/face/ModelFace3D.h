#pragma once
// The 3D face model the eyelash cells solve the head pose with, copied from the built-in
// tables at construction and never changed.

#include <cstdint>

#include "service/face/ModelFace3DTables.h"

namespace ServiceEngine {

class ModelFace3D {
 public:
  ModelFace3D();
  virtual ~ModelFace3D();

  // x, y, z per vertex, GetVertexCount() vertices.
  const float* GetVertices() const { return &m_aVertices[0][0]; }
  int32_t GetVertexCount() const { return kModelFace3DVertexCount; }
  // GetPoseCount() entries each; pair i is model vertex i and landmark i.
  const uint16_t* GetModelIndices() const { return m_aModelIndices; }
  const uint16_t* GetLandmarkIndices() const { return m_aLandmarkIndices; }
  int32_t GetPoseCount() const { return kModelFace3DPoseCount; }

 private:
  float m_aVertices[kModelFace3DVertexCount][3];
  uint16_t m_aModelIndices[kModelFace3DPoseCount];
  uint16_t m_aLandmarkIndices[kModelFace3DPoseCount];
};

}  // namespace ServiceEngine
