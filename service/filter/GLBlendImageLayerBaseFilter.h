#pragma once
// The base of the image-layer blend filters: a material image laid over the frame with a
// blend mode and an opacity, over the whole canvas (the image stretched to it) or a triangle
// mesh with material coordinates, optionally weighted by one or two masks. The material's
// alpha is part of the coverage. Source slot 0 is the frame under the layer (not needed with
// framebuffer fetch), material slot 0 the material, mask slots 0 and 1 the masks.

#include <cstdint>

#include "service/filter/GLBlendLayerBaseFilter.h"

namespace ServiceEngine {

class GLElementBuffer;

class GLBlendImageLayerBaseFilter : public GLBlendLayerBaseFilter<GLBlendImageLayerBaseFilter> {
 public:
  ~GLBlendImageLayerBaseFilter() override;

  // Float pairs per vertex in client memory, `indexCount` 16-bit indices; the arrays a member
  // does not use may be null.
  virtual void FilterMeshTriGrid(const float* positions, const float* materialCoords,
                                 const float* maskCoords, const float* extraMaskCoords,
                                 const uint16_t* indices, int32_t indexCount);
  // Tightly packed float pairs per vertex and an element buffer of 16-bit indices; the
  // buffers a member does not use may be null.
  virtual void FilterMeshTriGrid(GLVertexBufferObject* positionBuffer,
                                 GLVertexBufferObject* materialBuffer,
                                 GLVertexBufferObject* maskBuffer,
                                 GLVertexBufferObject* extraMaskBuffer,
                                 GLElementBuffer* elementBuffer);

  void ProcessMeshTriGridNormal(GLProgram* program, GLVertexBufferObject* positionBuffer,
                                GLVertexBufferObject* materialBuffer,
                                GLElementBuffer* elementBuffer);
  void ProcessMeshTriGridWithMask(GLProgram* program, GLVertexBufferObject* positionBuffer,
                                  GLVertexBufferObject* materialBuffer,
                                  GLVertexBufferObject* maskBuffer, GLElementBuffer* elementBuffer);
  void ProcessMeshTriGridWithTwoMask(GLProgram* program, GLVertexBufferObject* positionBuffer,
                                     GLVertexBufferObject* materialBuffer,
                                     GLVertexBufferObject* maskBuffer,
                                     GLVertexBufferObject* extraMaskBuffer,
                                     GLElementBuffer* elementBuffer);
  void ProcessMeshTriGridNormal(GLProgram* program, const float* positions,
                                const float* materialCoords, const uint16_t* indices,
                                int32_t indexCount);
  void ProcessMeshTriGridWithMask(GLProgram* program, const float* positions,
                                  const float* materialCoords, const float* maskCoords,
                                  const uint16_t* indices, int32_t indexCount);
  void ProcessMeshTriGridWithTwoMask(GLProgram* program, const float* positions,
                                     const float* materialCoords, const float* maskCoords,
                                     const float* extraMaskCoords, const uint16_t* indices,
                                     int32_t indexCount);

  float m_fAlpha = 0.0f;                // opacity
  int32_t m_nBlendMode = 0;             // key of the image-layer blend-mode table
  bool m_bBlendAlpha = false;           // composite through GL blending
  bool m_bRefineMaterialColor = false;  // the material is stored with premultiplied alpha

 protected:
  // A member drawing `program`.
  explicit GLBlendImageLayerBaseFilter(BlendProgram program);

 private:
  friend class GLBlendLayerBaseFilter<GLBlendImageLayerBaseFilter>;

  bool RefinesMaterialColor() const { return m_bRefineMaterialColor; }
  void SetLayerUniforms(GLProgram* program);
};

}  // namespace ServiceEngine
