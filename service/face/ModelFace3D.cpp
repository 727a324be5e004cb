/*
 * Copies the built-in tables into the object, each copy sized by its destination, so a table must
 * be at least that large.
 */
#include "service/face/ModelFace3D.h"

#include <cstring>

namespace ServiceEngine {

ModelFace3D::ModelFace3D() {
  std::memcpy(m_aVertices, kModelFace3DVertices, sizeof(m_aVertices));
  std::memcpy(m_aModelIndices, kModelFace3DPoseModelIndices, sizeof(m_aModelIndices));
  std::memcpy(m_aLandmarkIndices, kModelFace3DPoseLandmarkIndices, sizeof(m_aLandmarkIndices));
}

ModelFace3D::~ModelFace3D() = default;

}  // namespace ServiceEngine
