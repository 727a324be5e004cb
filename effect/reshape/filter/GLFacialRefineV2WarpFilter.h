#pragma once
// Warps the image (source slot 0) through a face mesh by a packed offset map in face space
// (material slot 0). Per vertex: its position in projection pixels, its frame coordinate s
// (0..1), its coordinate u in the offset map and its face scales p. A pixel reads the offset
// v at u, scales it by p, turns it by the transform matrix (v as a row vector times the
// matrix) and samples the image at s + v, bilinearly or with Catmull-Rom on a grid of the
// canvas size. With edge suppression the offset falls linearly to zero at the frame's border.
// In UV-map mode the image is itself an offset map, and the pixel writes the image's offset at
// s + v plus v, packed again.

#include <string>

#include "service/filter/GLBaseFilter.h"

namespace EffectEngine {

class GLFacialRefineV2WarpFilter : public ServiceEngine::GLBaseFilter {
 public:
  GLFacialRefineV2WarpFilter();
  ~GLFacialRefineV2WarpFilter() override;

  // False, logged, without a service context; else takes the factors of the global state and
  // registers the program for the defines in force.
  bool Initialize() override;
  // The image on unit 0, the offset map on unit 1.
  void BindTextures() override;
  // With Catmull-Rom the canvas size; the projection, the transform matrix and the inverse
  // expand factor; the edge-suppression factor with edge suppression, the expand factor in
  // UV-map mode.
  void SetUniforms(ServiceEngine::GLProgram* program) override;
  // "ENABLE_EG_SUPPRESSION", "DEF_CATMULL_ROM", "LIQUID", "ENABLE_UVMAP", those switched on,
  // in that order, by ";".
  std::string GetDefines() override;
  // Both the image and the offset map.
  bool CheckTexture() override;

  // Indexed 16-bit triangles from tightly packed float pairs: positions, frame coordinates,
  // offset-map coordinates and face scales, one pair a vertex in each buffer. A missing
  // buffer skips the draw with a log line; no binding or attribute array is left behind.
  void FilterMeshTriGrid(ServiceEngine::GLVertexBufferObject* positionBuffer,
                         ServiceEngine::GLVertexBufferObject* texcoordBuffer,
                         ServiceEngine::GLVertexBufferObject* offsetTexcoordBuffer,
                         ServiceEngine::GLVertexBufferObject* faceScaleBuffer,
                         ServiceEngine::GLElementBuffer* indexBuffer);

  bool m_bUVMap = false;
  bool m_bLiquid = false;  // only names a program variant: "LIQUID" changes no step
  bool m_bEdgeSuppression = false;
  float m_fEdgeSuppressionFactor = 4.9f;
  float m_fExpandFactor = 8.0f;
  float m_fInvExpandFactor = 0.125f;
  // Column-major, as GL takes a mat2; identity at construction.
  float m_aTransformMatrix[4] = {1.0f, 0.0f, 0.0f, 1.0f};
};

}  // namespace EffectEngine
