#pragma once
// The base of the colour-layer blend filters: one uniform colour laid over the frame with a
// blend mode and an opacity, over the whole canvas or a triangle mesh, optionally weighted
// by one or two masks. Source slot 0 is the frame under the layer (not needed with
// framebuffer fetch, which blends in place in the bound target), mask slot 0 the mask and
// mask slot 1 the extra mask.

#include <cstdint>

#include "service/filter/GLBaseFilter.h"
#include "service/filter/GLBlendShaderText.h"

namespace ServiceEngine {

class GLElementBuffer;

class GLBlendColorLayerBaseFilter : public GLBaseFilter {
 public:
  GLBlendColorLayerBaseFilter();
  ~GLBlendColorLayerBaseFilter() override;

  // The canvas quad with positions only.
  void ProcessWholeCanvasNormal(GLProgram* program) override;

  // Float pairs per vertex in client memory, `indexCount` 16-bit indices; the coordinate
  // arrays a member does not use may be null.
  virtual void FilterMeshTriGrid(const float* positions, const float* maskCoords,
                                 const float* extraMaskCoords, const uint16_t* indices,
                                 int32_t indexCount) = 0;
  // Tightly packed float pairs per vertex and an element buffer of 16-bit indices; the
  // buffers a member does not use may be null.
  virtual void FilterMeshTriGrid(GLVertexBufferObject* positionBuffer,
                                 GLVertexBufferObject* maskBuffer,
                                 GLVertexBufferObject* extraMaskBuffer,
                                 GLElementBuffer* elementBuffer) = 0;

  void ProcessWholeCanvasWithMask(GLProgram* program);
  void ProcessWholeCanvasWithTwoMask(GLProgram* program);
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
  // The steps of every member's Initialize: the framebuffer-fetch decision, then the program
  // of `program` with the member's defines. `className` names the member in the log.
  bool InitializeBlendProgram(BlendProgram program, const char* className);
  // The define list of a member with `maskCount` masks and the given channel types.
  std::string BuildDefines(int maskCount, int32_t maskChannelType,
                           int32_t extraMaskChannelType) const;
  // Binds the source (without framebuffer fetch) and `maskCount` masks.
  void BindLayerTextures(int maskCount);
  // CheckTexture of a member with `maskCount` masks; `missingMessage` names the masks.
  bool CheckLayerTextures(const char* className, int maskCount, const char* missingMessage);
  // Sends the uniforms of the whole family after the base's.
  void SetColorLayerUniforms(GLProgram* program);
};

}  // namespace ServiceEngine
