#pragma once
// The base of the colour-layer blend filters: one uniform colour laid over the frame with a
// blend mode and an opacity, over the whole canvas or a triangle mesh, optionally weighted
// by one or two masks. Source slot 0 is the frame under the layer (not needed with
// framebuffer fetch, which blends in place in the bound target), mask slot 0 the mask and
// mask slot 1 the extra mask.

#include <cstdint>

#include "service/filter/GLBlendLayerBaseFilter.h"

namespace ServiceEngine {

class GLElementBuffer;

class GLBlendColorLayerBaseFilter : public GLBlendLayerBaseFilter<GLBlendColorLayerBaseFilter> {
 public:
  ~GLBlendColorLayerBaseFilter() override;

  // Float pairs per vertex in client memory, `indexCount` 16-bit indices; the coordinate
  // arrays a member does not use may be null.
  virtual void FilterMeshTriGrid(const float* positions, const float* maskCoords,
                                 const float* extraMaskCoords, const uint16_t* indices,
                                 int32_t indexCount);
  // Tightly packed float pairs per vertex and an element buffer of 16-bit indices; the
  // buffers a member does not use may be null.
  virtual void FilterMeshTriGrid(GLVertexBufferObject* positionBuffer,
                                 GLVertexBufferObject* maskBuffer,
                                 GLVertexBufferObject* extraMaskBuffer,
                                 GLElementBuffer* elementBuffer);

  void ProcessMeshTriGridNormal(GLProgram* program, GLVertexBufferObject* positionBuffer,
                                GLElementBuffer* elementBuffer);
  void ProcessMeshTriGridWithMask(GLProgram* program, GLVertexBufferObject* positionBuffer,
                                  GLVertexBufferObject* maskBuffer, GLElementBuffer* elementBuffer);
  void ProcessMeshTriGridWithTwoMask(GLProgram* program, GLVertexBufferObject* positionBuffer,
                                     GLVertexBufferObject* maskBuffer,
                                     GLVertexBufferObject* extraMaskBuffer,
                                     GLElementBuffer* elementBuffer);
  void ProcessMeshTriGridNormal(GLProgram* program, const float* positions, const uint16_t* indices,
                                int32_t indexCount);
  void ProcessMeshTriGridWithMask(GLProgram* program, const float* positions,
                                  const float* maskCoords, const uint16_t* indices,
                                  int32_t indexCount);
  void ProcessMeshTriGridWithTwoMask(GLProgram* program, const float* positions,
                                     const float* maskCoords, const float* extraMaskCoords,
                                     const uint16_t* indices, int32_t indexCount);

  float m_fAlpha = 0.0f;                      // opacity
  float m_fMixColor[3] = {0.0f, 0.0f, 0.0f};  // layer colour in [0, 1]
  int32_t m_nBlendMode = 0;                   // key of the colour-layer blend-mode table
  bool m_bBlendAlpha = false;                 // composite through GL blending

 protected:
  // A member drawing `program`.
  explicit GLBlendColorLayerBaseFilter(BlendProgram program);

 private:
  friend class GLBlendLayerBaseFilter<GLBlendColorLayerBaseFilter>;

  bool RefinesMaterialColor() const { return false; }
  void SetLayerUniforms(GLProgram* program);
};

}  // namespace ServiceEngine
