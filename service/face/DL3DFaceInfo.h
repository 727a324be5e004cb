#pragma once
// The 3D face data of one face for the 3D reshape cell: the face's own 3D mesh in this frame,
// the matrices that project it and its pose.

#include <cstdint>
#include <memory>

namespace ServiceEngine {

class GLVertexBufferObject;

struct DL3DFaceInfo {
  static constexpr int kMatrixFloats = 32;

  bool m_bIsFilled = false;  // the record holds this frame's data
  // The pixel bounding box of the mesh projected by the matrix, in the frame size the
  // service uses.
  float m_fFaceRect[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // x, y, width, height
  // The column-major model-view-projection matrix, then 16 further floats kept beside it.
  float m_fMatrices[kMatrixFloats] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float m_fEulerAngles[3] = {0.0f, 0.0f, 0.0f};  // radians; [1] is the yaw
  // Three floats a vertex; its vertex count must match a model's to draw with it.
  std::shared_ptr<GLVertexBufferObject> m_pMeshVbo;
};

}  // namespace ServiceEngine
